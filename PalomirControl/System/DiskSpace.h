#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace palomir {

// How much a recording folder's disk can still take. Blocking (a slow volume answers slowly): call
// it off the main thread.
class DiskSpace {
public:
    // Below this much room a disk counts as full: a take could not write a few seconds more, and a
    // write that the disk refused leaves less than this behind.
    static constexpr std::int64_t kFullBelow = 16 * 1024 * 1024;

    DiskSpace() = delete;

    // Bytes available to this user on the volume that holds `folder`; none when it cannot be read.
    static std::optional<std::int64_t> available(const std::filesystem::path& folder);
    static bool isFull(std::int64_t availableBytes) { return availableBytes < kFullBelow; }
};

} // namespace palomir
