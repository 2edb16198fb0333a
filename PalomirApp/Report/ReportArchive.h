#pragma once

#include <cstdint>
#include <filesystem>

namespace palomir {

// Zips a folder as the single top-level entry of the archive (its files below it, by their own
// names), with libarchive. The archive is created here with O_CREAT|O_EXCL, so nothing already at
// its place (a file, a link, a folder) is written through or replaced.
class ReportArchive {
public:
    ReportArchive() = delete;

    // The largest file taken into the archive; the report's files are far smaller.
    static constexpr std::uintmax_t kMaxEntryBytes = 64ull * 1024 * 1024;

    // True only when every entry was written and the archive closed. A failed archive is removed.
    static bool write(const std::filesystem::path& folder, const std::filesystem::path& archivePath);
};

} // namespace palomir
