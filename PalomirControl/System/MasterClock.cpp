#include "System/MasterClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace palomir {

namespace {

// Hours beyond this would not fit the text's integer; a duration this long (over 11 years) is
// clamped rather than converted out of range.
constexpr double kMaxSeconds = 100'000.0 * 3600.0 - 1.0;

std::string text(std::int64_t hours, int minutes, int seconds, int frames)
{
    char out[48];
    std::snprintf(out, sizeof out, "%02lld:%02d:%02d:%02d", static_cast<long long>(hours), minutes, seconds, frames);
    return out;
}

int frameOf(int fps, double fraction)
{
    return std::min(static_cast<int>(std::floor(fps * fraction)), fps - 1);
}

} // namespace

int MasterClock::framesPerSecond(double frameRate)
{
    if (std::isnan(frameRate))
        return 1;
    double rounded = std::round(std::clamp(frameRate, -1.0, 121.0)); // std::round: halves away from zero
    return static_cast<int>(std::clamp(rounded, 1.0, 120.0));
}

std::string MasterClock::format(double seconds, double frameRate)
{
    int fps = framesPerSecond(frameRate);
    double s = (std::isfinite(seconds) && seconds > 0) ? std::min(seconds, kMaxSeconds) : 0.0;
    auto whole = static_cast<std::int64_t>(std::floor(s));
    int frames = frameOf(fps, s - static_cast<double>(whole));
    return text(whole / 3600, static_cast<int>(whole % 3600 / 60), static_cast<int>(whole % 60), frames);
}

std::string MasterClock::timeOfDay(std::chrono::system_clock::time_point date, double frameRate)
{
    int fps = framesPerSecond(frameRate);
    auto sinceEpoch = date.time_since_epoch();
    auto wholeSeconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - wholeSeconds).count();
    std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local {};
    tzset(); // follow a time-zone change made while running
    localtime_r(&t, &local);
    return text(local.tm_hour, local.tm_min, local.tm_sec, frameOf(fps, static_cast<double>(nanos) / 1e9));
}

} // namespace palomir
