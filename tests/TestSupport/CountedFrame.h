#pragma once

#include <cstddef>
#include <cstdint>

namespace palomir::test {

// The frame number make_clips.sh burnt into a BGRA picture of counted.mov: six squares, bit k
// white at x = 8 + 40k, y = 8, 32 pixels a side. Each square's centre is read, so the coding's
// softening of the edges does not matter.
inline int countedFrameNumber(const std::uint8_t* pixels, std::size_t bytesPerRow)
{
    int number = 0;
    for (int bit = 0; bit < 6; ++bit) {
        const std::uint8_t* centre = pixels + 24 * bytesPerRow + static_cast<std::size_t>(8 + 40 * bit + 16) * 4;
        if (centre[1] > 128) // green follows luma closely in BGRA
            number |= 1 << bit;
    }
    return number;
}

} // namespace palomir::test
