#pragma once

#include "TestSupport/NodeProcess.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace palomir::test {

// The atem-connection client library as a panel (tests/peers/atem-client), in a node process;
// every wait runs the main thread's work meanwhile, so an emulation in this process answers it.
class AtemClientPanel : public NodeProcess {
public:
    static constexpr std::chrono::seconds kPatience {20};
    // Node loading the client library, before it reads a request: its own wait, on the client's
    // "ready" line, so a loaded machine's slow start takes nothing from the connection's patience.
    static constexpr std::chrono::seconds kStartLimit {60};
    static constexpr std::chrono::milliseconds kLookAgain {20};

    // `clientDirectory` holds the installed peer's client.js.
    explicit AtemClientPanel(const std::filesystem::path& clientDirectory);

    std::optional<nlohmann::json> awaitWhilePumping(const std::function<bool(const nlohmann::json&)>& wanted,
                                                    std::chrono::milliseconds limit = kPatience);
    // The "connected" event, with the client's first view of the switcher, once the client is ready.
    std::optional<nlohmann::json> connect(std::uint16_t port);
    // Calls a library method; true once the switcher acknowledged it.
    bool call(const std::string& name, nlohmann::json args = nlohmann::json::array());
    // Whether the client's view of the switcher comes to satisfy `wanted`; asked again while not.
    bool sees(const std::function<bool(const nlohmann::json&)>& wanted);
};

} // namespace palomir::test
