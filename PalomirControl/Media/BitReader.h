#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace palomir {

// Most-significant-bit-first reading over bytes someone else owns. Every read that would run past
// the end gives absent and leaves the reader where it was.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next `bits` bits (at most 64) as an unsigned number; fewer than 1 bit reads as 0.
    std::optional<std::uint64_t> read(int bits);
    bool skip(std::size_t bits);

    // Exp-Golomb codes of the video parameter sets; codes longer than 32 bits give absent.
    std::optional<std::uint32_t> readUE();
    std::optional<std::int32_t> readSE();

    std::size_t bitsLeft() const { return bytes_.size() * 8 - position_; }
    // The first whole byte not yet touched by a read.
    std::size_t nextByteIndex() const { return (position_ + 7) / 8; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0; // in bits
};

} // namespace palomir
