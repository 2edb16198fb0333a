#pragma once

#include "Support/SharedFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace palomir {

// One connected TCP socket, accepted by a PalomirTCPServer or opened by a PalomirTCPClient and
// handed to the user as a shared pointer. The user sends on it from one serial context (two
// concurrent sends may interleave their bytes) and may close it; the owning endpoint closes the
// descriptor. Equal connections have equal ids.
class PalomirTCPConnection {
public:
    PalomirTCPConnection(SharedFd handle, std::uint64_t id, std::string peerHost, std::uint16_t peerPort);
    // Shuts the socket down when it is still held here; the descriptor closes with its last holder.
    ~PalomirTCPConnection();
    PalomirTCPConnection(const PalomirTCPConnection&) = delete;
    PalomirTCPConnection& operator=(const PalomirTCPConnection&) = delete;

    // Writes every byte (blocking); true when all went out. An empty buffer is true at once, even
    // on a closed connection. A failed send leaves the connection open: the reader notices.
    bool send(std::span<const std::uint8_t> bytes);
    bool send(std::string_view bytes);

    // Marks the connection closed and shuts the socket down both ways; again does nothing.
    void close();

    std::uint64_t id() const { return id_; }
    const std::string& peerHost() const { return peerHost_; }
    std::uint16_t peerPort() const { return peerPort_; }
    // host:port of the peer.
    std::string key() const { return peerHost_ + ":" + std::to_string(peerPort_); }
    bool isOpen() const;

    bool operator==(const PalomirTCPConnection& other) const { return id_ == other.id_; }

private:
    friend class PalomirTCPServer;
    friend class PalomirTCPClient;

    // The descriptor while the connection is open, else none; holding it keeps the number valid.
    SharedFd openHandle() const;
    // Marks the connection closed and hands its descriptor to the owner, who shuts it down.
    SharedFd takeHandle();

    const std::uint64_t id_;
    const std::string peerHost_;
    const std::uint16_t peerPort_;
    mutable std::mutex lock_;
    SharedFd handle_;
    bool closed_ = false;
};

} // namespace palomir

template <>
struct std::hash<palomir::PalomirTCPConnection> {
    std::size_t operator()(const palomir::PalomirTCPConnection& connection) const noexcept
    {
        return std::hash<std::uint64_t>()(connection.id());
    }
};
