#pragma once

#include "TestSupport/NodeProcess.h"

#include <cstdint>
#include <string>

namespace palomir::test {

// The npm video router server (tests/peers/videohub-server, installed by palomir_node_peer) on
// 127.0.0.1: 41 inputs and 10 outputs, every output on input 40. It prints {"press": [output,
// input]} for each route it takes.
class VideohubServerPeer : public NodeProcess {
public:
    // `wanted` 0 takes a free port; `outputLabels` (a JSON array) names the first outputs.
    VideohubServerPeer(const std::string& installedDirectory, std::uint16_t wanted = 0,
                       const nlohmann::json& outputLabels = nlohmann::json::array());

    // 0 when the server did not start listening.
    std::uint16_t port = 0;
};

} // namespace palomir::test
