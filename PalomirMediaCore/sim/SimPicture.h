#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace palomir::sim {

// The moving test picture: a grey ramp with a bright bar that moves one step per frame and the
// frame number burnt in at the top left, in 8-bit 4:2:2 ('2vuy').
class SimPicture {
public:
    static constexpr int kDigitScale = 6;

    // Paints frame `number` into `pixels` (rowBytes × height, resized as needed).
    static void paint(std::vector<std::uint8_t>& pixels, std::int64_t width, std::int64_t height,
                      std::int64_t rowBytes, std::int64_t number);
    // The frame number burnt into a decoded picture's luma (one byte a pixel, `rowBytes` apart,
    // from the top left); none when no digit is found there. Each glyph cell is read at its centre,
    // so a coding's softened edges do not matter.
    static std::optional<std::int64_t> readNumber(const std::uint8_t* luma, std::int64_t width, std::int64_t height,
                                                  std::int64_t rowBytes);

private:
    static void paintDigits(std::uint8_t* pixels, std::int64_t width, std::int64_t height, std::int64_t rowBytes,
                            std::int64_t number);
};

} // namespace palomir::sim
