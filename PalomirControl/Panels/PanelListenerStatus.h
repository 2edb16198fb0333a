#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace palomir {

// What every panel listener reports; a listener with more to say extends it.
struct PanelListenerStatus {
    bool listening = false;
    std::uint16_t port = 0;
    // Host of the panel heard from last.
    std::optional<std::string> panelAddress;
    std::uint64_t commandsReceived = 0;
    std::optional<std::string> lastCommand;
    // The last start or server failure, as a sentence.
    std::optional<std::string> error;
    bool operator==(const PanelListenerStatus&) const = default;
};

} // namespace palomir
