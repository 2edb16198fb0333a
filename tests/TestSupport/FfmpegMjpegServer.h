#pragma once

#include "TestSupport/TempHome.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace palomir::test {

// ffmpeg serving an MJPEG stream as a camera does, on a free loopback port at /cgi-bin/mjpeg, and
// saying every tenth of a second how many pictures it has sent. Serves one client, for 30 s.
class FfmpegMjpegServer {
public:
    explicit FfmpegMjpegServer(int rate, const std::string& size = "320x180");
    ~FfmpegMjpegServer();
    FfmpegMjpegServer(const FfmpegMjpegServer&) = delete;
    FfmpegMjpegServer& operator=(const FfmpegMjpegServer&) = delete;

    bool running() const { return pid_ > 0; }
    // Ends the server at once, mid-stream, as a camera that drops off the network.
    void stop();
    // ffmpeg serves one client only, so readiness is read from the kernel's socket table rather
    // than probed with a connection.
    bool listening() const;
    // Waits for the server to listen however long a busy machine takes to start it; false once
    // ffmpeg has ended without listening.
    bool waitUntilListening();
    std::uint16_t port() const { return port_; }
    // Pictures sent so far, as of ffmpeg's latest progress report.
    std::uint64_t picturesSent() const;

private:
    TempHome home_;
    std::filesystem::path progress_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace palomir::test
