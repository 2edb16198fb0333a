#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace palomir {

// One resolved socket address as the resolver reported it: family, socket type, protocol and the
// raw sockaddr bytes (exactly as many as the resolver gave).
struct PalomirSocketAddress {
    std::int32_t family = 0;
    std::int32_t type = 0;
    std::int32_t proto = 0;
    std::vector<std::uint8_t> bytes;

    bool operator==(const PalomirSocketAddress&) const = default;
};

} // namespace palomir

template <>
struct std::hash<palomir::PalomirSocketAddress> {
    std::size_t operator()(const palomir::PalomirSocketAddress& address) const noexcept;
};
