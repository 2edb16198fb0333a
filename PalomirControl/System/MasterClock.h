#pragma once

#include <chrono>
#include <string>

namespace palomir {

// Timecode text "HH:MM:SS:FF" for the recording page's master clock: the time of day, or a
// duration. Frame rates are rounded to whole frames and held to 1…120.
class MasterClock {
public:
    static std::string timeOfDay(std::chrono::system_clock::time_point date, double frameRate);
    static std::string format(double seconds, double frameRate);
    static std::string elapsed(double seconds, double frameRate) { return format(seconds, frameRate); }

    static int framesPerSecond(double frameRate);
};

} // namespace palomir
