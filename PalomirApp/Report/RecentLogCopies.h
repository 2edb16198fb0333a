#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace palomir {

// Copies the application's recent logs into a problem report's folder, redacted as the report
// is: regular files (never a link or a folder) named "Palomir…" or "palomir…", changed within the
// last week, the first ones the listing gives. A log that cannot be read or written is skipped.
class RecentLogCopies {
public:
    RecentLogCopies() = delete;

    static constexpr std::size_t kMaxCopies = 10;
    static constexpr std::chrono::seconds kMaxAge {7 * 24 * 60 * 60};
    // A longer log gives its last part, from its first whole line.
    static constexpr std::uint64_t kMaxLogBytes = 16ull * 1024 * 1024;

    static void copy(const std::filesystem::path& logs, const std::filesystem::path& into,
                     std::chrono::system_clock::time_point now);
};

} // namespace palomir
