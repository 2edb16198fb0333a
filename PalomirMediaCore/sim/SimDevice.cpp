/*
 * Simulates a capture input whose frames come from its own thread. A caller enables video, sets a
 * callback and calls StartStreams, which hands the device to SimRegistry; startAt launches run.
 * For each frame, run waits until it is due on the steady clock, lets the shared SimGroupPace skip
 * frames when late, announces a changed signal mode and calls deliver, which builds picture,
 * timecode and audio for the callback. Setters and the frame thread meet under mutex_, so changes
 * take effect while streaming; callbackMutex_ guards the callback, and threadMutex_ the thread's
 * start, stop and wait.
 */
#include "sim/SimDevice.h"

#include "sim/SimAudioPacket.h"
#include "sim/SimDisplayMode.h"
#include "sim/SimModes.h"
#include "sim/SimPicture.h"
#include "sim/SimRegistry.h"
#include "sim/SimVideoFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace palomir::sim {

namespace {

constexpr std::int64_t kRowAlignment = 256;
constexpr std::int64_t kAudioRate = 48000;
constexpr double kToneBaseHertz = 440.0;
constexpr std::uint8_t kTimecodeStartHour = 10;

// The copy comes from malloc and includes the terminating zero, so its receiver has to release it
// with free.
DeckLinkResult copyText(const std::string& text, DeckLinkString* out)
{
    if (!out)
        return kDeckLinkInvalidArgument;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
        return kDeckLinkOutOfMemory;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return kDeckLinkOK;
}

// Reference times count from steady_clock's own epoch, which lets newestFrame compare them
// directly with steady_clock::now().
std::chrono::steady_clock::time_point referenceTime(std::int64_t microseconds)
{
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(microseconds));
}

} // namespace

SimDevice::SimDevice(const SimDeviceSettings& settings) : settings_(settings) {}

SimDevice::~SimDevice()
{
    // The frame thread calls through callback_, so it is stopped before that reference is dropped.
    unplug();
    if (callback_)
        callback_->Release();
}

std::uint32_t SimDevice::Release()
{
    // The count is kept in a local because refs_ no longer exists after the delete.
    std::uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

DeckLinkResult SimDevice::QueryInterface(const DeckLinkIID& iid, void** out)
{
    if (!out)
        return kDeckLinkInvalidArgument;
    *out = nullptr;
    // Interfaces switched off in the settings are answered as missing. Each cast selects the
    // matching base subobject, since with several bases their addresses differ and void** would
    // hide a wrong one.
    SimDeviceSettings current = settings();
    if (iid == kIIDUnknown)
        *out = static_cast<IDeckLink*>(this);
    else if (iid == kIIDInput && current.hasInput)
        *out = static_cast<IDeckLinkInput*>(this);
    else if (iid == kIIDProfileAttributes && current.attributes)
        *out = static_cast<IDeckLinkProfileAttributes*>(this);
    else if (iid == kIIDConfiguration)
        *out = static_cast<IDeckLinkConfiguration*>(this);
    else if (iid == kIIDStatus)
        *out = static_cast<IDeckLinkStatus*>(this);
    if (!*out)
        return kDeckLinkNoInterface;
    AddRef();
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::GetModelName(DeckLinkString* name)
{
    return copyText(settings().modelName, name);
}

DeckLinkResult SimDevice::GetDisplayName(DeckLinkString* name)
{
    return copyText(settings().displayName, name);
}

DeckLinkResult SimDevice::GetFlag(std::uint32_t id, bool* value)
{
    if (!value)
        return kDeckLinkInvalidArgument;
    SimDeviceSettings current = settings();
    if (id == kAttributeSupportsCaptureGroup)
        *value = current.captureGroup;
    else if (id == kStatusReferenceSignalLocked)
        *value = current.referenceLocked;
    else
        return kDeckLinkNotImplemented;
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::GetInt(std::uint32_t id, std::int64_t* value)
{
    if (!value)
        return kDeckLinkInvalidArgument;
    SimDeviceSettings current = settings();
    if (id == kAttributeTopologicalID)
        *value = current.topologicalID;
    else if (id == kAttributeSubDeviceIndex)
        *value = current.subDeviceIndex;
    else
        return kDeckLinkNotImplemented;
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::SetInt(std::uint32_t id, std::int64_t value)
{
    std::lock_guard lock(mutex_);
    // A device without capture group support refuses the setting as not implemented. An accepted
    // group counts only once video is enabled with the synchronize flag, as armedGroup checks.
    if (id != kConfigCaptureGroup || !settings_.captureGroup)
        return kDeckLinkNotImplemented;
    configuredGroup_ = value;
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::SetCallback(IDeckLinkInputCallback* callback)
{
    // The new reference is taken before the old one is dropped, so setting the same callback again
    // can't destroy it in between.
    if (callback)
        callback->AddRef();
    IDeckLinkInputCallback* previous;
    {
        std::lock_guard lock(callbackMutex_);
        previous = callback_;
        callback_ = callback;
    }
    // Released outside callbackMutex_, so a callback destroyed here doesn't run its destructor
    // under the lock.
    if (previous)
        previous->Release();
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::GetDisplayMode(std::uint32_t mode, IDeckLinkDisplayMode** out)
{
    if (!out)
        return kDeckLinkInvalidArgument;
    // The new object's single reference passes to the caller; an unknown mode leaves null in the
    // output.
    auto found = findMode(mode);
    *out = found ? new SimDisplayMode(*found, settings().rateKnown) : nullptr;
    return found ? kDeckLinkOK : kDeckLinkInvalidArgument;
}

DeckLinkResult SimDevice::EnableVideoInput(std::uint32_t mode, std::uint32_t pixelFormat, std::uint32_t flags)
{
    std::lock_guard lock(mutex_);
    if (!settings_.hasInput)
        return kDeckLinkNotImplemented;
    if (settings_.busy)
        return kDeckLinkAccessDenied;
    // Only a known mode may be stored, because run and deliver dereference findMode(enabledMode_)
    // without a check. A refused call leaves the earlier setup in place.
    if (!findMode(mode) || pixelFormat != kFormat8BitYUV)
        return kDeckLinkInvalidArgument;
    videoEnabled_ = true;
    enabledMode_ = mode;
    enabledFlags_ = flags;
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::DisableVideoInput()
{
    std::lock_guard lock(mutex_);
    // enabledMode_ stays as it is: this call doesn't stop the frame thread, which still looks the
    // mode up for each frame.
    videoEnabled_ = false;
    enabledFlags_ = 0;
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::EnableAudioInput(std::uint32_t sampleRate, std::uint32_t sampleType, std::uint32_t channels)
{
    std::lock_guard lock(mutex_);
    if (!settings_.audio)
        return kDeckLinkFail;
    if (sampleRate != kAudioSampleRate48kHz || sampleType != kAudioSampleType32bitInteger || channels == 0 ||
        channels > kMaxAudioChannels)
        return kDeckLinkInvalidArgument;
    audioChannels_ = channels;
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::DisableAudioInput()
{
    std::lock_guard lock(mutex_);
    // Zero channels makes deliver pass a null audio packet.
    audioChannels_ = 0;
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::StartStreams()
{
    {
        std::lock_guard lock(mutex_);
        if (settings_.startFailure != 0)
            return settings_.startFailure;
        if (!videoEnabled_)
            return kDeckLinkFail;
        // Counted before the running_ check, so a capture start on an already streaming input
        // counts too, while one refused above doesn't.
        if (!(enabledFlags_ & kVideoInputEnableFormatDetection))
            ++captureStarts_;
    }
    if (running_)
        return kDeckLinkOK;
    // mutex_ is already released here, because startAt, armedGroup and settings each lock it
    // themselves.
    SimRegistry::shared().start(this);
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::StopStreams()
{
    unplug();
    return kDeckLinkOK;
}

DeckLinkResult SimDevice::FlushStreams()
{
    return kDeckLinkOK;
}

SimDeviceSettings SimDevice::settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

void SimDevice::changeSettings(const SimDeviceSettings& settings)
{
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

int SimDevice::captureStarts() const
{
    std::lock_guard lock(mutex_);
    return captureStarts_;
}

std::int64_t SimDevice::armedGroup() const
{
    std::lock_guard lock(mutex_);
    bool inGroup = videoEnabled_ && (enabledFlags_ & kVideoInputSynchronizeToCaptureGroup);
    return inGroup ? configuredGroup_ : kNoGroup;
}

void SimDevice::startAt(std::int64_t epochMicroseconds, bool freeRunning, std::shared_ptr<SimGroupPace> pace)
{
    std::lock_guard lock(threadMutex_);
    if (running_)
        return;
    {
        std::lock_guard settingsLock(mutex_);
        // Taking the enabled mode as already announced means the callback hears of a format only
        // if the signal differs from what was enabled.
        announcedMode_ = enabledMode_;
    }
    // Set before the thread exists, since run's loop would otherwise end at its first test.
    running_ = true;
    thread_ = std::thread([this, epochMicroseconds, freeRunning, pace = std::move(pace)] {
        run(epochMicroseconds, freeRunning, pace);
    });
}

void SimDevice::unplug()
{
    std::thread finished;
    {
        std::lock_guard lock(threadMutex_);
        // Cleared under threadMutex_, so the change can't slip between run's test of running_ and
        // its wait, which would lose the wake-up.
        running_ = false;
        finished = std::move(thread_);
    }
    wake_.notify_all();
    // The join happens without threadMutex_, which run needs to leave its wait. When a callback
    // stops the streams from the frame thread itself, joining would deadlock, so the thread is
    // detached and its loop ends by itself.
    if (finished.joinable() && finished.get_id() != std::this_thread::get_id())
        finished.join();
    else if (finished.joinable())
        finished.detach();
}

void SimDevice::run(std::int64_t epochMicroseconds, bool freeRunning, const std::shared_ptr<SimGroupPace>& pace)
{
    FrameGrid grid{epochMicroseconds, 0, 0, freeRunning};
    for (std::int64_t number = 0; running_; ++number) {
        SimDeviceSettings current;
        std::uint32_t modeCode;
        {
            std::lock_guard lock(mutex_);
            current = settings_;
            modeCode = enabledMode_;
            // On a mode switch the grid restarts at this frame's due time under the old rate.
            // Without drift, going from 25 to 50 frames per second at frame 100 with base 0 gives
            // base 4,000,000 and baseNumber 100, so frame 101 is due at 4,020,000. The first pass
            // has mode 0 and keeps the epoch as base.
            if (modeCode != grid.mode) {
                if (grid.mode != 0)
                    grid.base = timeOf(grid, number, *findMode(grid.mode), 0);
                grid.mode = modeCode;
                grid.baseNumber = number;
            }
            grid_ = grid;
        }
        auto mode = findMode(modeCode);
        std::int64_t when = timeOf(grid, number, *mode, current.driftPpm);
        {
            std::unique_lock lock(threadMutex_);
            // A stall holds the frame past its due time; the lateness this causes then reaches the
            // pace like that of a slow host.
            auto until = referenceTime(std::max(when, current.stalledUntil));
            if (wake_.wait_until(lock, until, [this] { return !running_; }))
                return;
        }
        std::int64_t resume = pace->next(number, newestFrame(number, when, *mode));
        // Continuing from the resumed number loses the frames between, and the due time is
        // recomputed so the delivered frame carries its own reference time.
        if (resume != number) {
            number = resume;
            when = timeOf(grid, number, *mode, current.driftPpm);
        }
        announceFormatChange();
        // Lost frames still use up their number: with dropEvery 5, frames 4, 9 and 14 are missing.
        if (current.dropEvery > 0 && (number + 1) % current.dropEvery == 0)
            continue;
        if (current.framesEndAt != 0 && when >= current.framesEndAt)
            continue;
        deliver(number, when);
    }
}

std::int64_t SimDevice::timeOf(const FrameGrid& grid, std::int64_t frame, const SimMode& mode, double driftPpm)
{
    // Multiplying before dividing, and counting from the base, keeps rounding from adding up. With
    // duration 1001 and scale 30000, frame 1 falls at 33,366 and frame 3 at exactly 100,100
    // microseconds. A drift of 50 ppm adds 50 microseconds per second of offset.
    std::int64_t offset = (frame - grid.baseNumber) * mode.frameDuration * 1'000'000 / mode.timeScale;
    if (grid.freeRunning)
        offset += std::llround(double(offset) * driftPpm / 1e6);
    return grid.base + offset;
}

std::int64_t SimDevice::frameAt(std::int64_t time) const
{
    std::lock_guard lock(mutex_);
    auto mode = findMode(grid_.mode);
    if (!running_ || !mode)
        return -1;
    auto due = [&](std::int64_t frame) { return timeOf(grid_, frame, *mode, settings_.driftPpm); };
    // From the nominal rate, then a step or two to the frame itself, which the drift may move.
    std::int64_t frame =
        grid_.baseNumber + std::max<std::int64_t>(0, (time - grid_.base) * mode->timeScale / (mode->frameDuration * 1'000'000));
    while (due(frame) < time)
        ++frame;
    while (frame > grid_.baseNumber && due(frame - 1) >= time)
        --frame;
    // The offset matches what deliver burns into the picture, so the result is a picture number,
    // not a grid number.
    return frame + settings_.numberOffset;
}

std::int64_t SimDevice::newestFrame(std::int64_t number, std::int64_t when, const SimMode& mode)
{
    using namespace std::chrono;
    std::int64_t late = duration_cast<microseconds>(steady_clock::now() - referenceTime(when)).count();
    if (late <= 0)
        return number;
    // Rounds down to frames already due: 100,000 microseconds late at 25 frames per second is 2.5
    // frames, giving number + 2.
    return number + late * mode.timeScale / (mode.frameDuration * 1'000'000);
}

void SimDevice::announceFormatChange()
{
    std::uint32_t signalMode;
    bool rateKnown;
    {
        std::lock_guard lock(mutex_);
        // A mode change made while the signal is off waits here until the signal returns.
        if (!settings_.signal || settings_.mode == announcedMode_)
            return;
        signalMode = announcedMode_ = settings_.mode;
        rateKnown = settings_.rateKnown;
        // With format detection the input follows the signal; armed without it, it keeps its mode.
        if (enabledFlags_ & kVideoInputEnableFormatDetection)
            enabledMode_ = signalMode;
    }
    auto* mode = new SimDisplayMode(*findMode(signalMode), rateKnown);
    {
        std::lock_guard lock(callbackMutex_);
        if (callback_)
            callback_->VideoInputFormatChanged(1, mode, 0);
    }
    // Drops the creating reference, so a callback that wants to keep the mode must add its own.
    mode->Release();
}

void SimDevice::deliver(std::int64_t number, std::int64_t referenceMicroseconds)
{
    SimDeviceSettings current;
    std::uint32_t modeCode, flags, channels;
    {
        // Read again after announceFormatChange, so the frame that follows a detected change
        // already has the new mode's size.
        std::lock_guard lock(mutex_);
        current = settings_;
        modeCode = enabledMode_;
        flags = enabledFlags_;
        channels = audioChannels_;
    }
    auto mode = findMode(modeCode);
    SimVideoFrame::Description frame;
    frame.width = mode->width;
    frame.height = mode->height;
    if (!(flags & kVideoInputEnableFormatDetection))
        frame.height += current.tallerBy;
    // Two bytes per pixel, rounded up to the row alignment: 720 pixels need 1440 bytes and get
    // 1536.
    frame.rowBytes = (frame.width * 2 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    frame.referenceMicroseconds = referenceMicroseconds;
    frame.durationMicroseconds = mode->frameMicroseconds();
    // A signal that ends at a reference time ends on the same frame for every device, however late
    // their frame threads run.
    bool signal = current.signal && (current.signalEndsAt == 0 || referenceMicroseconds < current.signalEndsAt);
    const std::uint8_t* pixels;
    if (signal) {
        pixels = picture_.update(frame.width, frame.height, frame.rowBytes, number + current.numberOffset);
    } else {
        frame.flags = kFrameHasNoInputSource;
        blank_.assign(std::size_t(frame.rowBytes * frame.height), 0);
        pixels = blank_.data();
    }
    if (signal && current.timecode) {
        // Timecode counts from the unshifted frame number, so numberOffset alters the picture
        // only. At rate 25, frame 90,061 is 3602 seconds and 11 frames, which reads 11:00:02:11.
        int rate = mode->timecodeRate();
        std::int64_t seconds = number / rate;
        frame.hasTimecode = true;
        frame.timecode[0] = std::uint8_t((kTimecodeStartHour + seconds / 3600) % 24);
        frame.timecode[1] = std::uint8_t(seconds / 60 % 60);
        frame.timecode[2] = std::uint8_t(seconds % 60);
        frame.timecode[3] = std::uint8_t(number % rate);
    }
    SimVideoFrame video(frame, pixels);
    std::int64_t audioFrames = 0;
    if (signal && channels > 0)
        fillAudio(number, channels, *mode, audioFrames);
    SimAudioPacket audio(samples_, audioFrames);
    // samples_ is refilled for later frames, so a receiver must copy the audio before its callback
    // returns.
    std::lock_guard lock(callbackMutex_);
    if (callback_)
        callback_->VideoInputFrameArrived(&video, audioFrames > 0 ? &audio : nullptr);
}

void SimDevice::fillAudio(std::int64_t number, std::uint32_t channels, const SimMode& mode, std::int64_t& frames)
{
    // Each frame's length is the difference of two absolute sample positions, so uneven rates
    // neither gain nor lose samples. With duration 1001 and scale 30000, frames 0 to 4 get 1601,
    // 1602, 1601, 1602 and 1602 samples, 8008 in all.
    auto sampleAt = [&](std::int64_t n) { return n * mode.frameDuration * kAudioRate / mode.timeScale; };
    std::int64_t first = sampleAt(number);
    frames = sampleAt(number + 1) - first;
    samples_.resize(std::size_t(frames * channels));
    const double fullScale = 2147483647.0 * kToneAmplitude;
    for (std::int64_t i = 0; i < frames; ++i) {
        // Time runs from the absolute sample index, which keeps the sine continuous across frames.
        // Channel c sounds at (c + 1) times the base, so the second is at 880 Hz.
        double t = double(first + i) / double(kAudioRate);
        for (std::uint32_t c = 0; c < channels; ++c)
            samples_[std::size_t(i * channels + c)] =
                std::int32_t(std::lround(fullScale * std::sin(2 * M_PI * kToneBaseHertz * (c + 1) * t)));
    }
}

} // namespace palomir::sim
