#pragma once

#include <cstdint>
#include <vector>

namespace palomir::sim {

// The moving test picture: a grey ramp with a bright bar that moves one step per frame and the
// frame number burnt in at the top left, in 8-bit 4:2:2 ('2vuy').
//
// A device holds one and brings it from frame to frame by repainting only what moved: the bar's
// old and new columns and the number. A whole 1080p picture is 4 MB of writes, as much as the
// channel's own copy of the frame, and under a sanitizer or on a loaded machine repainting it
// every frame made the frame thread late enough to skip frames a real card would have delivered.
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

    // Paints frame `number` whole into `pixels` (rowBytes × height, resized as needed).
    static void paint(std::vector<std::uint8_t>& pixels, std::int64_t width, std::int64_t height,
                      std::int64_t rowBytes, std::int64_t number);

    // The held picture brought to frame `number`: the same bytes paint() gives, repainting only
    // what differs from the frame held (the whole picture when its size changed).
    const std::uint8_t* update(std::int64_t width, std::int64_t height, std::int64_t rowBytes, std::int64_t number);

private:
    // Bytes [first, end) of a row that frame `number`'s bar covers.
    struct Span {
        std::int64_t first = 0;
        std::int64_t end = 0;
    };

    static Span barSpan(std::int64_t width, std::int64_t number);
    // Paints the pixel pairs of row 0 within `span` as frame `number` has them.
    static void paintRow(std::uint8_t* row, std::int64_t width, std::int64_t number, Span span);
    // The bytes of a row the number's cells cover.
    static Span digitSpan(std::int64_t width, std::int64_t number);
    static void paintDigits(std::uint8_t* pixels, std::int64_t width, std::int64_t height, std::int64_t rowBytes,
                            std::int64_t number);
    // Copies `span` of row 0 into rows [first, end).
    void copyRowZero(Span span, std::int64_t first, std::int64_t end);

    std::vector<std::uint8_t> pixels_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::int64_t rowBytes_ = 0;
    std::int64_t number_ = 0;
};

} // namespace palomir::sim
