#pragma once

#include "NDI/NDIRuntime.h"
#include "NDI/NDIVideoCopy.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace palomir {

class NDILibrary;

// Receives one NDI source. One thread drives copyFrame in a loop; the waiting audio block may be
// fetched from another thread.
class NDIReceiver {
public:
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

    NDILibrary& library_;
    void* instance_;
    NDIVideoCopy video_; // used by the thread that drives copyFrame alone
    mutable std::mutex mutex_;
    std::vector<float> audio_;
    std::int32_t audioSampleRate_ = 0;
    std::int32_t audioChannels_ = 0;
    std::int32_t audioFrames_ = 0;
    bool audioPending_ = false;
};

} // namespace palomir
