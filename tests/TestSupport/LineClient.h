#pragma once

#include "Support/UniqueFd.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palomir::test {

// A plain loopback TCP client that reads newline-delimited lines, as the plug-in does.
class LineClient {
public:
    // A receive buffer size, when given, is set before connecting.
    explicit LineClient(std::uint16_t port, int receiveBuffer = 0);

    bool connected() const { return fd_.get() >= 0; }
    bool send(std::string_view bytes);
    // The next line without its line feed; none when no whole line came within `limit` (0 reads
    // only what has arrived) or the server ended the connection first.
    std::optional<std::string> nextLine(std::chrono::milliseconds limit = std::chrono::seconds(3));
    // The next line read as JSON (discarded JSON when there is none or it does not parse).
    nlohmann::json nextResponse(std::chrono::milliseconds limit = std::chrono::seconds(3));
    // True once the server ended the connection; waits at most `limit` for that, skipping lines.
    bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(3));
    void close() { fd_ = UniqueFd(); }

private:
    UniqueFd fd_;
    std::string pending_;
    bool ended_ = false;
};

} // namespace palomir::test
