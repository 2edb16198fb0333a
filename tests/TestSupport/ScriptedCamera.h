#pragma once

#include "Support/UniqueFd.h"
#include "TestSupport/CameraConnection.h"
#include "TestSupport/CameraRequest.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace palomir::test {

// A camera on 127.0.0.1 that answers each request with what its script sends: the misbehaviours
// a real server will not show on demand. Serves one connection at a time.
class ScriptedCamera {
public:
    using Script = std::function<void(const CameraRequest& request, CameraConnection& connection)>;
    using OnAccept = std::function<void(CameraConnection& connection)>;

    explicit ScriptedCamera(Script script, OnAccept onAccept = {});
    ~ScriptedCamera();

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/stream") const;
    std::vector<CameraRequest> requests() const;
    std::vector<std::string> methods() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(3)) const;
    int connections() const;
    // Polls `done` until it holds, at most `limit`.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(3));

private:
    void serve();
    void serveConnection(int fd);

    Script script_;
    OnAccept onAccept_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<CameraRequest> requests_;
    int connections_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace palomir::test
