#pragma once

#include <cstdint>
#include <string>

namespace palomir {

// The state a TCP or UDP server reports through onState: listening on a port, failed with a
// reason (the server still counts as running until stop), or idle after stop.
struct PalomirServerState {
    enum class Kind { listening, failed, idle };

    Kind kind = Kind::idle;
    std::uint16_t port = 0;
    std::string reason;

    static PalomirServerState listening(std::uint16_t port) { return {Kind::listening, port, {}}; }
    static PalomirServerState failed(std::string reason) { return {Kind::failed, 0, std::move(reason)}; }
    static PalomirServerState idle() { return {Kind::idle, 0, {}}; }

    bool operator==(const PalomirServerState&) const = default;
};

} // namespace palomir
