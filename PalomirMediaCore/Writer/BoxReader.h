#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace palomir {

// Big-endian reading over the bytes of QuickTime boxes someone else owns. A read past the end gives
// 0 and marks the reader as overrun, so a parser checks once, after reading a whole box.
class BoxReader {
public:
    struct Box {
        std::uint32_t type = 0;
        std::span<const std::uint8_t> body; // without its size and type
    };

    explicit BoxReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    static constexpr std::uint32_t fourCC(const char (&code)[5])
    {
        return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16
               | std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
    }

    std::uint8_t u8() { return std::uint8_t(read(1)); }
    std::uint16_t u16() { return std::uint16_t(read(2)); }
    std::uint32_t u32() { return std::uint32_t(read(4)); }
    std::uint64_t u64() { return read(8); }
    void skip(std::size_t count);
    std::span<const std::uint8_t> take(std::size_t count);

    // The next child box, or absent at the end; a box that runs past the end overruns the reader.
    std::optional<Box> nextBox();
    // The first child box of this type among the rest.
    static std::optional<Box> find(std::span<const std::uint8_t> bytes, std::uint32_t type);

    bool overrun() const { return overrun_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    std::uint64_t read(std::size_t count);

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool overrun_ = false;
};

} // namespace palomir
