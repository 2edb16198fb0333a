/*
 * Asks the file system for a folder's free blocks and turns them into a byte count.
 */
#include "System/DiskSpace.h"

#include <sys/statvfs.h>

#include <limits>

namespace palomir {

std::optional<std::int64_t> DiskSpace::available(const std::filesystem::path& folder)
{
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0)
        return std::nullopt;
    // Multiplied in 128 bits because the product could overflow 64; a result above the int64
    // maximum is reported as that maximum.
    const unsigned __int128 available = static_cast<unsigned __int128>(volume.f_bavail) * volume.f_frsize;
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    return available > static_cast<unsigned __int128>(most) ? most : std::int64_t(available);
}

} // namespace palomir
