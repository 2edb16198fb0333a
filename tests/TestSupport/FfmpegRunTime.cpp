/*
 * Runs ffmpeg through the shell and scans its output for the run time it measured; error output is
 * merged into the pipe because ffmpeg prints its benchmark there.
 */
#include "TestSupport/FfmpegRunTime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace palomir::test {

double ffmpegRunSeconds(const std::string& arguments)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -benchmark " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    double seconds = 0;
    char line[1024];
    // atof stops at the unit, so "rtime=1.25s" gives 1.25; a later match replaces an earlier one.
    while (pipe && std::fgets(line, sizeof line, pipe.get()))
        if (const char* at = std::strstr(line, "rtime="))
            seconds = std::atof(at + std::strlen("rtime="));
    return seconds;
}

} // namespace palomir::test
