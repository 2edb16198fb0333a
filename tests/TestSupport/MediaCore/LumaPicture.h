#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace palomir {
class PixelBuffer;
}

namespace palomir::test {

// The brightness of a picture, one byte a pixel, whatever delivered it: a media core buffer (UYVY
// as capture cards deliver it, or BGRA), BGRA rows such as a grabbed widget's, or grey frames
// decoded by ffmpeg. Large pictures may be read every `step`-th pixel: enough for levels and for
// the simulator's burnt-in number, whose blocks are six pixels on a side.
class LumaPicture {
public:
    LumaPicture() = default;
    LumaPicture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> luma);

    static LumaPicture of(const PixelBuffer& picture, std::uint32_t step = 1);
    static LumaPicture ofBGRA(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                              std::size_t bytesPerRow, std::uint32_t step = 1);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool empty() const { return luma_.empty(); }
    std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return luma_[std::size_t(y) * width_ + x]; }

    double mean() const;
    // The standard deviation: a flat picture (black, or one colour) has next to none.
    double spread() const;
    // The part from row `top` down to the bottom (clamped to the picture).
    LumaPicture below(std::uint32_t top) const;
    // The mean of each cell of a grid of `columns` × `rows` over the whole picture, row by row.
    std::vector<double> cells(std::uint32_t columns, std::uint32_t rows) const;

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> luma_;
};

} // namespace palomir::test
