#pragma once

#include "NDI/NDIRuntime.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace palomir {

class NDILibrary;
class PixelBufferPool;

// Receives one NDI source. One thread drives copyFrame in a loop; the waiting audio block may be
// fetched from another thread.
class NDIReceiver {
public:
    // A remote source chooses its picture size; anything larger is refused rather than allocated.
    static constexpr std::int32_t kMaxSide = 8192;
    static constexpr std::uint32_t kPoolIdleBuffers = 3;

    // None for an empty name, an absent runtime or a refused receiver.
    static std::unique_ptr<NDIReceiver> make(NDILibrary& library, const char* name, const char* url);
    ~NDIReceiver();
    NDIReceiver(const NDIReceiver&) = delete;
    NDIReceiver& operator=(const NDIReceiver&) = delete;

    // Waits up to the timeout for one frame. A picture comes back as a BGRA buffer; an audio block
    // is kept (interleaved) as the waiting block, replacing an uncopied one, and gives none.
    PixelBufferRef copyFrame(std::uint32_t timeoutMilliseconds);

    bool hasAudio() const;
    std::int32_t audioSampleRate() const;
    std::int32_t audioChannels() const;
    std::int32_t audioFrameCount() const;
    // Copies the waiting block when it fits in `capacity` floats and clears it; otherwise it stays.
    bool copyAudio(float* destination, std::size_t capacity);

private:
    NDIReceiver(NDILibrary& library, void* instance) : library_(library), instance_(instance) {}
    void keepAudio(const ndi::AudioFrame& frame);
    PixelBufferRef copyVideo(const ndi::VideoFrame& frame);

    NDILibrary& library_;
    void* instance_;
    mutable std::mutex mutex_;
    std::shared_ptr<PixelBufferPool> pool_;
    std::int32_t poolWidth_ = 0;
    std::int32_t poolHeight_ = 0;
    std::vector<float> audio_;
    std::int32_t audioSampleRate_ = 0;
    std::int32_t audioChannels_ = 0;
    std::int32_t audioFrames_ = 0;
    bool audioPending_ = false;
};

} // namespace palomir
