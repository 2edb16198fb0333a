#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace palomir {

// Finds the movie files a writer left unfinished in the recording folder: a finished QuickTime
// file carries its movie atom ("moov") near its start or its end. Only reads the file system, so
// it runs off the main thread; it never moves, repairs or deletes anything. No Qt.
class RecoveredTakeScan {
public:
    static constexpr std::size_t kHeadBytes = 65'536;
    static constexpr std::size_t kTailBytes = 131'072;
    // A younger file may still be written by a take in progress.
    static constexpr std::chrono::seconds kMinimumAge {300};

    // The non-empty ".mov" files (any letter case) directly in `folder`, not hidden, last modified
    // more than kMinimumAge before `now` and without a movie atom, in listing order; none when the
    // folder cannot be listed.
    static std::optional<std::vector<std::filesystem::path>> find(const std::filesystem::path& folder,
                                                                  std::chrono::system_clock::time_point now);

    // Whether "moov" lies in the first kHeadBytes or the last kTailBytes of the file. The marker is
    // matched as plain bytes, so it may also match inside media data. A file that cannot be opened,
    // sought or read counts as finished.
    static bool hasMovieAtom(const std::filesystem::path& file);
};

} // namespace palomir
