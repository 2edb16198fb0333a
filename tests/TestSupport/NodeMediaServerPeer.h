#pragma once

#include "TestSupport/NodeProcess.h"

#include <filesystem>
#include <string>

namespace palomir::test {

// node-media-server, an RTMP server independent of nginx, started by the test with its recordings
// in a folder of its own (emptied first). `serverDirectory` holds the peer's server.js. It ends
// when the object goes, so a test stops a destination mid-stream by letting it go.
class NodeMediaServerPeer {
public:
    // On `port` when given (a server back where an earlier one stopped), else on a free port.
    NodeMediaServerPeer(const std::filesystem::path& serverDirectory, const std::filesystem::path& folder,
                        int port = 0);

    // 0 when the server did not come up.
    int port() const { return port_; }
    // Application "live", which records every stream.
    std::string liveURL() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live"; }
    const std::string& transcript() const { return process_.transcript(); }
    // What it recorded of the stream published under `key` in application "live"; empty when none.
    std::filesystem::path recording(const std::string& key) const;

private:
    std::filesystem::path folder_;
    NodeProcess process_;
    int port_ = 0;
};

} // namespace palomir::test
