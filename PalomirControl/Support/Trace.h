#pragma once

#include <string_view>

namespace palomir {

// The PALOMIR_TRACE switch. Its presence is all that counts (an empty value turns tracing on), and
// the environment is read at every use so a test or an operator can flip it while running.
class Trace {
public:
    static bool enabled();

    // One trace line on standard error, opened by its tag (e.g. "[rtsp] ", "AW-REQ "); nothing
    // when tracing is off. The line is written with one call so lines of two threads never mix.
    static void line(std::string_view tag, std::string_view text);
};

} // namespace palomir
