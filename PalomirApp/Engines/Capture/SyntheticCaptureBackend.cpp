/*
 * Simulates capture devices: each opened device paints numbered pictures and computes sine tones
 * in step with a steady clock, and posts them to the caller's queues. open() looks a device up in
 * the lists under the lock and builds a Session, which shares a connected flag and a delivered
 * count with the device's entry. Once started, the session's own thread works until stop() or
 * until disconnect() clears that flag. Changes to the device lists are announced through the
 * callback after the lock is released. burntInCounter() reads back the number that
 * syntheticPaint() put into a picture.
 */
#include "Engines/Capture/SyntheticCaptureBackend.h"

#include "Engines/Capture/CaptureSampleDelegate.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "Support/ThreadName.h"
#include "Support/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <numbers>
#include <stop_token>
#include <thread>

namespace palomir {

namespace {

using SyntheticClock = std::chrono::steady_clock;

// Pictures a session keeps ready besides the one the sink holds and the one being painted.
constexpr std::uint32_t kSyntheticIdlePictures = 2;

// The top rows carry the picture number as black and white cells, highest bit on the left, so
// number 5 ends in white, black, white. The rest is the plain colour or the moving ramp.
void syntheticPaint(const PixelBufferRef& picture, std::uint32_t number,
                    const std::optional<std::array<std::uint8_t, 3>>& colour)
{
    // Whole-number division: a picture narrower than the number of bits gets a cell of 0 and no
    // counter, and columns left over on the right get the normal fill.
    const std::uint32_t cell = picture->width() / SyntheticCaptureBackend::kCounterBits;
    for (std::uint32_t y = 0; y < picture->height(); ++y) {
        std::uint8_t* row = picture->row(y);
        for (std::uint32_t x = 0; x < picture->width(); ++x) {
            std::uint8_t* pixel = row + 4 * std::size_t {x};
            if (y < SyntheticCaptureBackend::kCounterRows && cell > 0
                && x / cell < SyntheticCaptureBackend::kCounterBits) {
                const bool bit = (number >> (SyntheticCaptureBackend::kCounterBits - 1 - x / cell)) & 1u;
                std::memset(pixel, bit ? 0xFF : 0x00, 3);
            } else if (colour) {
                // The colour is given as red, green, blue but the picture stores blue first, so
                // {255, 0, 0} becomes the bytes 0, 0, 255.
                pixel[0] = (*colour)[2];
                pixel[1] = (*colour)[1];
                pixel[2] = (*colour)[0];
            } else {
                // A diagonal ramp that moves four pixels a picture.
                pixel[0] = static_cast<std::uint8_t>(x + y + 4 * number);
                // Only the low eight bits are kept, so the ramp starts again every 256 rows: row
                // 300 gives 44.
                pixel[1] = static_cast<std::uint8_t>(y);
                pixel[2] = 0x80;
            }
            pixel[3] = 0xFF;
        }
    }
}

std::uint32_t syntheticBits(SyntheticCaptureBackend::SampleFormat format)
{
    switch (format) {
    case SyntheticCaptureBackend::SampleFormat::int16:
        return 16;
    case SyntheticCaptureBackend::SampleFormat::int24:
        return 24;
    default:
        return 32;
    }
}

// Appends one sample to the bytes already in `out`. The value must lie within -1 to 1, or the
// scaled integer may not fit its type. Scaling by the largest positive value keeps both sides
// equal: in 16 bits, 1 becomes 32767 and -1 becomes -32767.
void syntheticEncode(SyntheticCaptureBackend::SampleFormat format, double value, std::vector<std::uint8_t>& out)
{
    auto append = [&out](const void* bytes, std::size_t size) {
        const auto* from = static_cast<const std::uint8_t*>(bytes);
        out.insert(out.end(), from, from + size);
    };
    switch (format) {
    case SyntheticCaptureBackend::SampleFormat::int16: {
        const auto sample = static_cast<std::int16_t>(std::lround(value * 32767));
        append(&sample, sizeof sample);
        break;
    }
    case SyntheticCaptureBackend::SampleFormat::int24: {
        // For example 0.5 scales to 4194303.5 and rounds to 4194304, hexadecimal 400000, which is
        // stored as the bytes 00 00 40.
        const auto sample = static_cast<std::int32_t>(std::lround(value * 8388607));
        append(&sample, 3); // little-endian: the low three bytes
        break;
    }
    case SyntheticCaptureBackend::SampleFormat::int32: {
        const auto sample = static_cast<std::int32_t>(std::llround(value * 2147483647.0));
        append(&sample, sizeof sample);
        break;
    }
    case SyntheticCaptureBackend::SampleFormat::float32: {
        const auto sample = static_cast<float>(value);
        append(&sample, sizeof sample);
        break;
    }
    }
}

} // namespace

// One opened synthetic device: a thread that paints pictures and sound on their schedules and posts
// them to the outputs' queues until it is stopped or the device is disconnected.
class SyntheticCaptureBackend::Session final : public CaptureSession {
public:
    Session(VideoDevice device, std::optional<Tone> sound, std::shared_ptr<std::atomic<bool>> connected,
            std::shared_ptr<std::atomic<std::uint64_t>> delivered, const Outputs& outputs)
        : device_(std::move(device))
        , sound_(std::move(sound))
        , connected_(std::move(connected))
        , delivered_(std::move(delivered))
        , outputs_(outputs)
        , pool_(PixelBufferPool::make(device_.width, device_.height, PixelBuffer::Format::BGRA, kSyntheticIdlePictures))
    {
    }

    // The thread uses the members, so it must have ended before they are destroyed.
    ~Session() override { stop(); }

    void start() override
    {
        std::lock_guard hold(lock_);
        // A thread that ended because the device was disconnected still counts as joinable, so
        // stop() must come before another start(). Without a pool the session never runs.
        if (thread_.joinable() || !pool_)
            return;
        // Set before the thread exists, so that a run that ends at once can clear it and is not
        // overwritten here.
        running_ = true;
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }

    void stop() override
    {
        // The thread is taken out under the lock but joined outside it, so other callers do not
        // wait for the join. A second stop() finds nothing to join.
        std::jthread ending;
        {
            std::lock_guard hold(lock_);
            ending = std::move(thread_);
        }
        if (ending.joinable()) {
            ending.request_stop();
            ending.join();
        }
        running_ = false;
    }

    bool isRunning() const override { return running_; }

    ActiveFormat activeFormat() const override { return {device_.width, device_.height, device_.frameRate}; }

private:
    void run(std::stop_token stop)
    {
        ThreadName::setCurrent("synthetic cam");
        const auto start = SyntheticClock::now();
        // The lower limit of 1 avoids a division by zero: a device with rate 0 gives one picture a
        // second.
        const auto picturePeriod = std::chrono::duration<double>(1.0 / std::max(device_.frameRate, 1.0));
        std::uint32_t picture = 0;
        std::int64_t soundFrame = 0;
        auto nextPicture = start;
        auto nextSound = start;
        std::mutex idle;
        std::condition_variable_any wake;
        while (!stop.stop_requested() && connected_->load()) {
            const auto now = SyntheticClock::now();
            if (now >= nextPicture) {
                deliverPicture(picture++);
                // Due times are counted from the start, not from the last picture, so rounding
                // does not add up. At 25 pictures a second, a loop that wakes at 130 ms delivers
                // picture 1, passes over 2 (80 ms) and 3 (120 ms), and waits for picture 4 at 160
                // ms. The gap shows in the burnt-in numbers.
                nextPicture = start + std::chrono::duration_cast<SyntheticClock::duration>(picturePeriod * picture);
                // A camera paints no pictures for time it was held up.
                while (nextPicture <= now)
                    nextPicture =
                        start + std::chrono::duration_cast<SyntheticClock::duration>(picturePeriod * ++picture);
            }
            // Sound is never skipped: every frame that fell due is delivered, late or not.
            while (sound_ && now >= nextSound) {
                // The frame count must grow for this loop to end, which is why open() drops a tone
                // without frames. With 1024 frames at 48000 Hz, the second sample falls due about
                // 21.3 ms after the start.
                deliverSound(soundFrame);
                soundFrame += sound_->framesPerSample;
                nextSound = start
                    + std::chrono::duration_cast<SyntheticClock::duration>(
                                std::chrono::duration<double>(static_cast<double>(soundFrame) / sound_->sampleRate));
            }
            const auto due = sound_ ? std::min(nextPicture, nextSound) : nextPicture;
            std::unique_lock wait(idle);
            // The condition is never true, so the wait ends at the due time or on a stop request.
            // A disconnection does not wake it and is noticed at the next due time.
            wake.wait_until(wait, stop, due, [] { return false; });
        }
        // Also covers a disconnection, after which isRunning() is false without a call to stop().
        running_ = false;
    }

    void deliverPicture(std::uint32_t number)
    {
        // Late frames are discarded: a picture still waiting for the delegate means this one is late.
        if (pictureQueued_->exchange(true))
            return;
        PixelBufferRef picture = pool_ ? pool_->buffer() : nullptr;
        // The flag must be cleared on this path too, or every later picture would be taken for a
        // late one.
        if (!picture) {
            pictureQueued_->store(false);
            return;
        }
        syntheticPaint(picture, number, device_.colour);
        // The queued work shares the flag because it may run after the session is gone. The
        // delegate is held only by reference and must live until that work has run.
        auto queued = pictureQueued_;
        CaptureSampleDelegate& delegate = outputs_.delegate;
        // The flag stays set until the delegate returns, so at most one picture is waiting or in
        // use there. A picture counts as delivered when the queue accepts it, not when the
        // delegate has seen it.
        if (outputs_.videoQueue.post([&delegate, picture, queued] {
                delegate.captureVideo(picture);
                queued->store(false);
            }))
            delivered_->fetch_add(1);
        else
            pictureQueued_->store(false);
    }

    void deliverSound(std::int64_t firstFrame)
    {
        auto sample = std::make_shared<CaptureAudioSample>(toneSample(*sound_, firstFrame));
        CaptureSampleDelegate& delegate = outputs_.delegate;
        // Unlike pictures, sounds have no waiting flag, so several can stand in the queue at once.
        outputs_.audioQueue.post([&delegate, sample] { delegate.captureAudio(*sample); });
    }

    // Members are initialised in this order: pool_ takes its size from device_, so device_ must
    // stay ahead of it.
    const VideoDevice device_;
    const std::optional<Tone> sound_;
    const std::shared_ptr<std::atomic<bool>> connected_;
    const std::shared_ptr<std::atomic<std::uint64_t>> delivered_;
    const Outputs outputs_;
    const std::shared_ptr<PixelBufferPool> pool_;
    const std::shared_ptr<std::atomic<bool>> pictureQueued_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> running_ {false};
    std::mutex lock_;
    std::jthread thread_;
};

SyntheticCaptureBackend::SyntheticCaptureBackend() = default;
SyntheticCaptureBackend::~SyntheticCaptureBackend() = default;

std::vector<CaptureVideoDevice> SyntheticCaptureBackend::videoDevices() const
{
    std::lock_guard hold(lock_);
    std::vector<CaptureVideoDevice> devices;
    for (const VideoEntry& entry : video_)
        devices.push_back(entry.device.info);
    return devices;
}

std::vector<CaptureAudioDevice> SyntheticCaptureBackend::audioDevices() const
{
    std::lock_guard hold(lock_);
    std::vector<CaptureAudioDevice> devices;
    for (const AudioDevice& device : audio_)
        devices.push_back(device.info);
    return devices;
}

void SyntheticCaptureBackend::setOnDevicesChanged(std::function<void()> changed)
{
    std::lock_guard hold(lock_);
    changed_ = std::move(changed);
}

CaptureBackend::OpenResult SyntheticCaptureBackend::open(const OpenRequest& request, const Outputs& outputs)
{
    std::lock_guard hold(lock_);
    const auto video = std::find_if(video_.begin(), video_.end(),
                                    [&](const VideoEntry& entry) { return entry.device.info.id == request.videoID; });
    if (video == video_.end())
        return OpenFailure {OpenFailure::Kind::inputFailed, "The device is not connected.", -1};
    if (video->busy)
        return OpenFailure {OpenFailure::Kind::busy, "The device is in use.", -2};
    // Busy is tested first, so an attempt on a busy device does not use up an arranged failure.
    // With two arranged, two opens fail and the third goes through.
    if (video->failuresLeft > 0) {
        --video->failuresLeft;
        return *video->failure;
    }
    std::optional<Tone> sound = video->device.sound;
    bool audioAttached = false;
    if (request.audioID) {
        const auto audio = std::find_if(audio_.begin(), audio_.end(),
                                        [&](const AudioDevice& device) { return device.info.id == *request.audioID; });
        // An audio device that is absent or refuses does not fail the open: the camera's own sound
        // stays in use and audioAttached tells the caller.
        if (audio != audio_.end() && !audio->attachFails) {
            sound = audio->sound;
            audioAttached = true;
        }
    }
    // A tone without a rate or without frames per sample cannot be paced; it sounds nothing.
    if (sound && (sound->framesPerSample == 0 || !(sound->sampleRate > 0)))
        sound.reset();
    // The session gets copies of the device and the tone, so later changes to the lists reach it
    // only through the connected flag. It delivers nothing until start().
    return Opened {std::make_unique<Session>(video->device, sound, video->connected, video->delivered, outputs),
                   audioAttached};
}

void SyntheticCaptureBackend::connect(VideoDevice device)
{
    device.info.hasAudio = device.sound.has_value();
    {
        std::lock_guard hold(lock_);
        // Each connection gets a new flag and count, so sessions from before a disconnection stay
        // ended when the same id returns, and its pictures count from 0 again.
        video_.push_back({std::move(device), std::make_shared<std::atomic<bool>>(true),
                          std::make_shared<std::atomic<std::uint64_t>>(0)});
    }
    notifyChanged();
}

void SyntheticCaptureBackend::connect(AudioDevice device)
{
    {
        std::lock_guard hold(lock_);
        audio_.push_back(std::move(device));
    }
    notifyChanged();
}

void SyntheticCaptureBackend::disconnect(const std::string& id)
{
    {
        std::lock_guard hold(lock_);
        std::erase_if(video_, [&](const VideoEntry& entry) {
            if (entry.device.info.id != id)
                return false;
            // Sessions hold the flag jointly with the entry, so they still see it cleared after
            // the entry is erased.
            entry.connected->store(false);
            return true;
        });
        std::erase_if(audio_, [&](const AudioDevice& device) { return device.info.id == id; });
    }
    notifyChanged();
}

// Affects later calls to open() only; a session already opened carries on.
void SyntheticCaptureBackend::setBusy(const std::string& videoID, bool busy)
{
    std::lock_guard hold(lock_);
    for (VideoEntry& entry : video_)
        if (entry.device.info.id == videoID)
            entry.busy = busy;
}

// A new call replaces the failure and the number still left, so 0 times cancels what was arranged
// before.
void SyntheticCaptureBackend::failInput(const std::string& videoID, OpenFailure failure, int times)
{
    std::lock_guard hold(lock_);
    for (VideoEntry& entry : video_) {
        if (entry.device.info.id == videoID) {
            entry.failure = failure;
            entry.failuresLeft = times;
        }
    }
}

// Gives 0 for an unknown id, and so also once the device is disconnected.
std::uint64_t SyntheticCaptureBackend::picturesDelivered(const std::string& videoID) const
{
    std::lock_guard hold(lock_);
    for (const VideoEntry& entry : video_)
        if (entry.device.info.id == videoID)
            return entry.delivered->load();
    return 0;
}

// The callback is copied under the lock but called without it, so it may itself ask for the device
// lists or install another callback.
void SyntheticCaptureBackend::notifyChanged()
{
    std::function<void()> changed;
    {
        std::lock_guard hold(lock_);
        changed = changed_;
    }
    if (changed)
        changed();
}

CaptureAudioSample SyntheticCaptureBackend::toneSample(const Tone& tone, std::int64_t firstFrame)
{
    CaptureAudioSample sample;
    sample.format = CaptureAudioSample::Format {tone.sampleRate, tone.format == SampleFormat::float32,
                                                syntheticBits(tone.format), tone.channels, tone.interleaved};
    sample.frameCount = tone.framesPerSample;
    // Interleaved stereo gives one buffer with two channels; otherwise there are two buffers with
    // one channel each.
    const std::uint32_t planes = tone.interleaved ? 1 : tone.channels;
    const std::uint32_t channelsPerPlane = tone.interleaved ? tone.channels : 1;
    sample.buffers.resize(planes, CaptureAudioSample::Buffer {channelsPerPlane, {}});
    for (std::uint32_t i = 0; i < tone.framesPerSample; ++i) {
        // Time comes from the running frame number, not from the start of this sample, so the wave
        // goes on without a jump from one sample to the next.
        const double t = static_cast<double>(firstFrame + i) / tone.sampleRate;
        for (std::uint32_t c = 0; c < tone.channels; ++c) {
            // Each channel sounds its own multiple of the base frequency, which tells them apart:
            // with 440 Hz, the first has 440 and the second 880.
            const double value = tone.amplitude * std::sin(2 * std::numbers::pi * tone.baseFrequency * (c + 1) * t);
            syntheticEncode(tone.format, value, sample.buffers[tone.interleaved ? 0 : c].bytes);
        }
    }
    return sample;
}

std::uint32_t SyntheticCaptureBackend::burntInCounter(const PixelBufferRef& picture)
{
    const std::uint32_t cell = picture->width() / kCounterBits;
    // A picture too small for the counter also gives 0, the same answer as for picture number 0.
    if (cell == 0 || picture->height() < kCounterRows)
        return 0;
    const std::uint8_t* row = picture->row(kCounterRows / 2);
    std::uint32_t number = 0;
    for (std::uint32_t bit = 0; bit < kCounterBits; ++bit) {
        // Reads the middle of each cell, away from its neighbours: with cells 40 pixels wide, bit
        // 2 is read at column 100.
        const std::uint8_t* pixel = row + 4 * std::size_t {bit * cell + cell / 2};
        // Bits come in from the left, highest first, in the order syntheticPaint() lays them out;
        // a red value above 127 counts as 1.
        number = number << 1 | (pixel[2] > 0x7F ? 1u : 0u);
    }
    return number;
}

} // namespace palomir
