/*
 * Reads bits through one position that the methods share. read checks the bounds and moves the
 * position; readUE builds on it and restores the starting position when a code fails part-way, and
 * readSE maps readUE's result to a signed number.
 */
#include "Media/BitReader.h"

namespace palomir {

namespace {
constexpr int kMaxReadBits = 64;
constexpr int kMaxExpGolombZeros = 31;
} // namespace

std::optional<std::uint64_t> BitReader::read(int bits)
{
    if (bits < 1)
        return 0;
    if (bits > kMaxReadBits || static_cast<std::size_t>(bits) > bitsLeft())
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < bits; ++i) {
        const std::uint8_t byte = bytes_[position_ / 8];
        // At position 10 this takes byte 1 and shifts it by 7 - 2 = 5.
        value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1u);
        ++position_;
    }
    return value;
}

bool BitReader::skip(std::size_t bits)
{
    if (bits > bitsLeft())
        return false;
    position_ += bits;
    return true;
}

std::optional<std::uint32_t> BitReader::readUE()
{
    const auto start = position_;
    int zeros = 0;
    for (;;) {
        const auto bit = read(1);
        if (!bit || zeros > kMaxExpGolombZeros) {
            position_ = start;
            return std::nullopt;
        }
        if (*bit == 1)
            break;
        ++zeros;
    }
    const auto suffix = read(zeros);
    if (!suffix) {
        position_ = start;
        return std::nullopt;
    }
    // Bits 00101 are two zeros, the 1 and the suffix 01, so the value is 4 - 1 + 1 = 4.
    const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + *suffix;
    if (value > UINT32_MAX) {
        position_ = start;
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> BitReader::readSE()
{
    const auto code = readUE();
    if (!code)
        return std::nullopt;
    // Odd codes are positive, even ones negative or zero: 3 gives 2, 4 gives -2. Widened so that
    // adding 1 cannot wrap.
    const std::int64_t magnitude = (static_cast<std::int64_t>(*code) + 1) / 2;
    return static_cast<std::int32_t>(*code % 2 == 1 ? magnitude : -magnitude);
}

} // namespace palomir
