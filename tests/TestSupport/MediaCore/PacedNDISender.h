#pragma once

#include "PalomirMediaCore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace palomir::test {

// An NDI sender of the stand-in runtime pacing itself at 25 pictures a second, each followed by
// 40 ms of a stereo tone. The picture stays as made unless `paint` draws each one, given its number.
class PacedNDISender {
public:
    using Paint = std::function<void(PalomirPixelBuffer* picture, std::uint64_t number)>;

    PacedNDISender(const std::string& name, std::uint32_t width, std::uint32_t height, Paint paint = {});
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
