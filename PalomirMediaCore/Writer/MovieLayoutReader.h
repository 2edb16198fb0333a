#pragma once

#include "Writer/MovieLayout.h"

#include <optional>
#include <span>

namespace palomir {

// Reads the layout of a QuickTime movie we wrote, fragmented or not: the samples listed in the
// movie header's sample tables come first, then those of every fragment in file order. Only the
// boxes' headers, the movie header and the fragment headers are read, never the media.
class MovieLayoutReader {
public:
    // Absent when the file is not a movie this can read: no movie header, a fragment before it, a
    // box that runs past the end of the file or is sized to run to its end, or tables that
    // contradict each other.
    static std::optional<MovieLayout> read(int fd);

    // The samples of one track's sample table ('stbl' body) in a file of `end` bytes; absent when
    // the tables disagree or list media past the end.
    static std::optional<std::vector<MovieLayout::Sample>> sampleTable(std::span<const std::uint8_t> stbl,
                                                                       std::uint64_t end);
};

} // namespace palomir
