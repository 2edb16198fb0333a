#pragma once

#include "Net/PalomirTCPServer.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace palomir {

// Writes one Stream Deck connection's lines, in order and whole, from a thread of its own (started
// at the first line), so neither the listener's thread nor the main thread ever waits on a peer
// that reads slowly or not at all.
class StreamDeckConnectionWriter {
public:
    using Connection = PalomirTCPServer::Connection;

    // A status supersedes the oldest one still queued once this many wait; a peer that leaves this
    // many bytes of replies unread has stopped reading and is closed.
    static constexpr std::size_t kMaximumQueuedStatuses = 16;
    static constexpr std::size_t kMaximumQueuedBytes = 8 * 1024 * 1024;

    explicit StreamDeckConnectionWriter(Connection connection);
    // Closing first wakes a writer blocked on a peer that stopped reading; then it is joined.
    ~StreamDeckConnectionWriter();
    StreamDeckConnectionWriter(const StreamDeckConnectionWriter&) = delete;
    StreamDeckConnectionWriter& operator=(const StreamDeckConnectionWriter&) = delete;

    void queueReply(std::string line);
    void queueStatus(std::string line);
    // Closes the connection once the lines queued before are written.
    void queueClose();

private:
    enum class Kind { reply, status, close };
    struct Outgoing {
        Kind kind;
        std::string line;
    };

    void enqueue(Kind kind, std::string line);
    void dropOldestStatus();
    void write(const std::stop_token& stop);

    const Connection connection_;
    std::mutex lock_;
    std::condition_variable_any queueChanged_;
    std::deque<Outgoing> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t queuedStatuses_ = 0;
    std::jthread writer_; // last: it stops before what it uses goes
};

} // namespace palomir
