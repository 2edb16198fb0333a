/*
 * Moving empties the source before the target takes the descriptor, so a single owner closes it; a
 * negative value means none is held.
 */
#include "Support/UniqueFd.h"

#include <unistd.h>

namespace palomir {

UniqueFd::~UniqueFd()
{
    reset();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

} // namespace palomir
