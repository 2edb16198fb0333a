#pragma once

#include "Net/PalomirServiceBrowser.h"
#include "Support/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace palomir::test {

// Puts a browser on loopback: a socket bound to 127.0.0.1 on the browser's port stands in for the
// group and takes its queries, while answers reach the browser's wildcard socket through
// 127.0.0.2. Nothing goes near the real mDNS group.
class MDNSLoopback {
public:
    MDNSLoopback();
    PalomirServiceBrowser::Endpoint endpoint() const { return {"127.0.0.1", port_}; }
    void deliver(const std::vector<std::uint8_t>& datagram) const;
    // The next query sent to the group, waiting at most `limit`; none when nothing came.
    std::optional<std::vector<std::uint8_t>> receiveQuery(std::chrono::milliseconds limit = std::chrono::seconds(3)) const;

private:
    UniqueFd group_;
    UniqueFd sender_;
    std::uint16_t port_ = 0;
};

} // namespace palomir::test
