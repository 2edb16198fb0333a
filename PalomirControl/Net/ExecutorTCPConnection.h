#pragma once

#include "Net/ExecutorConnection.h"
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
// taken in one batch per hand-off, unless the actor reads them on the socket's thread (onArrival).
//
// Every call runs on the executor (the destructor wherever the owner ends). The connection is a
// member of its owner, declared after the executor so that it goes first: its socket threads are
// stopped before the executor goes, and never hold the owner, so none of them can be the one
// that ends it.
class ExecutorTCPConnection final : public ExecutorConnection {
public:
    using OnConnected = std::function<void(const std::optional<PalomirSocketError>& failure)>;

    ExecutorTCPConnection(std::string label, WorkerPool& executor, std::size_t inboundLimit);
    ~ExecutorTCPConnection(); // closes
    ExecutorTCPConnection(const ExecutorTCPConnection&) = delete;
    ExecutorTCPConnection& operator=(const ExecutorTCPConnection&) = delete;

    // Throws PalomirSocketError as PalomirTCPClient::connect does.
    void connect(const std::string& host, std::uint16_t port, double timeoutSeconds, Handlers handlers) override;

    // Closes a current connection, then connects on a thread of its own and returns at once. The
    // outcome comes to onConnected on the executor (no failure: connected) before any byte. A
    // close or the next connect stops the attempt within PalomirTCPClient::kPollInterval.
    void connectInBackground(const std::string& host, std::uint16_t port, double timeoutSeconds, Handlers handlers,
                             OnConnected onConnected);

    bool send(std::span<const std::uint8_t> bytes);
    bool send(std::string_view bytes) override;

    // Ends the connection from this side; onClosed follows as for an end the peer made.
    void hangUp();

    // Ends the connection and its generation.
    void close() override;

    bool isOpen() const override { return client_ != nullptr; }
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
