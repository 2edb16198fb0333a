#pragma once

#include <cstdint>
#include <memory>

namespace palomir {

class NDILibrary;
class PixelBuffer;

// Offers pictures and sound as an NDI source. Frames go out as fast as the caller sends them (the
// runtime does not pace them) and every call blocks for the runtime's send.
class NDISender {
public:
    // None for an empty name, an absent runtime or a refused sender.
    static std::unique_ptr<NDISender> make(NDILibrary& library, const char* name);
    ~NDISender();
    NDISender(const NDISender&) = delete;
    NDISender& operator=(const NDISender&) = delete;

    // Announced as 30 frames per second whatever the caller's real rate.
    void sendVideo(const PixelBuffer& buffer);
    // Planar samples, one plane of `samples` floats per channel.
    void sendAudio(const float* planar, std::int32_t sampleRate, std::int32_t channels,
                   std::int32_t samples);
    // Receivers connected now, without waiting.
    std::int32_t connections() const;

private:
    NDISender(NDILibrary& library, void* instance) : library_(library), instance_(instance) {}

    NDILibrary& library_;
    void* instance_;
};

} // namespace palomir
