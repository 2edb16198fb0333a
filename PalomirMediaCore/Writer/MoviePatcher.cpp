#include "Writer/MoviePatcher.h"

#include <cerrno>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

namespace palomir {

namespace {

constexpr std::uint8_t kFree[4] = {'f', 'r', 'e', 'e'};
constexpr std::uint64_t kTypeOffset = 4; // the type follows the 32-bit size, also in the large form

int writeAt(int fd, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        ssize_t n = ::pwrite(fd, bytes, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return AVERROR(n < 0 ? errno : EIO);
        bytes += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return 0;
}

} // namespace

int MoviePatcher::apply(int fd, const MovieLayout& layout, std::span<const std::uint8_t> header)
{
    int result = writeAt(fd, header.data(), header.size(), layout.end);
    // The new header is on the disk before the old one is given up.
    if (result == 0 && ::fdatasync(fd) != 0)
        result = AVERROR(errno);
    if (result == 0)
        result = writeAt(fd, kFree, sizeof kFree, layout.headerOffset + kTypeOffset);
    for (std::uint64_t box : layout.fragmentBoxes) {
        if (result == 0)
            result = writeAt(fd, kFree, sizeof kFree, box + kTypeOffset);
    }
    return result;
}

} // namespace palomir
