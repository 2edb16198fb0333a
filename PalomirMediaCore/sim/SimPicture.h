#pragma once

#include <cstdint>
#include <vector>

namespace palomir::sim {

// The moving test picture: a grey ramp with a bright bar that moves one step per frame and the
// frame number burnt in at the top left, in 8-bit 4:2:2 ('2vuy').
class SimPicture {
public:
    // A digit is a 3 × 5 glyph (one row per three bits, most significant bit leftmost) in a cell
    // of 4 × 6 blocks whose last column and row stay dark; each block is kDigitScale pixels on a
    // side, and the first cell starts one block in from the top left.
    static constexpr int kDigitScale = 6;
    static constexpr int kCellColumns = 4;
    static constexpr int kCellRows = 6;
    static constexpr std::uint8_t kGlyphs[10][5] = {
        {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
        {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    };

    // Paints frame `number` into `pixels` (rowBytes × height, resized as needed).
    static void paint(std::vector<std::uint8_t>& pixels, std::int64_t width, std::int64_t height,
                      std::int64_t rowBytes, std::int64_t number);

private:
    static void paintDigits(std::uint8_t* pixels, std::int64_t width, std::int64_t height, std::int64_t rowBytes,
                            std::int64_t number);
};

} // namespace palomir::sim
