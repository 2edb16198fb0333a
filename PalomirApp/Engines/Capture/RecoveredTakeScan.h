#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace palomir {

// Finds the movie files a writer left unfinished in the recording folder. Our writers keep a movie
// fragmented while it is written: a first movie header ("moov" declaring fragments with "mvex")
// and fragments after it. Finishing appends a complete header and turns the first one into free
// space, so only a finished file has a top-level "moov" without "mvex". Only reads the file system,
// so it runs off the main thread; it never moves, repairs or deletes anything. No Qt.
class RecoveredTakeScan {
public:
    // A younger file may still be written by a take in progress.
    static constexpr std::chrono::seconds kMinimumAge {300};
    // Boxes walked per level; an hour of two-second fragments is 3,600 top-level boxes.
    static constexpr std::size_t kMaximumBoxes = 1'000'000;

    // The non-empty ".mov" files (any letter case) directly in `folder`, not hidden, last modified
    // more than kMinimumAge before `now` and not finished movies, in listing order; none when the
    // folder cannot be listed.
    static std::optional<std::vector<std::filesystem::path>> find(const std::filesystem::path& folder,
                                                                  std::chrono::system_clock::time_point now);

    // Whether the file is a finished movie: one of its top-level boxes, whole in the file, is a
    // "moov" without an "mvex" child. Only box headers are read (8 or 16 bytes each), the bodies
    // are sought past. A fragment header alone, no "moov" at all, or a box structure that breaks
    // off first means unfinished; a file that cannot be opened or read, or holds more than
    // kMaximumBoxes boxes on one level, counts as finished.
    static bool hasMovieAtom(const std::filesystem::path& file);
};

} // namespace palomir
