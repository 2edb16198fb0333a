#pragma once

#include "Support/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace palomir::test {

// One request as the camera read it.
struct CameraRequest {
    std::string method;
    std::string url;
    std::int64_t sequence = -1;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string text;

    std::string header(const std::string& name) const;
};

// The accepted connection a script talks on.
class CameraConnection {
public:
    explicit CameraConnection(int fd) : fd_(fd) {}
    void send(std::string_view bytes);
    // An orderly end (FIN), or a reset (RST).
    void close();
    void reset();
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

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

// What a well-behaved camera answers, with switches for the tests.
struct CameraBehaviour {
    bool audio = false;
    std::string session = "4A7F21;timeout=60";
    int setupStatus = 200;
    int audioSetupStatus = 200;
    int playStatus = 200;
    std::string videoControl = "trackID=1";
    bool framesBeforePlayReply = false;
    bool streamAfterPlay = true;
    std::vector<std::string> challenges; // sent as 401 to the first request without Authorization
};

// The reply text: status line, CSeq, extra header lines, and a body with its length.
std::string cameraReply(const CameraRequest& request, int status, const std::string& headers = {},
                        const std::string& body = {});
// Each RTP packet of the fixture behind its '$' frame header on channel 0.
std::string interleavedVideo(const std::string& fixture, std::uint8_t channel = 0);
std::string cameraDescription(const CameraBehaviour& behaviour);
ScriptedCamera::Script standardCamera(CameraBehaviour behaviour);

} // namespace palomir::test
