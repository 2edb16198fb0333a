#include "Support/TakeStamp.h"

#include <ctime>

namespace palomir {

std::string TakeStamp::text(Instant instant)
{
    ::tzset();
    std::time_t seconds = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return {};
    // Dashes in the time: a colon is awkward in file names on other systems the takes travel to.
    char stamp[64] = {};
    std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
    return std::string(stamp, length);
}

std::string TakeStamp::now()
{
    return text(std::chrono::system_clock::now());
}

} // namespace palomir
