#include "Writer/BoxWriter.h"

namespace palomir {

void BoxWriter::put(std::uint64_t value, int count)
{
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8)
        bytes_.push_back(std::uint8_t(value >> shift));
}

void BoxWriter::begin(std::uint32_t type)
{
    open_.push_back(bytes_.size());
    u32(0); // the size, filled in by end
    u32(type);
}

void BoxWriter::beginFull(std::uint32_t type, std::uint8_t version, std::uint32_t flags)
{
    begin(type);
    u32(std::uint32_t(version) << 24 | (flags & 0xFFFFFF));
}

void BoxWriter::end()
{
    std::size_t start = open_.back();
    open_.pop_back();
    // A movie header of more than 4 GiB would need the large form; ours stay far below it.
    auto size = std::uint32_t(bytes_.size() - start);
    for (int i = 0; i < 4; ++i)
        bytes_[start + std::size_t(i)] = std::uint8_t(size >> (24 - 8 * i));
}

void BoxWriter::box(std::uint32_t type, std::span<const std::uint8_t> body)
{
    begin(type);
    bytes(body);
    end();
}

} // namespace palomir
