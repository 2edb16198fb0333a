#include "UI/Camera/RTSPSurface.h"

#include "Camera/CameraCredentials.h"
#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/BlockingIOPool.h"
#include "UI/Design/PreviewView.h"

// The depacketiser under the RTSP client has a member named like Qt's `emit` keyword macro.
#pragma push_macro("emit")
#undef emit
#include "Media/RTSPClient.h"
#pragma pop_macro("emit")

#include <QVBoxLayout>

namespace palomir {

namespace {

std::optional<std::string> streamAddress(const Camera& camera)
{
    if (!camera.streamURL || camera.streamURL->empty())
        return std::nullopt;
    return camera.streamURL;
}

} // namespace

RTSPSurface::RTSPSurface(AppState& state, const Camera& camera, Report report, QWidget* parent)
    : QWidget(parent), state_(&state), camera_(camera), report_(std::move(report)), preview_(new PreviewView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(preview_);
    retry_.setSingleShot(true);
    retry_.setInterval(RTSPReconnection::kPause);
    QObject::connect(&retry_, &QTimer::timeout, this, [this] { makeClient(); });
    start();
}

RTSPSurface::~RTSPSurface()
{
    stop();
    preview_->clear();
}

void RTSPSurface::rebind(const Camera& camera)
{
    camera_ = camera;
    if (url_ && url_ == streamAddress(camera_))
        return;
    stop();
    start();
}

void RTSPSurface::start()
{
    if (url_)
        return;
    url_ = streamAddress(camera_);
    if (!url_)
        return;
    connection_ = {};
    makeClient();
}

void RTSPSurface::makeClient()
{
    if (!url_ || client_)
        return;
    // The keyring may keep the look-up waiting; the client starts when it answers, if the surface
    // still shows this address by then. Each client reads it afresh: a sign-in given while the
    // camera was refusing is the one its next client uses.
    BackgroundWork::run(
        this,
        [id = camera_.id]() -> std::optional<RTSPCredentials> {
            auto stored = CameraCredentials::credential(id);
            if (!stored)
                return std::nullopt;
            return RTSPCredentials {stored->username, stored->password};
        },
        [this, url = *url_](std::optional<RTSPCredentials> credentials) {
            if (url_ == url && !client_)
                startClient(std::move(credentials));
        });
}

void RTSPSurface::startClient(std::optional<RTSPCredentials> credentials)
{
    client_ = std::make_shared<RTSPClient>(*url_, std::move(credentials));
    flow_ = std::make_shared<Flow>();
    QPointer<RTSPSurface> self(this);
    auto onFrame = [self, flow = flow_](const EncodedVideoSample& sample) {
        if (flow->waitingForKeyframe) {
            if (!sample.isKeyframe)
                return;
            flow->waitingForKeyframe = false;
        }
        if (flow->inFlight.load() >= kMaxSamplesInFlight) {
            flow->waitingForKeyframe = true;
            return;
        }
        ++flow->inFlight;
        BackgroundWork::postToMainThread([self, flow, sample] {
            --flow->inFlight;
            if (self && self->flow_ == flow)
                self->preview_->enqueue(sample);
        });
    };
    auto onState = [self, flow = flow_](const RTSPClient::State& state) {
        BackgroundWork::postToMainThread(self, [self, flow, kind = int(state.kind), sentence = state.message] {
            if (self->flow_ == flow)
                self->stateChanged(kind, sentence);
        });
    };
    client_->start(std::move(onFrame), {}, std::move(onState));
}

void RTSPSurface::stateChanged(int kind, const std::string& sentence)
{
    const auto now = RTSPReconnection::Clock::now();
    switch (RTSPClient::State::Kind(kind)) {
    case RTSPClient::State::Kind::idle:
        return;
    case RTSPClient::State::Kind::connecting:
        // A retry keeps saying what the loss was until it plays or fails again.
        if (!connection_.isLost())
            report_(QStringLiteral("Connecting…"), StreamPicture::Tone::plain);
        return;
    case RTSPClient::State::Kind::playing: {
        connection_.played(now);
        report_(std::nullopt, StreamPicture::Tone::plain);
        if (!state_)
            return;
        auto& without = state_->cameras().camerasWithoutSignal;
        if (without.get().count(camera_.id))
            without.modify([id = camera_.id](auto& ids) { ids.erase(id); });
        return;
    }
    case RTSPClient::State::Kind::failed: {
        // A client may fail more than once; its first failure retires it, so later ones never get here.
        retireClient();
        const bool lossBegins = connection_.failed(now);
        report_(QString::fromStdString(connection_.says(sentence)),
                connection_.isReconnecting() ? StreamPicture::Tone::warning : StreamPicture::Tone::plain);
        // The application state hears of a loss once, not of every retry that fails again.
        if (lossBegins && state_ && camera_.video.kind() == CameraVideo::Kind::rtsp)
            state_->cameraListUpkeep().reportRTSPFailure(camera_);
        retry_.start();
        return;
    }
    }
}

void RTSPSurface::retireClient()
{
    flow_.reset();
    auto client = std::exchange(client_, nullptr);
    if (!client)
        return;
    // Stopping waits for the client's executor (a connect under way, up to its time limit).
    if (!BlockingIOPool::shared().post([client] { client->stop(); }))
        client->stop();
}

void RTSPSurface::stop()
{
    retry_.stop();
    url_.reset();
    retireClient();
}

} // namespace palomir
