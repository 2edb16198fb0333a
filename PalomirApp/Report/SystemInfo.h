#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace palomir {

// What the problem report says about this computer and this build, read at the moment it is
// asked for; tests hand the report their own values.
struct SystemInfo {
    std::string version;       // the application's version; empty when unknown
    std::string build;         // the build id compiled in; empty when absent
    std::string osName;        // os-release's PRETTY_NAME
    std::string kernelRelease; // uname's release
    std::string model;         // the DMI product name, "unknown" when unreadable
    unsigned cores = 0;
    std::uint64_t memoryBytes = 0;
    std::optional<std::string> ndiRuntimeVersion; // none when no NDI runtime is found

    static SystemInfo read();
};

} // namespace palomir
