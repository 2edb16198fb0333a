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
class PalomirTCPConnection;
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
class ExecutorTCPConnection final : public ExecutorConnection {
public:
    using OnConnected = std::function<void(const std::optional<PalomirSocketError>& failure)>;

    // Who reads the socket. A thread of the socket's own, handing each burst over to the executor
    // (any executor; the bound on queued bytes applies); or the executor itself, which waits on
    // the socket whenever it has no task and reads each burst straight into the batch it hands on:
    // one thread wakes per burst instead of two. That needs a serial executor, reads only as fast
    // as the actor takes its bytes (TCP holds the peer back, so nothing overflows), and offers no
    // connectInBackground.
    enum class Reading { onSocketThread, onExecutor };

    ExecutorTCPConnection(std::string label, WorkerPool& executor, std::size_t inboundLimit,
                          Reading reading = Reading::onSocketThread);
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

    bool isOpen() const override { return client_ != nullptr || socket_ != nullptr; }
    std::uint64_t generation() const { return generation_; }

private:
    struct Gate;

    void open(std::uint64_t generation, Handlers handlers, bool deliverAtOnce);
    void connected(std::uint64_t generation, std::shared_ptr<PalomirTCPClient> client);
    void failed(std::uint64_t generation, const PalomirSocketError& failure);
    void takeInbound();
    void ended(std::uint64_t generation, const std::optional<std::string>& reason);
    void stopAttempt();
    // Reading on the executor: connects and watches the socket.
    void connectOnExecutor(const std::string& host, std::uint16_t port, double timeoutSeconds, std::uint64_t generation);
    // Everything the socket holds now, up to one batch, then its end when a read met it.
    void readAvailable(std::uint64_t generation);

    const std::string label_;
    std::shared_ptr<Gate> gate_; // shared with the socket threads
    std::uint64_t generation_ = 0;
    bool ended_ = false;
    Handlers handlers_;
    OnConnected onConnected_;
    std::shared_ptr<PalomirTCPClient> client_;
    std::jthread attempt_; // a background connect
    // Reading on the executor: the socket, the executor's watch on it, and the batch being read
    // (its room kept from one burst to the next).
    const Reading reading_;
    WorkerPool& executor_;
    std::shared_ptr<PalomirTCPConnection> socket_;
    std::uint64_t watch_ = 0;
    std::vector<std::uint8_t> received_;
};

} // namespace palomir
