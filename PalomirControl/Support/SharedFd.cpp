/*
 * Leaves the pointer null for a negative descriptor, allocating nothing.
 */
#include "Support/SharedFd.h"

namespace palomir {

SharedFd::SharedFd(int fd)
{
    if (fd >= 0)
        fd_ = std::make_shared<const UniqueFd>(fd);
}

} // namespace palomir
