#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace palomir::test {

// The GStreamer RTSP server of tests/peers on loopback ephemeral ports: an open server, one that
// asks for Basic and one that asks for Digest (user "operator", password "secret"). Mounts:
// /h264aac, /h265pcmu, /h264hd, /h264shared (one pipeline for all its clients), and /video1 and
// /MediaInput/h264/stream_1 (/h264aac at the cameras' usual addresses). Stopped with the object.
class GStreamerCamera {
public:
    static constexpr const char* kUser = "operator";
    static constexpr const char* kPassword = "secret";

    GStreamerCamera();
    ~GStreamerCamera();
    GStreamerCamera(const GStreamerCamera&) = delete;
    GStreamerCamera& operator=(const GStreamerCamera&) = delete;

    // Empty when the server started; otherwise why it could not.
    const std::string& failure() const { return failure_; }

    std::string openURL(const std::string& mount) const { return url(openPort_, mount); }
    std::string basicURL(const std::string& mount) const { return url(basicPort_, mount); }
    std::string digestURL(const std::string& mount) const { return url(digestPort_, mount); }

    // Ends the server: its connections close and its ports refuse.
    void stop();
    // Holds the server still, its connections open, as a camera whose encoder hung: nothing more is
    // sent or answered until thaw().
    void freeze();
    void thaw();
    // Serves again on the same ports; true once it listens (a client's new stream starts at the
    // beginning of its media).
    bool restart();

private:
    static std::string url(std::uint16_t port, const std::string& mount);
    // Starts the server, on `ports` (its JSON line) when given; failure() says why it did not.
    void launch(const std::string& ports);

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::string failure_;
    std::uint16_t openPort_ = 0, basicPort_ = 0, digestPort_ = 0;
};

} // namespace palomir::test

// Skips the test, with the reason, when the GStreamer camera cannot run on this machine.
#define PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera)                                                                       \
    if (!(camera).failure().empty())                                                                                   \
    GTEST_SKIP() << "GStreamer RTSP server could not start: " << (camera).failure()
