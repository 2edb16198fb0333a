#pragma once

#include "Panels/ATEM/ATEMCommand.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// One command frame the switcher sends to a panel, made by the case functions below, and the pure
// conversions of command frames in both directions. Nothing here keeps state.
//
// Frame layout (big-endian): length (8 + data rounded up to 4), 00 00, four-character code, data,
// zero padding.
class ATEMMessage {
public:
    struct Payload {
        std::string code;
        std::vector<std::uint8_t> data;
        bool operator==(const Payload&) const = default;
    };
    struct SourceTally {
        int id = 0;
        std::uint8_t flags = 0;
    };

    static ATEMMessage protocolVersion(int major, int minor);
    static ATEMMessage productIdentifier(std::string_view name);
    static ATEMMessage topology(int sources);
    static ATEMMessage tallyChannelConfig(int sources);
    static ATEMMessage inputProperties(int id, std::string_view name, std::string_view shortName);
    static ATEMMessage programInput(int source);
    static ATEMMessage previewInput(int source);
    static ATEMMessage transitionPosition(double position, bool inTransition);
    static ATEMMessage downstreamKeyProperties(int keyer);
    static ATEMMessage downstreamKeyState(int keyer, bool onAir);
    static ATEMMessage fadeToBlackState(bool fullyBlack);
    static ATEMMessage keyerOnAir(int keyer, bool onAir);
    static ATEMMessage tallyByIndex(std::span<const std::uint8_t> flags);
    static ATEMMessage tallyBySource(std::span<const SourceTally> entries);
    static ATEMMessage raw(std::string_view title, std::span<const std::uint8_t> data);
    static ATEMMessage mixEffectConfig();
    static ATEMMessage mediaPoolConfig();
    static ATEMMessage multiviewConfig();
    static ATEMMessage powerStatus();
    static ATEMMessage videoMode();
    static ATEMMessage transitionSettings();
    static ATEMMessage fadeToBlackProperties();
    static ATEMMessage initiationComplete();

    const Payload& payload() const { return payload_; }

    // One frame. The title must be four bytes and the frame must fit a 16-bit length; a caller
    // breaking that is a programming error (asserted; otherwise padded or cut to fit).
    static std::vector<std::uint8_t> frame(std::string_view title, std::span<const std::uint8_t> data);

    // Cuts an inbound payload into frames, stopping at the first frame whose length is below 8 or
    // runs past the end.
    static std::vector<Payload> split(std::span<const std::uint8_t> payload);

    // The command a panel's frame asks for, or nothing for ignored, short or nameless frames.
    static std::optional<ATEMCommand> parseCommand(std::string_view title, std::span<const std::uint8_t> data);

    // The four-character label a panel shows for a source.
    static std::string shortName(int id, std::string_view longName);

    // Tally by index, then tally by source, for sources 1…sourceCount.
    static std::vector<ATEMMessage> tally(int program, int preview, int sourceCount);

private:
    ATEMMessage(std::string code, std::vector<std::uint8_t> data);

    Payload payload_;
};

} // namespace palomir
