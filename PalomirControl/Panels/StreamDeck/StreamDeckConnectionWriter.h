#pragma once

#include "Net/PalomirTCPServer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace palomir {

// Writes one Stream Deck connection's lines, in order and whole, from a thread of its own (started
// at the first line), so neither the listener's thread nor the main thread ever waits on a peer
// that reads slowly or not at all.
//
// Replies leave in the order of their requests, whichever thread answers: each request takes its
// place in the order when it is handled, and a reply filled in early waits for every earlier one.
// Status lines answer no request and are queued ahead of replies still being worked on.
class StreamDeckConnectionWriter {
public:
    using Connection = PalomirTCPServer::Connection;
    using ReplyPlace = std::uint64_t;
    // Takes the lines instead of the connection, on the thread that made them ready (none: close);
    // the bridge's intake can then run without a thread or a socket.
    using Outlet = std::function<void(const Connection& connection, std::optional<std::string_view> line)>;

    // A status supersedes the oldest one still queued once this many wait; a peer that leaves this
    // many bytes of replies unread has stopped reading and is closed, and so is one that floods the
    // host with this many requests still unanswered.
    static constexpr std::size_t kMaximumQueuedStatuses = 16;
    static constexpr std::size_t kMaximumQueuedBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaximumUnansweredReplies = 4096;

    explicit StreamDeckConnectionWriter(Connection connection, Outlet outlet = {});
    // Closing first wakes a writer blocked on a peer that stopped reading; then it is joined.
    ~StreamDeckConnectionWriter();
    StreamDeckConnectionWriter(const StreamDeckConnectionWriter&) = delete;
    StreamDeckConnectionWriter& operator=(const StreamDeckConnectionWriter&) = delete;

    // The next place in the reply order, for a request being handled now.
    ReplyPlace reserveReply();
    // The reply for its place; it leaves once every earlier reply has. Nothing for a place already
    // filled or given up.
    void fillReply(ReplyPlace place, std::string line);
    // A reply that will never come no longer holds up the later ones.
    void abandonReply(ReplyPlace place);
    // A reply in the next place, ready at once.
    void queueReply(std::string line);
    void queueStatus(std::string line);
    // Closes the connection once the lines queued before are written.
    void queueClose();

private:
    enum class Kind { reply, status, close };
    struct Outgoing {
        Kind kind;
        std::string line;
        ReplyPlace place = 0;
        bool ready = true;
    };

    // Under `lock_`: the reply still awaited in that place, or the end of the queue.
    std::deque<Outgoing>::iterator waitingReply(ReplyPlace place);
    // Under `lock_`: queues the item; false when the connection has to be closed instead.
    bool append(Outgoing item);
    void wake(bool overflow);
    void dropOldestStatus();
    // Under `lock_`: the line at the front when it may leave now.
    std::optional<Outgoing> takeReady();
    void deliver(const Outgoing& item);
    void drainToOutlet();
    void write(const std::stop_token& stop);

    const Connection connection_;
    const Outlet outlet_;
    std::mutex outletLock_; // one drain at a time, so the outlet sees the lines in order
    std::mutex lock_;
    std::condition_variable_any queueChanged_;
    std::deque<Outgoing> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t queuedStatuses_ = 0;
    std::size_t unansweredReplies_ = 0; // places reserved and neither filled nor given up
    ReplyPlace nextPlace_ = 1;
    std::jthread writer_; // last: it stops before what it uses goes
};

} // namespace palomir
