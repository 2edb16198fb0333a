#include "Camera/CameraSession.h"

#include "Support/NumberText.h"
#include "Support/PostWeak.h"
#include "Support/Trace.h"
#include "System/PalomirDiagnostics.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <string>

namespace palomir {

namespace {

std::string axisText(PTZAxis axis)
{
    return std::string(rawValue(axis));
}

double secondsSince1970(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// The start stamp and the elapsed wall-clock time of a delivery, as its trace line writes them.
struct Stopwatch {
    std::chrono::system_clock::time_point start = std::chrono::system_clock::now();

    std::string startText() const { return NumberText::shortest(secondsSince1970(start)); }
    std::string tookText() const
    {
        return NumberText::fixed(std::chrono::duration<double>(std::chrono::system_clock::now() - start).count(), 3);
    }
};

std::string cameraFields(const Camera& camera)
{
    return "camera=" + camera.name + " host=" + camera.host;
}

} // namespace

std::shared_ptr<CameraSession> CameraSession::create(Camera camera, std::unique_ptr<PTZTransport> transport,
                                                     SessionClock& clock)
{
    return std::shared_ptr<CameraSession>(new CameraSession(std::move(camera), std::move(transport), clock));
}

CameraSession::CameraSession(Camera camera, std::unique_ptr<PTZTransport> transport, SessionClock& clock)
    : camera_(std::move(camera)), transport_(std::move(transport)), clock_(clock), executor_("camera-session")
{
    PalomirDiagnostics::note("camera-session " + cameraFields(camera_) + " protocol="
                                 + std::string(camera_.protocolKind.rawValue())
                                 + " port=" + std::to_string(camera_.resolvedPort()),
                             true);
}

CameraSession::~CameraSession()
{
    // A running loop holds the session, so only a loop that has not started can be waiting here;
    // it finds the session gone and ends.
    std::lock_guard lock(mutex_);
    if (flushTask_)
        flushTask_->cancel.request_stop();
}

Camera CameraSession::camera() const
{
    std::lock_guard lock(mutex_);
    return camera_;
}

bool CameraSession::flushRunning() const
{
    std::lock_guard lock(mutex_);
    return flushTask_.has_value();
}

void CameraSession::update(Camera camera)
{
    std::lock_guard lock(mutex_);
    if (camera.id != camera_.id || camera.protocolKind != camera_.protocolKind) {
        irisManualEnabled_ = false;
        pending_.clear();
        lastSent_.clear();
        lastAttempted_.clear();
    }
    camera_ = std::move(camera);
}

PTZTransport::Capabilities CameraSession::capabilities() const
{
    // The transport's quirks are those of its own protocol's cameras; a record of another protocol
    // (update keeps the transport) gets the plain calls.
    if (camera_.protocolKind != transport_->protocolKind())
        return {};
    return transport_->capabilities();
}

bool CameraSession::needsContinuousRedelivery(PTZAxis axis) const
{
    return capabilities().redelivered.contains(axis);
}

void CameraSession::drive(PTZAxis axis, double value)
{
    if (std::isnan(value))
        return; // no speed a camera could be given
    double limited = value <= -1 ? -1.0 : value > 1 ? 1.0 : value;

    std::lock_guard lock(mutex_);
    double oriented = camera_.orient(limited, axis);
    bool stopsMovingAxis = limited == 0 && mayBeMoving(axis);
    if (!stopsMovingAxis && !needsContinuousRedelivery(axis)) {
        auto reference = knownSpeed(axis);
        if (reference && std::abs(*reference - oriented) < kDeadBand)
            return;
    }
    pending_[axis] = oriented;
    scheduleFlush();
}

void CameraSession::scheduleFlush()
{
    if (flushTask_)
        return;
    FlushTask task {++flushTasksStarted_, {}};
    auto cancel = task.cancel.get_token();
    auto id = task.id;
    flushTask_ = std::move(task);
    // Until it runs the task holds the session weakly; a running loop holds it until it ends.
    bool posted = postWeak(executor_, weak_from_this(),
                           [id, cancel](CameraSession& self) { self.flushLoop(id, cancel); });
    if (!posted)
        flushTask_.reset();
}

void CameraSession::flushLoop(std::uint64_t id, std::stop_token cancel)
{
    // Whether a pause has followed the loop's last call. A loop never ends less than one interval
    // after its last call: otherwise the next request would start a new loop that sends at once.
    bool rested = true;
    for (;;) {
        Speeds batch;
        {
            std::lock_guard lock(mutex_);
            if (cancel.stop_requested() || (pending_.empty() && rested)) {
                // Only its own handle: after a stopAllAxes a newer loop may already own it.
                if (flushTask_ && flushTask_->id == id)
                    flushTask_.reset();
                return;
            }
            batch = takeBatch();
        }
        if (batch.empty()) {
            pause(cancel);
            rested = true;
            continue;
        }
        rested = flushBatch(std::move(batch), cancel);
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            more = !pending_.empty();
        }
        if (more) {
            pause(cancel);
            rested = true;
        }
    }
}

// The speed the camera will have once what is queued is sent. While a call is on its way, or after
// one failed, what the camera has is unknown: none, so a request is never dropped against a speed
// the camera may not have.
std::optional<double> CameraSession::knownSpeed(PTZAxis axis) const
{
    if (auto waiting = pending_.find(axis); waiting != pending_.end())
        return waiting->second;
    auto sent = lastSent_.find(axis);
    auto attempted = lastAttempted_.find(axis);
    if (sent == lastSent_.end() || (attempted != lastAttempted_.end() && attempted->second != sent->second))
        return std::nullopt;
    return sent->second;
}

bool CameraSession::mayBeMoving(PTZAxis axis) const
{
    for (const Speeds* speeds : {&pending_, &lastAttempted_, &lastSent_})
        if (auto value = speeds->find(axis); value != speeds->end() && value->second != 0)
            return true;
    return false;
}

CameraSession::Speeds CameraSession::takeBatch()
{
    Speeds batch;
    batch.swap(pending_);
    std::erase_if(batch, [&](const auto& entry) {
        auto [axis, value] = entry;
        if (axis == PTZAxis::pan || axis == PTZAxis::tilt || needsContinuousRedelivery(axis))
            return false;
        // Pending is empty now: what the camera is known to have is what was last sent.
        const auto known = knownSpeed(axis);
        return known && *known == value;
    });
    for (auto [axis, value] : batch)
        lastAttempted_[axis] = value;
    return batch;
}

double CameraSession::pendingOrSent(PTZAxis axis) const
{
    if (auto waiting = pending_.find(axis); waiting != pending_.end())
        return waiting->second;
    if (auto sent = lastSent_.find(axis); sent != lastSent_.end())
        return sent->second;
    return 0;
}

// A stop of every axis may run beside the batch: a move it would overtake is not sent, and a move
// already on its way when the stop came is followed by a stop of its own, so no axis is left moving.
bool CameraSession::flushBatch(Speeds batch, std::stop_token cancel)
{
    bool rested = true;
    auto pan = batch.extract(PTZAxis::pan);
    auto tilt = batch.extract(PTZAxis::tilt);
    if (pan || tilt) {
        double panValue = 0;
        double tiltValue = 0;
        {
            std::lock_guard lock(mutex_);
            auto sentOr0 = [&](PTZAxis axis) {
                auto sent = lastSent_.find(axis);
                return sent != lastSent_.end() ? sent->second : 0.0;
            };
            panValue = pan ? pan.mapped() : sentOr0(PTZAxis::pan);
            tiltValue = tilt ? tilt.mapped() : sentOr0(PTZAxis::tilt);
            lastAttempted_[PTZAxis::pan] = panValue;
            lastAttempted_[PTZAxis::tilt] = tiltValue;
        }
        bool moves = panValue != 0 || tiltValue != 0;
        if (!(moves && cancel.stop_requested()))
            deliverPanTilt(panValue, tiltValue);
        if (moves && cancel.stop_requested())
            deliverPanTilt(0, 0);
        rested = !batch.empty();
        if (rested)
            pause(cancel);
    }
    for (auto [axis, value] : batch) {
        if (!(value != 0 && cancel.stop_requested()))
            deliver(axis, value, cancel);
        if (value != 0 && cancel.stop_requested())
            deliver(axis, 0, cancel);
        pause(cancel);
        rested = true;
    }
    return rested;
}

void CameraSession::countFailedStop(PTZAxis axis, double value)
{
    if (value != 0)
        return;
    if (++failedStops_[axis] <= kStopPutBacks)
        pending_[axis] = 0;
}

void CameraSession::deliverPanTilt(double pan, double tilt)
{
    Stopwatch watch;
    Camera camera = this->camera();
    try {
        transport_->drivePanTilt(pan, tilt, camera);
        std::lock_guard lock(mutex_);
        lastSent_[PTZAxis::pan] = pan;
        lastSent_[PTZAxis::tilt] = tilt;
        failedStops_.erase(PTZAxis::pan);
        failedStops_.erase(PTZAxis::tilt);
    } catch (const std::exception& error) {
        PalomirDiagnostics::note("camera-pan-tilt-failed " + cameraFields(camera) + " error=" + error.what());
        std::lock_guard lock(mutex_);
        countFailedStop(PTZAxis::pan, pan);
        countFailedStop(PTZAxis::tilt, tilt);
    }
    Trace::line("SEND ", watch.startText() + " took=" + watch.tookText() + " pan=" + NumberText::shortest(pan)
                             + " tilt=" + NumberText::shortest(tilt));
}

void CameraSession::deliver(PTZAxis axis, double value, std::stop_token cancel)
{
    Stopwatch watch;
    std::string fields = " axis=" + axisText(axis) + " value=" + NumberText::shortest(value);
    try {
        sendNow(axis, value, cancel);
        {
            std::lock_guard lock(mutex_);
            lastSent_[axis] = value;
            failedStops_.erase(axis);
        }
        Trace::line("SEND ", watch.startText() + " took=" + watch.tookText() + fields);
    } catch (const std::exception& error) {
        PalomirDiagnostics::note("camera-send-failed " + cameraFields(camera()) + fields + " error=" + error.what());
        Trace::line("SEND-FAILED ", watch.startText() + fields + " error=" + error.what());
        std::lock_guard lock(mutex_);
        countFailedStop(axis, value);
    }
}

void CameraSession::sendNow(PTZAxis axis, double value, std::stop_token cancel)
{
    std::unique_lock lock(mutex_);
    Camera camera = camera_;
    auto abilities = capabilities();
    if (abilities.panTiltAsOneCommand && (axis == PTZAxis::pan || axis == PTZAxis::tilt)) {
        // A command for one axis sets the other too: it keeps its speed.
        double pan = axis == PTZAxis::pan ? value : pendingOrSent(PTZAxis::pan);
        double tilt = axis == PTZAxis::tilt ? value : pendingOrSent(PTZAxis::tilt);
        pending_.erase(PTZAxis::pan);
        pending_.erase(PTZAxis::tilt);
        lastAttempted_[PTZAxis::pan] = pan;
        lastAttempted_[PTZAxis::tilt] = tilt;
        lock.unlock();
        transport_->drivePanTilt(pan, tilt, camera);
        lock.lock();
        lastSent_[PTZAxis::pan] = pan;
        lastSent_[PTZAxis::tilt] = tilt;
        return;
    }
    lock.unlock();
    if (abilities.steppedFromLast.contains(axis))
        return transport_->driveStep(axis, value, camera);
    if (axis == PTZAxis::iris)
        return sendIris(value, cancel);
    transport_->drive(axis, value, camera);
}

void CameraSession::sendIris(double value, std::stop_token cancel)
{
    bool needsManual = false;
    {
        std::lock_guard lock(mutex_);
        needsManual = value != 0 && !irisManualEnabled_;
    }
    if (needsManual) {
        // The camera ignores iris moves while it sets its own exposure.
        transport_->send(CameraCommand::autoExposure(false), camera());
        pause(cancel);
        std::lock_guard lock(mutex_);
        irisManualEnabled_ = true;
    }
    Camera camera;
    bool manual = false;
    {
        std::lock_guard lock(mutex_);
        camera = camera_;
        manual = irisManualEnabled_;
    }
    Trace::line("IRIS ", std::string(camera.protocolKind.rawValue()) + " camera=" + camera.name + " value="
                             + NumberText::shortest(value) + " manualEnabled=" + (manual ? "true" : "false"));
    transport_->drive(PTZAxis::iris, value, camera);
}

void CameraSession::pause(std::stop_token cancel)
{
    SessionClock::Duration interval;
    {
        std::lock_guard lock(mutex_);
        interval = camera_.protocolKind.minimumCommandInterval();
    }
    clock_.pause(interval, std::move(cancel));
}

void CameraSession::stopAllAxes()
{
    {
        std::lock_guard lock(mutex_);
        pending_.clear();
        if (flushTask_) {
            flushTask_->cancel.request_stop();
            flushTask_.reset();
        }
    }
    for (PTZAxis axis : allPTZAxes) {
        stopAxis(axis);
        pause({});
    }
}

void CameraSession::stopAxis(PTZAxis axis)
{
    for (int attempt = 1; attempt <= kStopAttempts; ++attempt) {
        try {
            sendNow(axis, 0, {});
            std::lock_guard lock(mutex_);
            lastSent_[axis] = 0;
            lastAttempted_[axis] = 0;
            return;
        } catch (const std::exception& error) {
            // A camera that may still be moving must leave a trace, even with tracing off.
            if (attempt == kStopAttempts)
                PalomirDiagnostics::note("camera-stop-failed " + cameraFields(camera()) + " axis=" + axisText(axis)
                                         + " error=" + error.what());
            pause({});
        }
    }
}

void CameraSession::recallPreset(std::int64_t preset)
{
    stopAllAxes();
    pause({});
    transport_->recallPreset(preset, camera());
}

void CameraSession::storePreset(std::int64_t preset)
{
    stopAllAxes();
    pause({});
    transport_->storePreset(preset, camera());
}

void CameraSession::send(CameraCommand command)
{
    if (command.kind() == CameraCommand::Kind::autoExposure) {
        std::lock_guard lock(mutex_);
        irisManualEnabled_ = !command.on();
    }
    transport_->send(command, camera());
}

bool CameraSession::probe(PTZTransport::Seconds timeout) const
{
    return transport_->probe(camera(), timeout);
}

} // namespace palomir
