#pragma once

#include "Writer/MovieLayout.h"

#include <cstdint>
#include <span>

namespace palomir {

// Turns a finished fragmented movie into an ordinary one in place: the complete movie header goes
// after everything already written, then the first header and the fragment boxes become 'free'
// boxes of the same size, so the media is neither moved nor copied. The new header is on the disk
// before anything is renamed (readers skip a second header), and each rename is four bytes.
class MoviePatcher {
public:
    // 0 or a negative AVERROR.
    static int apply(int fd, const MovieLayout& layout, std::span<const std::uint8_t> header);
};

} // namespace palomir
