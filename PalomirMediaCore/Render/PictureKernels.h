#pragma once

#include <cstdint>

namespace palomir {

// The compositing arithmetic on rows of premultiplied BGRA, one byte a channel, computed on the
// stored 8-bit values (no linearisation). Each function takes `pixels` pixels; source and
// destination may be the same row only where said. Loops are written so the compiler vectorises
// them. Fade to black is a dissolve to opaque black: colour × (1 − f), alpha × (1 − f) + f.
struct PictureKernels {
    // Every pixel = (b, g, r, a).
    static void fill(std::uint8_t* row, std::uint32_t pixels, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                     std::uint8_t a);
    // out = from + (to − from) × position per channel, rounded; `out` may be `from` or `to`.
    static void dissolve(std::uint8_t* out, const std::uint8_t* from, const std::uint8_t* to, std::uint32_t pixels,
                         double position);
    // Source-over of `top` scaled by `opacity` (all four channels, the premultiplied form of scaling
    // alpha): out = top × opacity + out × (1 − alpha(top) × opacity). The opacity is taken in 256ths.
    static void sourceOver(std::uint8_t* out, const std::uint8_t* top, std::uint32_t pixels, double opacity);
    // Straight alpha to premultiplied, in place, rounded.
    static void premultiply(std::uint8_t* row, std::uint32_t pixels);
    // A '2vuy' row (Cb Y'0 Cr Y'1, video range) as opaque BGRA: ITU-R BT.601, as libswscale converts
    // by default, so a picture keeps its colours through the programme's BGRA and back to the
    // encoders' YUV. Each pair shares its chroma; an odd last pixel reads its whole pair. Within one
    // step of the exact conversion.
    static void fromUYVY(std::uint8_t* out, const std::uint8_t* uyvy, std::uint32_t pixels);
};

} // namespace palomir
