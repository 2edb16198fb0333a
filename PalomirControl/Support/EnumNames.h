#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace palomir {

// Raw-value lookups for enumerations whose cases are 0…N-1 and whose raw values are their case
// names, kept in declaration order in one table per enumeration.
template <class Enum, std::size_t N>
constexpr std::string_view enumName(const std::array<std::string_view, N>& names, Enum value)
{
    return names[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match; any other text gives no value.
template <class Enum, std::size_t N>
constexpr std::optional<Enum> enumNamed(const std::array<std::string_view, N>& names, std::string_view raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == raw)
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

} // namespace palomir
