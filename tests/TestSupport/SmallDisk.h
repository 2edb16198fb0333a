#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace palomir::test {

// A real disk that fills: a tmpfs of `bytes` mounted at `folder` (made when missing) in a mount
// namespace the calling process makes for itself, so nothing outside it ever sees the mount and it
// goes with the process. Call it in a child (a death test): the namespace is the process's for the
// rest of its life. Needs root, as CI has.
class SmallDisk {
public:
    // Why a small disk cannot be made here (tried in a child), or nothing when it can.
    static std::optional<std::string> unavailable();
    // Whether the disk is mounted.
    static bool mount(const std::filesystem::path& folder, std::uint64_t bytes);
    // Gives the mounted disk `bytes` in all, as clearing space on it would, keeping what it holds.
    static bool resize(const std::filesystem::path& folder, std::uint64_t bytes);
};

} // namespace palomir::test
