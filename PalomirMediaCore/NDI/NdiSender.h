#pragma once

#include <cstdint>
#include <memory>

namespace palomir {

class NdiLibrary;
class PixelBuffer;

// Offers pictures and sound as an NDI source. Frames go out as fast as the caller sends them (the
// runtime does not pace them) and every call blocks for the runtime's send.
class NdiSender {
public:
    // None for an empty name, an absent runtime or a refused sender.
    static std::unique_ptr<NdiSender> make(NdiLibrary& library, const char* name);
    ~NdiSender();
    NdiSender(const NdiSender&) = delete;
    NdiSender& operator=(const NdiSender&) = delete;

    // Announced as 30 frames per second whatever the caller's real rate.
    void sendVideo(const PixelBuffer& buffer);
    // Planar samples, one plane of `samples` floats per channel.
    void sendAudio(const float* planar, std::int32_t sampleRate, std::int32_t channels,
                   std::int32_t samples);
    // Receivers connected now, without waiting.
    std::int32_t connections() const;

private:
    NdiSender(NdiLibrary& library, void* instance) : library_(library), instance_(instance) {}

    NdiLibrary& library_;
    void* instance_;
};

} // namespace palomir
