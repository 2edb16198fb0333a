#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace palomir {

// The system calls the V4L2 backend makes on video nodes, so tests can answer them with canned
// capabilities, formats and frames. Every call returns a negative errno on failure.
class V4L2Io {
public:
    virtual ~V4L2Io() = default;

    // A descriptor, or -errno.
    virtual int open(const std::string& path, int flags) = 0;
    virtual void close(int fd) = 0;
    // 0, or -errno.
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // The mapping, or null.
    virtual void* mmap(int fd, std::size_t length, off_t offset) = 0;
    virtual void munmap(void* address, std::size_t length) = 0;
    // Waits up to `timeoutMs` for a frame: > 0 ready, 0 timed out, -errno; a node whose device is
    // gone answers -ENODEV.
    virtual int waitReadable(int fd, int timeoutMs) = 0;

    // The real calls.
    static V4L2Io& system();
};

} // namespace palomir
