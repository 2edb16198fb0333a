#pragma once

#include <cstdint>
#include <optional>

namespace palomir::test {

class LumaPicture;

// The frame number the capture-card simulator burns in at the top left of its pictures, read back
// from a picture of its input however it travelled: as captured, composited, encoded and decoded,
// or scaled, as long as the picture spans the input's width.
class SimFrameNumber {
public:
    static constexpr std::uint32_t kInputWidth = 1920; // the simulator's 1080-line modes

    // None when the picture carries no readable number (another source, black, a mix).
    static std::optional<std::int64_t> read(const LumaPicture& picture, std::uint32_t inputWidth = kInputWidth);
};

} // namespace palomir::test
