#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace palomir::test {

// nginx with its RTMP module as a live destination, started by a suite's CTest fixture
// (tests/peers/nginx_live.py start DIR) and found through the DIR/peer.json it wrote.
class NginxLivePeer {
public:
    explicit NginxLivePeer(const std::filesystem::path& directory);

    // False when the fixture did not start the server.
    bool started() const { return peer_.is_object(); }
    // Application "live" of the RTMP port, which records every stream.
    std::string liveURL() const;
    // Application "deny" of the RTMP port, which refuses every publish (403 from its HTTP check).
    std::string denyURL() const;
    // What it recorded of the stream published under `key` in application "live".
    std::filesystem::path recording(const std::string& key) const;

private:
    std::string applicationURL(const std::string& application) const;

    nlohmann::json peer_;
};

} // namespace palomir::test
