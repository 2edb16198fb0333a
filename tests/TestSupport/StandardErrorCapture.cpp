/*
 * Points descriptor 2 at an unlinked temporary file and keeps a duplicate of the old one to put
 * back.
 */
#include "StandardErrorCapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace palomir::test {

StandardErrorCapture::StandardErrorCapture()
{
    char name[] = "/tmp/palomir-stderr-XXXXXX";
    file_ = ::mkstemp(name);
    ::unlink(name);
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
    ::setenv("PALOMIR_TRACE", "1", 1);
}

StandardErrorCapture::~StandardErrorCapture()
{
    ::unsetenv("PALOMIR_TRACE");
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
}

std::string StandardErrorCapture::text() const
{
    std::string out;
    char chunk[4096];
    for (off_t at = 0;;) {
        // Reads at its own offset: descriptor 2 shares file_'s position, and moving it would make
        // later writes land in the wrong place.
        const auto got = ::pread(file_, chunk, sizeof chunk, at);
        if (got <= 0)
            return out;
        out.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
}

} // namespace palomir::test
