#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace palomir {
class PixelBuffer;
}

namespace palomir::test {

// The brightness of a picture, one byte a pixel, whatever delivered it: a media core buffer (UYVY
// as capture cards deliver it, or BGRA) or grey frames decoded by ffmpeg. Large pictures may be
// read every `step`-th pixel: enough for levels and for the simulator's burnt-in number, whose
// blocks are six pixels on a side.
class LumaPicture {
public:
    LumaPicture() = default;
    LumaPicture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> luma);

    static LumaPicture of(const PixelBuffer& picture, std::uint32_t step = 1);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool empty() const { return luma_.empty(); }
    std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return luma_[std::size_t(y) * width_ + x]; }

    // The standard deviation: a flat picture (black, or one colour) has next to none.
    double spread() const;

private:
    static LumaPicture ofBGRA(const PixelBuffer& picture, std::uint32_t step);
    double mean() const;

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> luma_;
};

} // namespace palomir::test
