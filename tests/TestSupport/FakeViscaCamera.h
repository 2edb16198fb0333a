#pragma once

#include "Camera/Camera.h"
#include "Camera/PTZAxis.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/LoopbackUDPSocket.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace palomir::test {

// A VISCA-over-IP camera on loopback (a free UDP port on 127.0.0.1 unless told; the camera's
// default port, which start-up keeps, when asked): logs the VISCA bytes of every datagram it
// receives, with the time of receipt, in arrival order. It answers nothing, as a camera whose
// replies are lost.
class FakeViscaCamera {
public:
    using AxisWord = FakeAWCamera::AxisWord;

    struct Received {
        // The VISCA message after the 8-byte over-IP header, as spaced upper-case hex, e.g.
        // "81 01 06 01 18 14 01 03 FF".
        std::string message;
        std::chrono::steady_clock::time_point at;
    };

    explicit FakeViscaCamera(const char* host = "127.0.0.1", std::uint16_t port = 0);
    ~FakeViscaCamera();
    FakeViscaCamera(const FakeViscaCamera&) = delete;
    FakeViscaCamera& operator=(const FakeViscaCamera&) = delete;

    std::uint16_t port() const { return socket_.port(); }
    // A camera record controlled through this camera (its host and port), with a fresh id.
    Camera record(const std::string& name = "Stage") const;

    std::vector<Received> received() const;
    // The command bodies (after the "8x" address byte, without the closing FF), in arrival order.
    std::vector<std::string> bodies() const;
    // Pan, tilt and zoom words in arrival order (a pan-tilt command gives both pan and tilt).
    std::vector<AxisWord> axisWords() const;
    // The last word the axis received; "" when it received none.
    std::string lastWord(PTZAxis axis) const;
    bool moved(PTZAxis axis) const;

private:
    void receiveLoop();

    std::string host_;
    LoopbackUDPSocket socket_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::atomic<bool> stopping_ {false};
    std::thread receiver_; // last: it reads the members above
};

} // namespace palomir::test
