/*
 * Sends a script's bytes and ends its connection by FIN or RST; after either, fd_ is -1 and
 * further calls do nothing.
 */
#include "TestSupport/CameraConnection.h"

#include <sys/socket.h>

namespace palomir::test {

void CameraConnection::send(std::string_view bytes)
{
    while (fd_ >= 0 && !bytes.empty()) {
        const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        // send() may take part of the bytes, so the rest goes round again.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void CameraConnection::close()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    fd_ = -1;
}

void CameraConnection::reset()
{
    if (fd_ < 0)
        return;
    linger hard {1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    fd_ = -1; // the camera's loop closes the descriptor, which now sends RST
}

} // namespace palomir::test
