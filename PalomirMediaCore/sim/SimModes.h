#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace palomir::sim {

// One video mode the simulated cards can carry.
struct SimMode {
    std::uint32_t code;
    std::int64_t width;
    std::int64_t height;
    std::int64_t frameDuration;
    std::int64_t timeScale;
    std::uint32_t fieldDominance;

    std::int64_t frameMicroseconds() const { return frameDuration * 1'000'000 / timeScale; }
    // Whole frames per second for timecode (29.97 counts as 30).
    int timecodeRate() const { return int((timeScale + frameDuration / 2) / frameDuration); }
};

std::optional<SimMode> findMode(std::uint32_t code);
// The mode named by its four characters ("Hp25"), or none.
std::optional<SimMode> findMode(const std::string& name);

} // namespace palomir::sim
