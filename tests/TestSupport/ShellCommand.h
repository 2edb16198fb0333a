#pragma once

#include <string>

namespace palomir::test {

struct ShellResult {
    int status; // the exit status, -1 when it did not exit normally
    std::string output;
};

// Runs a shell command line built only from fixed words and identifiers; stderr joins stdout.
ShellResult runShell(const std::string& commandLine);

} // namespace palomir::test
