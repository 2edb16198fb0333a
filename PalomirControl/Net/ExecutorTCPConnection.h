#pragma once

#include "Net/PalomirSocketError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace palomir {

class PalomirTCPClient;
class WorkerPool;

// An actor's outgoing TCP connection: what the socket's thread receives is handed to the actor's
// own executor. Each connect and each close begins a new generation, and whatever an earlier
// generation left queued is dropped there, so an actor that closes and connects again never reads
// the old connection's tail or hears its end. Received bytes wait in a bounded queue and are
// taken in one batch per hand-off.
//
// Every call runs on the executor (the destructor wherever the owner ends). The connection is a
// member of its owner, declared after the executor so that it goes first: its socket threads are
// stopped before the executor goes, and never hold the owner, so none of them can be the one
// that ends it.
class ExecutorTCPConnection {
public:
    using OnBytes = std::function<void(const std::vector<std::uint8_t>& bytes)>;
    using OnOverflow = std::function<void()>;
    using OnClosed = std::function<void(const std::optional<std::string>& reason)>;
    using OnConnected = std::function<void(const std::optional<PalomirSocketError>& failure)>;

    // Run on the executor for the current generation only, while the owner lives.
    struct Handlers {
        // Held for the length of each call, so a call that lets the owner go does not end it
        // mid-way; once it has gone nothing is handed over.
        std::weak_ptr<void> owner;
        OnBytes onBytes; // received bytes in order, never empty
        OnOverflow onOverflow; // more than the bound arrived before a take: those bytes are gone
        // The peer or the network ended the connection (close() does not report): once, after
        // every byte. An orderly end carries no reason.
        OnClosed onClosed;
    };

    ExecutorTCPConnection(std::string label, WorkerPool& executor, std::size_t inboundLimit);
    ~ExecutorTCPConnection(); // closes
    ExecutorTCPConnection(const ExecutorTCPConnection&) = delete;
    ExecutorTCPConnection& operator=(const ExecutorTCPConnection&) = delete;

    // Closes a current connection, then connects within timeoutSeconds, blocking the executor.
    // Throws PalomirSocketError as PalomirTCPClient::connect does.
    void connect(const std::string& host, std::uint16_t port, double timeoutSeconds, Handlers handlers);

    // Closes a current connection, then connects on a thread of its own and returns at once. The
    // outcome comes to onConnected on the executor (no failure: connected) before any byte. A
    // close or the next connect stops the attempt within PalomirTCPClient::kPollInterval.
    void connectInBackground(const std::string& host, std::uint16_t port, double timeoutSeconds, Handlers handlers,
                             OnConnected onConnected);

    // Every byte through the connection; false without one, once its end was reported, or when
    // the write failed.
    bool send(std::span<const std::uint8_t> bytes);
    bool send(std::string_view bytes);

    // Ends the connection from this side; onClosed follows as for an end the peer made.
    void hangUp();

    // Ends the connection and its generation: nothing more is reported for it.
    void close();

    // From a successful connect until close(), even after its end was reported.
    bool isOpen() const { return client_ != nullptr; }
    std::uint64_t generation() const { return generation_; }

private:
    struct Gate;

    void open(std::uint64_t generation, Handlers handlers, bool deliverAtOnce);
    void connected(std::uint64_t generation, std::shared_ptr<PalomirTCPClient> client);
    void failed(std::uint64_t generation, const PalomirSocketError& failure);
    void takeInbound();
    void ended(std::uint64_t generation, const std::optional<std::string>& reason);
    void stopAttempt();

    const std::string label_;
    std::shared_ptr<Gate> gate_; // shared with the socket threads
    std::uint64_t generation_ = 0;
    bool ended_ = false;
    Handlers handlers_;
    OnConnected onConnected_;
    std::shared_ptr<PalomirTCPClient> client_;
    std::jthread attempt_; // a background connect
};

} // namespace palomir
