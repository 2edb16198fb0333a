#include "Support/Trace.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace palomir {

bool Trace::enabled()
{
    return std::getenv("PALOMIR_TRACE") != nullptr;
}

void Trace::line(std::string_view tag, std::string_view text)
{
    if (!enabled())
        return;
    std::string out;
    out.reserve(tag.size() + text.size() + 1);
    out.append(tag).append(text).push_back('\n');
    // A failed write to standard error has nowhere to be reported.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, out.data(), out.size());
}

} // namespace palomir
