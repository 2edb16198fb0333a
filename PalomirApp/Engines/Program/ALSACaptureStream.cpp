/*
 * Captures sound from one ALSA PCM and hands it on as planar float buffers. The constructor
 * negotiates the hardware format, start() opens the optional monitor and starts the device, and
 * only then does the capture thread begin its loop of wait, read, convert, deliver and play. Each
 * read lands in interleaved_, which both planar() and play() take their samples from, so it must
 * stay untouched until both are done. Read errors go through recover() and, if that fails,
 * reopen(); the lost callback hears of an outage once at its start and once when samples return.
 */
#include "Engines/Program/ALSACaptureStream.h"

#include "Support/SystemErrorCause.h"
#include "Support/ThreadName.h"
#include "System/PalomirDiagnostics.h"

#include <array>
#include <chrono>
#include <cstring>
#include <utility>

namespace palomir {

namespace {

// The operator's words for an ALSA failure (a negative error number); ALSA's own text goes to
// the diagnostics log.
std::string alsaCause(int error)
{
    // snd_strerror takes the negative number as it is, while SystemErrorCause gets the positive
    // errno: -19 is passed on as 19.
    PalomirDiagnostics::note("alsa-failed error=" + std::to_string(error) + " text=\"" + snd_strerror(error) + "\"");
    return SystemErrorCause::ofDevice(-error);
}

std::string alsaStartFailure(int error)
{
    return "The sound device could not be started: " + alsaCause(error) + ".";
}

// The order is the preference: configure() takes the first format the device accepts. A format
// added here also needs a case in alsaCaptureSample(), whose default reads the bytes as float.
constexpr std::array kALSACaptureFormats = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S16_LE};
constexpr unsigned kALSACapturePreferredRate = 48000;
// Four periods of 1024 frames ask for 4096 frames, about 85 ms at 48000 Hz, as slack when the
// thread is late.
constexpr snd_pcm_uframes_t kALSACaptureBufferPeriods = 4;
// How long the thread waits for a period before looking at its stop token again.
constexpr int kALSACaptureWaitMilliseconds = 100;
// The monitor's output latency.
constexpr unsigned kALSAMonitorLatencyMicroseconds = 100'000;

// Turns one sample into a float by dividing by the integer type's magnitude, so 16-bit 16384 gives
// 0.5 and -32768 gives -1.0. The bytes are copied out with memcpy because the byte buffer must not
// be read through a pointer of another type.
float alsaCaptureSample(snd_pcm_format_t format, const std::uint8_t* at)
{
    switch (format) {
    case SND_PCM_FORMAT_S32_LE: {
        std::int32_t value;
        std::memcpy(&value, at, sizeof value);
        return static_cast<float>(static_cast<double>(value) / 2147483648.0);
    }
    case SND_PCM_FORMAT_S16_LE: {
        std::int16_t value;
        std::memcpy(&value, at, sizeof value);
        return static_cast<float>(value) / 32768.0f;
    }
    default: {
        float value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    }
}

} // namespace

ALSACaptureStream::ALSACaptureStream(PCMHandle capture, Configuration configuration, int maxChannels, Reopen reopen)
    : capture_(std::move(capture)), configuration_(std::move(configuration)), reopen_(std::move(reopen)),
      maxChannels_(maxChannels)
{
    // The constructor has no error to return, so an empty format_ is the sign of failure that
    // start() checks.
    if (configure(maxChannels) < 0)
        format_ = {};
}

// Narrows the device's parameter space step by step, then installs the result; returns 0 or a
// negative ALSA error. format_ and interleaved_ change only on full success, but sampleFormat_ is
// set early, so reopen() has to save and restore it.
int ALSACaptureStream::configure(int maxChannels)
{
    snd_pcm_t* pcm = capture_.get();
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (int error = snd_pcm_hw_params_any(pcm, hw); error < 0)
        return error;
    if (int error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED); error < 0)
        return error;
    for (snd_pcm_format_t candidate : kALSACaptureFormats) {
        if (snd_pcm_hw_params_test_format(pcm, hw, candidate) == 0) {
            sampleFormat_ = candidate;
            break;
        }
    }
    // On a reopen sampleFormat_ still holds the earlier choice, so a device that takes none of the
    // formats passes here and is refused by set_format below.
    if (sampleFormat_ == SND_PCM_FORMAT_UNKNOWN)
        return -EINVAL;
    unsigned channels = 0;
    unsigned rate = kALSACapturePreferredRate;
    snd_pcm_uframes_t period = kPeriodFrames;
    snd_pcm_uframes_t buffer = kPeriodFrames * kALSACaptureBufferPeriods;
    int error = snd_pcm_hw_params_set_format(pcm, hw, sampleFormat_);
    if (error >= 0)
        error = snd_pcm_hw_params_get_channels_max(hw, &channels);
    if (error >= 0) {
        // Some PCMs report a very large maximum, so it is cut to the caller's bound first: 10000
        // with a bound of 64 asks for 64. The "near" calls write back what the device really
        // grants, and format_ is built from those values.
        channels = std::min(channels, static_cast<unsigned>(maxChannels));
        error = snd_pcm_hw_params_set_channels_near(pcm, hw, &channels);
    }
    if (error >= 0)
        error = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
    if (error >= 0)
        error = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    if (error >= 0)
        error = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (error >= 0)
        error = snd_pcm_hw_params(pcm, hw);
    if (error < 0)
        return error;

    // Wake only once a whole period can be read.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // Starting from the current software parameters leaves all but avail_min as they were.
    error = snd_pcm_sw_params_current(pcm, sw);
    if (error >= 0)
        error = snd_pcm_sw_params_set_avail_min(pcm, sw, kPeriodFrames);
    if (error >= 0)
        error = snd_pcm_sw_params(pcm, sw);
    if (error < 0)
        return error;
    format_ = {static_cast<double>(rate), static_cast<int>(channels)};
    // One period is the most run() reads at a time, so this size bounds each read: 1024 stereo
    // frames of 16-bit samples need 4096 bytes.
    interleaved_.resize(static_cast<std::size_t>(snd_pcm_frames_to_bytes(pcm, kPeriodFrames)));
    return 0;
}

std::optional<std::string> ALSACaptureStream::start(Deliver deliver, bool monitor, Lost lost)
{
    if (!format_.usable())
        return alsaStartFailure(-EINVAL);
    // The monitor comes first, so if it cannot be opened the call fails before capture has
    // started.
    if (monitor) {
        if (auto failure = openMonitor())
            return failure;
    }
    if (int error = snd_pcm_prepare(capture_.get()); error < 0)
        return alsaStartFailure(error);
    // The start must be explicit: run() waits before its first read, so no read would set the
    // device going.
    if (int error = snd_pcm_start(capture_.get()); error < 0)
        return alsaStartFailure(error);
    // Both callbacks are in place before the thread exists, so it can use them without a lock.
    // They run on that thread.
    deliver_ = std::move(deliver);
    lost_ = std::move(lost);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    return std::nullopt;
}

std::optional<std::string> ALSACaptureStream::openMonitor()
{
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open_lconf(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK, configuration_.get());
    if (error < 0)
        return alsaStartFailure(error);
    // Ownership passes to monitor_ before setup, so the failure path below closes the PCM by
    // resetting it. A null monitor_ also tells run() not to play.
    monitor_.reset(pcm);
    // The output takes the capture format unchanged, which lets play() write the captured bytes
    // directly. The 1 allows ALSA to resample if the output runs at another rate.
    error =
        snd_pcm_set_params(pcm, sampleFormat_, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(format_.channels),
                           static_cast<unsigned>(format_.sampleRate), 1, kALSAMonitorLatencyMicroseconds);
    if (error < 0) {
        monitor_.reset();
        return alsaStartFailure(error);
    }
    return std::nullopt;
}

void ALSACaptureStream::run(std::stop_token stop)
{
    ThreadName::setCurrent("palomir capture");
    snd_pcm_t* pcm = capture_.get();
    // At 48000 Hz, 1024 frames last about 21.3 ms.
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(kPeriodFrames / format_.sampleRate * 1e9));
    while (!stop.stop_requested()) {
        // The timeout limits how long a stop request can go unseen while the device is silent.
        const int ready = snd_pcm_wait(pcm, kALSACaptureWaitMilliseconds);
        if (ready == 0)
            continue;
        // A failed wait is passed on as if the read had failed, so both take the same recovery
        // path.
        const snd_pcm_sframes_t frames = ready < 0 ? ready : snd_pcm_readi(pcm, interleaved_.data(), kPeriodFrames);
        // Nothing was ready after all; this is no fault of the device, so it does not count as
        // lost.
        if (frames == -EAGAIN)
            continue;
        // A source with nothing more to give (a device gone, a file at its end) is looked at
        // again a period later rather than spun on.
        if ((frames < 0 && !recover(static_cast<int>(frames))) || frames == 0) {
            if (frames < 0)
                reportLost(static_cast<int>(frames));
            std::this_thread::sleep_for(period);
            continue;
        }
        if (frames < 0)
            continue;
        // The exchange clears the flag as it tests it, so the return of samples is announced once,
        // before the first new buffer is delivered.
        if (std::exchange(isLost_, false) && lost_)
            lost_(std::nullopt);
        const auto count = static_cast<std::uint32_t>(frames);
        // The newest frame is taken as captured just now, so the first lies the length of the read
        // earlier: 480 frames at 48000 Hz give 10 ms.
        const std::uint64_t firstFrame =
            AudioTime::hostNow() - static_cast<std::uint64_t>(static_cast<double>(count) / format_.sampleRate * 1e9);
        if (const ConstPCMBufferRef buffer = planar(count))
            deliver_(buffer, AudioTime {firstFrame, sampleTime_, format_.sampleRate});
        // The count advances even if no buffer could be made, so the missing frames show as a gap
        // in the sample times.
        sampleTime_ += count;
        if (monitor_)
            play(count);
    }
}

bool ALSACaptureStream::recover(int error)
{
    // snd_pcm_recover only prepares the PCM again after an overrun, so it also needs a start.
    // Errors it cannot handle are returned unchanged and lead to reopen().
    if (snd_pcm_recover(capture_.get(), error, 1) >= 0 && snd_pcm_start(capture_.get()) >= 0)
        return true;
    return reopen();
}

bool ALSACaptureStream::reopen()
{
    const auto now = std::chrono::steady_clock::now();
    // nextReopen_ begins at the clock's epoch, so the first attempt is not held back. The next
    // time is set before the attempt, so failed ones are spaced out too.
    if (!reopen_ || now < nextReopen_)
        return false;
    nextReopen_ = now + kReopenInterval;
    PCMHandle fresh = reopen_();
    if (!fresh)
        return false;
    // Buffers, the sink and the monitor were set up for the format the device had.
    const Format before = format_;
    const snd_pcm_format_t sampleFormat = sampleFormat_;
    // configure() works on capture_, so the new handle goes there while `fresh` keeps the old one
    // in case it must be put back.
    std::swap(capture_, fresh);
    // The checks stop at the first failure, so a device that returns in another format, say 44100
    // Hz instead of 48000, is never started.
    const bool same = configure(maxChannels_) >= 0 && format_.sampleRate == before.sampleRate
        && format_.channels == before.channels && sampleFormat_ == sampleFormat
        && snd_pcm_prepare(capture_.get()) >= 0 && snd_pcm_start(capture_.get()) >= 0;
    // Handle, format and buffer size belong together, so all are put back; the size is computed
    // after the swap because it is read from the handle. The rejected handle closes with `fresh`.
    if (!same) {
        std::swap(capture_, fresh);
        format_ = before;
        sampleFormat_ = sampleFormat;
        interleaved_.resize(static_cast<std::size_t>(snd_pcm_frames_to_bytes(capture_.get(), kPeriodFrames)));
    }
    return same;
}

void ALSACaptureStream::reportLost(int error)
{
    // The flag is set even without a callback. During one outage later errors return here, which
    // also keeps them out of the diagnostics log.
    if (std::exchange(isLost_, true) || !lost_)
        return;
    lost_(alsaCause(error));
}

ConstPCMBufferRef ALSACaptureStream::planar(std::uint32_t frames) const
{
    const PCMBufferRef buffer = PCMBuffer::makeFloat(format_.sampleRate, format_.channels, frames);
    if (!buffer)
        return nullptr;
    buffer->setFrameLength(frames);
    const std::size_t sampleBytes = static_cast<std::size_t>(snd_pcm_format_physical_width(sampleFormat_)) / 8;
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(format_.channels);
    for (int c = 0; c < format_.channels; ++c) {
        float* to = buffer->floatChannel(c);
        // Channel c starts c samples into the frame and moves on one whole frame at a time. With
        // 16-bit stereo, channel 1 of frame 3 is at byte 2 + 4 * 3 = 14.
        const std::uint8_t* from = interleaved_.data() + sampleBytes * static_cast<std::size_t>(c);
        for (std::uint32_t i = 0; i < frames; ++i)
            to[i] = alsaCaptureSample(sampleFormat_, from + frameBytes * i);
    }
    return buffer;
}

void ALSACaptureStream::play(std::uint32_t frames)
{
    // The monitor was opened non-blocking, so this returns at once, perhaps having taken only part
    // of the period; the rest is not retried.
    snd_pcm_sframes_t written = snd_pcm_writei(monitor_.get(), interleaved_.data(), frames);
    // After an underrun the output starts again with this period; anything else is dropped.
    if (written == -EPIPE && snd_pcm_prepare(monitor_.get()) >= 0)
        snd_pcm_writei(monitor_.get(), interleaved_.data(), frames);
}

} // namespace palomir
