#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace palomir {

// One input device opened for capture. Once started it delivers planar float buffers of (about)
// kPeriodFrames at the device's own rate and channel count, on a thread of its own, and may play
// what it captures on the computer's output. Destroying it stops both and joins the thread.
class AudioInputStream {
public:
    static constexpr std::uint32_t kPeriodFrames = 1024;

    struct Format {
        double sampleRate = 0;
        int channels = 0;

        bool usable() const { return sampleRate > 0 && channels > 0; }
        // For trace lines, e.g. "2 ch, 48000 Hz, Float32, deinterleaved".
        std::string description() const;
    };

    using Deliver = std::function<void(const ConstPCMBufferRef&, const AudioTime&)>;
    // On the capture thread: the device stopped delivering, with the platform's reason, while it
    // is tried again; none once it delivers again.
    using Lost = std::function<void(const std::optional<std::string>& reason)>;

    virtual ~AudioInputStream() = default;

    // The format buffers will have; a sample rate or channel count of 0 when the device offers none.
    virtual Format format() const = 0;
    // Starts capture (and, with `monitor`, playback of the input); nothing, or the failure's sentence.
    virtual std::optional<std::string> start(Deliver deliver, bool monitor, Lost lost) = 0;
};

} // namespace palomir
