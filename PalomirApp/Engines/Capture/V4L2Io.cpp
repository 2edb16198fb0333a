/*
 * Passes each video-node call on to the Linux system call of the same name and folds a failure
 * into the return value, as a negative errno or a null mapping, so callers need not read errno.
 * The one object behind system() holds no state of its own.
 */
#include "Engines/Capture/V4L2Io.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace palomir {

namespace {

class V4L2SystemIo final : public V4L2Io {
public:
    int open(const std::string& path, int flags) override
    {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }

    void close(int fd) override { ::close(fd); }

    int ioctl(int fd, unsigned long request, void* argument) override
    {
        int result = 0;
        // A signal can interrupt the call before it is done, so it is repeated and EINTR does not
        // reach the caller.
        do
            result = ::ioctl(fd, request, argument);
        while (result < 0 && errno == EINTR);
        return result < 0 ? -errno : 0;
    }

    void* mmap(int fd, std::size_t length, off_t offset) override
    {
        void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        return address == MAP_FAILED ? nullptr : address;
    }

    void munmap(void* address, std::size_t length) override { ::munmap(address, length); }

    int waitReadable(int fd, int timeoutMs) override
    {
        pollfd entry {fd, POLLIN, 0};
        const int result = ::poll(&entry, 1, timeoutMs);
        // An interrupted wait is reported as a timeout, which may therefore come early.
        if (result < 0)
            return errno == EINTR ? 0 : -errno;
        // A node whose USB device went away reports an error condition.
        if (result > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(entry.revents & POLLIN))
            return -ENODEV;
        return result;
    }
};

} // namespace

V4L2Io& V4L2Io::system()
{
    static V4L2SystemIo io;
    return io;
}

} // namespace palomir
