#pragma once

#include "Panels/PanelCameraCommand.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace palomir {

// One VISCA message as a panel sent it, bare or in a VISCA-over-IP command or inquiry frame: the
// camera address it names, the sequence its replies carry, and its bytes up to and including the
// first terminator. Pure functions over bytes; nothing here touches a socket.
struct ViscaPanelMessage {
    static constexpr std::uint8_t kTerminator = 0xFF;

    struct Decoded {
        PanelCameraCommand::Case command;
        std::string label; // e.g. "zoom tele", "pan 0.50 tilt 0.50"
        bool operator==(const Decoded&) const = default;
    };

    enum class Reply { acknowledgement, completion, version };

    int address = 0;          // the low nibble of the address byte, 0…15
    std::uint32_t sequence = 0; // 0 for a bare message
    std::vector<std::uint8_t> bytes;

    // None for what a camera ignores: fewer than 3 bytes, a frame carrying 2 bytes or fewer, no
    // terminator.
    static std::optional<ViscaPanelMessage> fromDatagram(std::span<const std::uint8_t> datagram);

    // 8x 09 00 02 …
    bool isVersionInquiry() const;

    // The command a camera would carry out, with its label; none for anything unrecognised.
    std::optional<Decoded> decode() const;

    // A VISCA-over-IP reply datagram carrying this message's sequence, from the camera it
    // addressed (reply header 80 + 10 × the address limited to 0…7).
    std::vector<std::uint8_t> reply(Reply kind) const;

    bool operator==(const ViscaPanelMessage&) const = default;
};

} // namespace palomir
