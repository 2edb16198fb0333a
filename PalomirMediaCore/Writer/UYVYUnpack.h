#pragma once

#include <cstddef>
#include <cstdint>

namespace palomir {

// The one picture conversion every ProRes 422 take makes, done directly: '2vuy' (8-bit 4:2:2,
// Cb Y Cr Y) into planar 4:2:2 at 10 bits, each sample moved up two bits. It gives exactly what
// libswscale gives for this pair at the same size, at a fraction of its general scaler's cost.
class UYVYUnpack {
public:
    struct Planes {
        std::uint16_t* luma;
        std::size_t lumaStride; // in bytes, as FFmpeg's line sizes
        std::uint16_t* blue;
        std::size_t blueStride;
        std::uint16_t* red;
        std::size_t redStride;
    };

    // `width` is even: a '2vuy' row holds whole pixel pairs.
    static void toPlanar10(const std::uint8_t* source, std::size_t sourceStride, std::uint32_t width,
                           std::uint32_t height, const Planes& planes);
};

} // namespace palomir
