/*
 * Reads a command's output to its end before pclose() collects the status, so a long output cannot
 * block on a full pipe. A failed popen() also gives -1.
 */
#include "TestSupport/ShellCommand.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace palomir::test {

ShellResult runShell(const std::string& commandLine)
{
    ShellResult result{-1, {}};
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    while (auto n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        result.output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace palomir::test
