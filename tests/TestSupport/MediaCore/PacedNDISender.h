#pragma once

#include "PalomirMediaCore.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace palomir::test {

// An NDI sender of the stand-in runtime pacing itself at 25 pictures a second, each followed by
// 40 ms of a stereo tone.
class PacedNDISender {
public:
    PacedNDISender(const std::string& name, std::uint32_t width, std::uint32_t height);
    ~PacedNDISender();
    PacedNDISender(const PacedNDISender&) = delete;
    PacedNDISender& operator=(const PacedNDISender&) = delete;

    // Stops sending; the source stays listed.
    void quiet();

private:
    PalomirNDISender* sender_;
    std::atomic<bool> sending_ {true};
    std::thread thread_;
};

} // namespace palomir::test
