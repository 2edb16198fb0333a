#pragma once

#include "Audio/PCMBuffer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace palomir {

// One block of a capture device's sound as the device delivered it: its format description and
// its bytes, one buffer when interleaved or one per channel when planar. Kept raw because the
// devices' formats (24-bit packed among them) are more than a PCMBuffer holds, and the meter's
// rules depend on the format as described, not as converted.
class CaptureAudioSample {
public:
    struct Format {
        double sampleRate = 0;
        bool isFloat = false; // the floating-point flag of the description
        std::uint32_t bitsPerChannel = 0;
        std::uint32_t channels = 0;
        bool interleaved = true;
    };

    struct Buffer {
        std::uint32_t channels = 0;
        std::vector<std::uint8_t> bytes;
    };

    std::optional<Format> format; // none: the sample came without a usable description
    std::uint32_t frameCount = 0;
    std::vector<Buffer> buffers;

    // Peak absolute sample per channel, the buffers' lists joined in buffer order. A buffer with
    // data gives one entry per channel (one when it reports none); floats are read as 32-bit
    // floats, 16-bit integers scaled by 1/32767 for both signs; any other format gives nothing.
    std::vector<float> peaks() const;

    // The frames copied into a PCMBuffer of the described format (24-bit integers widened to
    // 32-bit), or none: no frames, a format a PCMBuffer cannot take, or buffers that do not hold
    // every frame in the described layout.
    PCMBufferRef pcmBuffer() const;
};

} // namespace palomir
