#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// One active IPv4 interface of this computer.
struct PalomirNetworkInterface {
    std::string name;
    std::string address;
    std::optional<std::string> netmask;
    // Six upper-case hexadecimal byte pairs joined by "-", e.g. 00-1A-2B-3C-4D-5E.
    std::optional<std::string> hardwareAddress;

    // "a.b.c" of the address when it splits into exactly four non-empty parts at "." (empty parts
    // are skipped), else absent.
    std::optional<std::string> subnetPrefix() const { return subnetPrefixOf(address); }
    static std::optional<std::string> subnetPrefixOf(std::string_view address);

    bool operator==(const PalomirNetworkInterface&) const = default;
};

} // namespace palomir
