#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace palomir {

// The sender of a datagram, or a fixed destination made from a resolved address. Two peers with
// the same host and port are the same peer whatever their raw address bytes.
struct PalomirUDPPeer {
    std::string host;
    std::uint16_t port = 0;
    // The raw socket address (at most 128 bytes) that send passes to sendto.
    std::vector<std::uint8_t> address;
    // For a received datagram: it was sent to a broadcast or multicast address, not to this host.
    bool sentToMany = false;

    std::string key() const { return host + ":" + std::to_string(port); }
    std::string description() const { return key(); }

    bool operator==(const PalomirUDPPeer& other) const { return host == other.host && port == other.port; }
};

} // namespace palomir

template <>
struct std::hash<palomir::PalomirUDPPeer> {
    std::size_t operator()(const palomir::PalomirUDPPeer& peer) const noexcept
    {
        return std::hash<std::string>()(peer.key());
    }
};
