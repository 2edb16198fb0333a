#pragma once

#include <cstdint>
#include <vector>

namespace palomir {

// The chroma key's 32³ colour-cube table and its lookup. Each entry is a premultiplied RGBA colour
// in floats: the grid colour times the key's alpha there, blue outermost and red varying fastest.
// A picture is keyed by unpremultiplying each pixel, looking its colour up trilinearly and
// multiplying the result by the pixel's own alpha.
class ColourCube {
public:
    static constexpr int kDimension = 32;
    static constexpr std::size_t kFloats = std::size_t{kDimension} * kDimension * kDimension * 4;
    // A smoothing at or below this is a hard edge, one this wide.
    static constexpr double kHardEdge = 0.0001;

    // The key colour in the unit RGB cube, the distance below which a colour is transparent and the
    // width of the soft edge above it.
    struct Key {
        double red = 0;
        double green = 0;
        double blue = 0;
        double threshold = 0;
        double smoothing = 0;
    };

    // The alpha the key gives a colour: 0 below the threshold, rising linearly to 1 over the soft edge.
    static double alpha(const Key& key, double red, double green, double blue);

    explicit ColourCube(const Key& key);

    // kFloats floats, (r, g, b, a) an entry.
    const float* table() const { return reinterpret_cast<const float*>(table_.data()); }

    // Keys `pixels` premultiplied BGRA pixels from `in` into `out` (which may be `in`).
    void apply(std::uint8_t* out, const std::uint8_t* in, std::uint32_t pixels) const;

private:
    using Entry = float __attribute__((vector_size(16)));
    std::vector<Entry> table_;
};

} // namespace palomir
