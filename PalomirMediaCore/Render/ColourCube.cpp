/*
 * Removes a key colour from pictures through a precomputed table. The constructor evaluates
 * alpha() at each grid point and stores premultiplied colours; apply() then blends the eight
 * entries around each pixel's colour, so no distance is computed per pixel. The table isn't
 * changed after construction, and apply() keeps its running state in locals.
 */
#include "Render/ColourCube.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace palomir {

namespace {

constexpr int kColourCubeLast = ColourCube::kDimension - 1;

// 31 / alpha for each alpha: the step from a premultiplied channel straight to a grid position.
const std::array<float, 256>& colourCubeGridScale()
{
    static const std::array<float, 256> scale = [] {
        std::array<float, 256> values{};
        // Entry 0 stays zero, avoiding a division by zero; apply() handles transparent pixels
        // before using the scale.
        for (int a = 1; a < 256; ++a)
            values[a] = static_cast<float>(kColourCubeLast) / static_cast<float>(a);
        return values;
    }();
    return scale;
}

} // namespace

double ColourCube::alpha(const Key& key, double red, double green, double blue)
{
    double distance = std::sqrt((red - key.red) * (red - key.red) + (green - key.green) * (green - key.green)
                                + (blue - key.blue) * (blue - key.blue));
    if (distance < key.threshold)
        return 0;
    // The minimum width keeps the division below defined when smoothing is zero. With threshold
    // 0.4 and smoothing 0.1, a distance of 0.45 gives alpha 0.5.
    double edge = key.smoothing <= kHardEdge ? kHardEdge : key.smoothing;
    return distance < key.threshold + edge ? (distance - key.threshold) / edge : 1;
}

ColourCube::ColourCube(const Key& key) : table_(std::size_t{kDimension} * kDimension * kDimension)
{
    std::size_t entry = 0;
    for (int i = 0; i < kDimension; ++i) {
        for (int j = 0; j < kDimension; ++j) {
            for (int k = 0; k < kDimension; ++k) {
                double r = double(k) / kColourCubeLast;
                double g = double(j) / kColourCubeLast;
                double b = double(i) / kColourCubeLast;
                double a = alpha(key, r, g, b);
                // Premultiplying before interpolation keeps fully transparent corners from tinting
                // the blend with the key colour.
                table_[entry++] = Entry{float(r * a), float(g * a), float(b * a), float(a)};
            }
        }
    }
}

void ColourCube::apply(std::uint8_t* out, const std::uint8_t* in, std::uint32_t pixels) const
{
    const auto& gridScale = colourCubeGridScale();
    const Entry* cube = table_.data();
    constexpr std::size_t rowStep = kDimension;
    constexpr std::size_t planeStep = std::size_t{kDimension} * kDimension;
    // Stills hold long runs of one colour (a green screen, a flat band): a pixel equal to the one
    // before it takes the same result.
    std::uint32_t lastIn = 0;
    std::uint32_t lastOut = 0;
    for (std::uint32_t p = 0; p < pixels; ++p) {
        const std::uint8_t* s = in + 4 * p;
        std::uint8_t* d = out + 4 * p;
        std::uint32_t pixel;
        std::memcpy(&pixel, s, 4);
        const unsigned a = s[3];
        // Transparent pixels leave lastIn and lastOut alone, so the remembered pair still matches
        // after a gap.
        if (a == 0 || (p > 0 && pixel == lastIn)) {
            std::uint32_t result = a == 0 ? 0 : lastOut;
            std::memcpy(d, &result, 4);
            continue;
        }
        lastIn = pixel;
        // Grid position of the straight colour; a premultiplied channel above its alpha is clamped.
        float position[3];
        int cell[3];
        for (int c = 0; c < 3; ++c) {
            // Index 2 - c reads BGRA bytes as red, green, blue. Red 64 at alpha 128 gives 64 × 31
            // / 128 = 15.5: cell 15, fraction 0.5.
            position[c] = std::min(s[2 - c] * gridScale[a], float(kColourCubeLast));
            // Capping the cell at 30 keeps its upper neighbour inside the table; position 31
            // becomes cell 30 with fraction 1.
            cell[c] = std::min(int(position[c]), kColourCubeLast - 1);
            position[c] -= float(cell[c]);
        }
        const Entry* corner = cube + cell[2] * planeStep + cell[1] * rowStep + cell[0];
        const float fr = position[0], fg = position[1], fb = position[2];
        Entry lowG = corner[0] + (corner[1] - corner[0]) * fr;
        Entry highG = corner[rowStep] + (corner[rowStep + 1] - corner[rowStep]) * fr;
        Entry low = lowG + (highG - lowG) * fg;
        const Entry* upper = corner + planeStep;
        lowG = upper[0] + (upper[1] - upper[0]) * fr;
        highG = upper[rowStep] + (upper[rowStep + 1] - upper[rowStep]) * fr;
        Entry high = lowG + (highG - lowG) * fg;
        // Table values are in 0 to 1, so the pixel's alpha brings them to byte range and scales
        // coverage too. The 0.5 makes the truncating casts round: a keyed alpha of 0.25 at pixel
        // alpha 202 gives 51, from 50.5 + 0.5.
        Entry keyed = (low + (high - low) * fb) * float(a) + 0.5f;
        // Entries are RGBA and the output BGRA, so lanes 2 and 0 swap places.
        d[0] = static_cast<std::uint8_t>(std::min(keyed[2], 255.0f));
        d[1] = static_cast<std::uint8_t>(std::min(keyed[1], 255.0f));
        d[2] = static_cast<std::uint8_t>(std::min(keyed[0], 255.0f));
        d[3] = static_cast<std::uint8_t>(std::min(keyed[3], 255.0f));
        std::memcpy(&lastOut, d, 4);
    }
}

} // namespace palomir
