#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace palomir {

// Big-endian writing of QuickTime boxes into a growing buffer. `begin` opens a box and `end` fills in
// the size of the innermost open one, so nested boxes are written front to back in one pass.
class BoxWriter {
public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) { put(value, 2); }
    void u32(std::uint32_t value) { put(value, 4); }
    void u64(std::uint64_t value) { put(value, 8); }
    void bytes(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

    void begin(std::uint32_t type);
    // A full box: version and 24 bits of flags follow the type.
    void beginFull(std::uint32_t type, std::uint8_t version, std::uint32_t flags);
    void end();
    // A whole box with this body.
    void box(std::uint32_t type, std::span<const std::uint8_t> body);

    std::size_t size() const { return bytes_.size(); }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void put(std::uint64_t value, int count);

    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> open_; // where each open box starts
};

} // namespace palomir
