/*
 * Receives from one NDI source: each capture yields a video picture, stores a block of sound or
 * times out. Pictures are returned to the caller directly, while sound is kept as interleaved
 * floats until it is fetched. Only the latest block is held, so a new one replaces a block nobody
 * fetched. The mutex guards the stored sound, which may therefore be read from another thread than
 * the one capturing.
 */
#include "NDI/NDIReceiver.h"

#include "NDI/NDILibrary.h"

#include <algorithm>

namespace palomir {

namespace {

constexpr std::int32_t kColourFormatBGRXBGRA = 0;
constexpr std::int32_t kBandwidthHighest = 100;
constexpr const char* kReceiverName = "Palomir";

} // namespace

std::unique_ptr<NDIReceiver> NDIReceiver::make(NDILibrary& library, const char* name, const char* url)
{
    if (!name || !*name)
        return nullptr;
    const auto* f = library.functions();
    if (!f)
        return nullptr;
    const ndi::ReceiverSettings settings {{name, url}, kColourFormatBGRXBGRA, kBandwidthHighest, false,
                                          kReceiverName};
    void* instance = f->recvCreate(&settings);
    if (!instance)
        return nullptr;
    return std::unique_ptr<NDIReceiver>(new NDIReceiver(library, instance));
}

NDIReceiver::~NDIReceiver()
{
    // The instance was made through this table, so the library is loaded and the table is there.
    library_.functions()->recvDestroy(instance_);
}

PixelBufferRef NDIReceiver::copyFrame(std::uint32_t timeoutMilliseconds)
{
    const auto* f = library_.functions();
    ndi::VideoFrame video {};
    ndi::AudioFrame audio {};
    switch (f->recvCapture(instance_, &video, &audio, nullptr, timeoutMilliseconds)) {
    case ndi::kFrameAudio:
        // Copied before the free call, which gives the samples back to the runtime. The null
        // answer means only that no picture came this time.
        keepAudio(audio);
        f->recvFreeAudio(instance_, &audio);
        return nullptr;
    case ndi::kFrameVideo: {
        PixelBufferRef buffer = video_.copy(video);
        f->recvFreeVideo(instance_, &video);
        return buffer;
    }
    default:
        return nullptr;
    }
}

void NDIReceiver::keepAudio(const ndi::AudioFrame& frame)
{
    // An empty block is ignored and leaves the stored one as it was.
    if (!frame.data || frame.channels < 1 || frame.samples < 1)
        return;
    const std::size_t channels = std::size_t(frame.channels);
    const std::size_t samples = std::size_t(frame.samples);
    // Planes start a whole number of floats apart.
    const std::size_t planeStride = std::size_t(std::max(frame.channelStride, 0)) / sizeof(float);
    std::lock_guard guard(mutex_);
    // Turns separate channel planes into interleaved samples: with 2 channels, sample 3 of channel
    // 1 lands at 3 * 2 + 1 = 7.
    audio_.resize(channels * samples);
    for (std::size_t c = 0; c < channels; ++c) {
        const float* plane = frame.data + c * planeStride;
        for (std::size_t s = 0; s < samples; ++s)
            audio_[s * channels + c] = plane[s];
    }
    audioSampleRate_ = frame.sampleRate;
    audioChannels_ = frame.channels;
    audioFrames_ = frame.samples;
    audioPending_ = true;
}

bool NDIReceiver::hasAudio() const
{
    std::lock_guard guard(mutex_);
    return audioPending_;
}

std::int32_t NDIReceiver::audioSampleRate() const
{
    std::lock_guard guard(mutex_);
    return audioSampleRate_;
}

std::int32_t NDIReceiver::audioChannels() const
{
    std::lock_guard guard(mutex_);
    return audioChannels_;
}

std::int32_t NDIReceiver::audioFrameCount() const
{
    std::lock_guard guard(mutex_);
    return audioFrames_;
}

bool NDIReceiver::copyAudio(float* destination, std::size_t capacity)
{
    if (!destination)
        return false;
    std::lock_guard guard(mutex_);
    // The capacity counts floats, not frames. It is checked under the lock because a larger block
    // may have arrived since the caller asked for the sizes; when it is too small, the block stays
    // pending for another try.
    if (!audioPending_ || capacity < audio_.size())
        return false;
    std::copy(audio_.begin(), audio_.end(), destination);
    // Only the flag is cleared, so the rate, channel and frame counts go on describing the block
    // just fetched.
    audioPending_ = false;
    return true;
}

} // namespace palomir
