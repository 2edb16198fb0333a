#pragma once

#include "Support/UniqueFd.h"

#include <memory>

namespace palomir {

// A descriptor shared by every thread that uses it. close(2) runs only when the last holder lets
// go, so a thread still inside recv or send never sees its number reused by a new socket. Owners
// that want the peer and the blocked threads to notice at once shut the socket down first.
class SharedFd {
public:
    SharedFd() = default;
    // Takes ownership of fd (nothing when fd is negative).
    explicit SharedFd(int fd);

    int get() const { return fd_ ? fd_->get() : -1; }
    bool valid() const { return get() >= 0; }
    explicit operator bool() const { return valid(); }

    // This holder lets go; the descriptor closes when no other holder is left.
    void reset() { fd_.reset(); }

private:
    std::shared_ptr<const UniqueFd> fd_;
};

} // namespace palomir
