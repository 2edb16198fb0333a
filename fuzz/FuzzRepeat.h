#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace palomir::fuzz {

// Fills `into` with `bytes` over and over, starting `shift` bytes into them, so a short input fills
// a buffer of any size. Copied in runs: a byte at a time, a large buffer costs more than the code
// under test.
inline void repeatInto(std::span<std::uint8_t> into, std::span<const std::uint8_t> bytes, std::size_t shift)
{
    if (bytes.empty())
        return;
    shift %= bytes.size();
    for (std::size_t at = 0; at < into.size();) {
        const std::size_t run = std::min(into.size() - at, bytes.size() - shift);
        std::memcpy(into.data() + at, bytes.data() + shift, run);
        at += run;
        shift = 0;
    }
}

} // namespace palomir::fuzz
