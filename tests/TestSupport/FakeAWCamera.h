#pragma once

#include "Camera/Camera.h"
#include "Camera/PTZAxis.h"
#include "TestSupport/LoopbackHTTPServer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace palomir::test {

// A Panasonic AW camera on loopback (ephemeral port): logs every command it is sent through
// /cgi-bin/aw_ptz and /cgi-bin/aw_cam in arrival order, answers each after the delay the test
// gives it, and serves /cgi-bin/camera as the JPEG it is handed, or refuses it with 404.
class FakeAWCamera {
public:
    using Delay = std::function<std::chrono::milliseconds(const std::string& command)>;

    // What one axis was told, in arrival order: "stop", or the command that moves it.
    struct AxisWord {
        PTZAxis axis;
        std::string word;

        // "stop" for a command that stops the axis, else the command.
        static AxisWord of(PTZAxis axis, bool stops, const std::string& command)
        {
            return {axis, stops ? "stop" : command};
        }
        // The last of these words for the axis; "" when none is for it.
        static std::string last(const std::vector<AxisWord>& words, PTZAxis axis);
        // Whether one of these words moves the axis.
        static bool moves(const std::vector<AxisWord>& words, PTZAxis axis);
    };

    // On another loopback address or a chosen port (the camera's default 80, which start-up keeps)
    // when asked; throws std::runtime_error when it cannot be bound.
    explicit FakeAWCamera(Delay delay = atOnce, std::string host = "127.0.0.1", int port = 0);
    ~FakeAWCamera();

    int port() const { return server_->port(); }
    // A camera record controlled through this camera (its address and port), with a fresh id.
    Camera record(const std::string& name = "Stage") const;

    // The command texts ("#PTS7550", "#M03", "OAF:1", …), decoded, in arrival order.
    std::vector<std::string> commands() const;
    // Pan, tilt, zoom and focus words, in arrival order (a pan-tilt command gives both axes).
    std::vector<AxisWord> axisWords() const;
    // The last word each of these axes received; "" for an axis that received none.
    std::string lastWord(PTZAxis axis) const;
    // Whether the camera received a word that moves the axis.
    bool moved(PTZAxis axis) const;

    // From now on /cgi-bin/camera answers 200 with these bytes as image/jpeg.
    void serveSnapshot(std::string jpeg);
    // From now on /cgi-bin/camera answers 404 (the initial behaviour).
    void refuseSnapshot();
    // How many times /cgi-bin/camera was asked for, answered or not.
    std::size_t snapshotRequests() const;

    static std::chrono::milliseconds atOnce(const std::string&) { return std::chrono::milliseconds(0); }

private:
    std::string answer(const LoopbackHTTPServer::Request& request);

    Delay delay_;
    std::string host_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::optional<std::string> snapshot_;
    std::size_t snapshotRequests_ = 0;
    std::unique_ptr<LoopbackHTTPServer> server_; // last: its threads call answer()
};

} // namespace palomir::test
