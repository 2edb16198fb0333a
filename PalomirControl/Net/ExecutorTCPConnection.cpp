#include "Net/ExecutorTCPConnection.h"

#include "Net/PalomirTCPClient.h"
#include "Support/InboundQueue.h"
#include "Support/ThreadName.h"
#include "Support/WorkerPool.h"

#include <mutex>
#include <utility>

namespace palomir {

namespace {

// Calls a copy, so a handler that connects again (replacing the handlers) does not destroy the
// one that is running.
template <typename Handler, typename... Args>
void report(const Handler& handler, const Args&... args)
{
    if (!handler)
        return;
    auto running = handler;
    running(args...);
}

} // namespace

// What the socket threads share with the connection: they post through it, and never touch the
// connection or its owner themselves.
struct ExecutorTCPConnection::Gate {
    using Job = std::function<void(ExecutorTCPConnection&)>;

    Gate(ExecutorTCPConnection& connection, WorkerPool& executor, std::size_t limit)
        : connection(&connection), executor(&executor), inbound(limit)
    {
    }

    std::mutex lock;
    ExecutorTCPConnection* const connection;
    WorkerPool* executor; // none once the connection has gone
    std::weak_ptr<void> owner;
    ExecutorConnection::OnArrival onArrival; // the current generation's, called under the lock
    std::uint64_t current = 0; // the generation whose events are wanted; 0: none
    // Until a background connect's outcome is posted, the events that must follow it wait here.
    bool delivering = false;
    bool takeHeld = false;
    std::optional<std::optional<std::string>> heldEnd;
    InboundQueue inbound;

    // Under the lock. The job runs on the executor only while the owner lives, holding it.
    bool post(Job job)
    {
        if (!executor)
            return false;
        return executor->post([owner = owner, connection = connection, job = std::move(job)] {
            if (auto alive = owner.lock())
                job(*connection);
        });
    }

    void begin(std::uint64_t generation, const Handlers& handlers, bool deliverAtOnce)
    {
        std::lock_guard guard(lock);
        inbound.accept(generation);
        owner = handlers.owner;
        onArrival = handlers.onArrival;
        current = generation;
        delivering = deliverAtOnce;
        takeHeld = false;
        heldEnd.reset();
    }

    void close(bool gone)
    {
        std::lock_guard guard(lock);
        inbound.accept(0);
        onArrival = nullptr;
        current = 0;
        delivering = false;
        takeHeld = false;
        heldEnd.reset();
        if (gone)
            executor = nullptr;
    }

    // On the read thread.
    void received(std::uint64_t generation, std::span<const std::uint8_t> bytes)
    {
        std::lock_guard guard(lock);
        if (generation == current && onArrival)
            return onArrival(bytes);
        if (!inbound.push(generation, std::vector(bytes.begin(), bytes.end())))
            return;
        if (delivering)
            post([](ExecutorTCPConnection& connection) { connection.takeInbound(); });
        else
            takeHeld = true;
    }

    // On the read thread, or wherever the client is closed.
    void finished(std::uint64_t generation, const std::optional<std::string>& reason)
    {
        std::lock_guard guard(lock);
        if (generation != current)
            return;
        if (delivering)
            post([generation, reason](ExecutorTCPConnection& connection) { connection.ended(generation, reason); });
        else
            heldEnd = reason;
    }

    // On a background connect's thread: posts its outcome, then what waited for it, in order.
    void deliverFrom(std::uint64_t generation, Job outcome)
    {
        std::lock_guard guard(lock);
        if (generation != current || !post(std::move(outcome)))
            return;
        delivering = true;
        if (std::exchange(takeHeld, false))
            post([](ExecutorTCPConnection& connection) { connection.takeInbound(); });
        if (heldEnd)
            post([generation, reason = *heldEnd](ExecutorTCPConnection& connection) { connection.ended(generation, reason); });
        heldEnd.reset();
    }

    static void connect(const std::shared_ptr<Gate>& gate, PalomirTCPClient& client, const std::string& host,
                        std::uint16_t port, double timeoutSeconds, std::uint64_t generation, std::stop_token stop)
    {
        client.connect(
            host, port, timeoutSeconds,
            [gate, generation](std::span<const std::uint8_t> bytes) { gate->received(generation, bytes); },
            [gate, generation](const std::optional<std::string>& reason) { gate->finished(generation, reason); },
            std::move(stop));
    }
};

ExecutorTCPConnection::ExecutorTCPConnection(std::string label, WorkerPool& executor, std::size_t inboundLimit)
    : label_(std::move(label)), gate_(std::make_shared<Gate>(*this, executor, inboundLimit))
{
}

ExecutorTCPConnection::~ExecutorTCPConnection()
{
    close();
    gate_->close(true);
}

void ExecutorTCPConnection::open(std::uint64_t generation, Handlers handlers, bool deliverAtOnce)
{
    ended_ = false;
    handlers_ = std::move(handlers);
    gate_->begin(generation, handlers_, deliverAtOnce);
}

void ExecutorTCPConnection::connect(const std::string& host, std::uint16_t port, double timeoutSeconds,
                                    Handlers handlers)
{
    close();
    const auto generation = ++generation_;
    onConnected_ = nullptr;
    // The executor is busy with this call, so whatever the read thread posts comes after it.
    open(generation, std::move(handlers), true);
    auto client = std::make_shared<PalomirTCPClient>(label_);
    Gate::connect(gate_, *client, host, port, timeoutSeconds, generation, {});
    client_ = std::move(client);
}

void ExecutorTCPConnection::connectInBackground(const std::string& host, std::uint16_t port, double timeoutSeconds,
                                                Handlers handlers, OnConnected onConnected)
{
    close();
    const auto generation = ++generation_;
    onConnected_ = std::move(onConnected);
    open(generation, std::move(handlers), false);
    attempt_ = std::jthread([gate = gate_, label = label_, host, port, timeoutSeconds, generation](std::stop_token stop) {
        ThreadName::setCurrent("tcp connect " + label);
        // Held here as well as in the posted outcome, so a refused post never ends the client
        // (and waits for its read thread) under the gate's lock.
        auto client = std::make_shared<PalomirTCPClient>(label);
        try {
            Gate::connect(gate, *client, host, port, timeoutSeconds, generation, std::move(stop));
        } catch (const PalomirSocketError& failure) {
            gate->deliverFrom(generation, [generation, failure](ExecutorTCPConnection& connection) {
                connection.failed(generation, failure);
            });
            return;
        }
        gate->deliverFrom(generation, [generation, client](ExecutorTCPConnection& connection) {
            connection.connected(generation, client);
        });
    });
}

void ExecutorTCPConnection::connected(std::uint64_t generation, std::shared_ptr<PalomirTCPClient> client)
{
    if (generation != generation_)
        return; // a stale client closes as it goes
    stopAttempt(); // it posted this and is returning
    client_ = std::move(client);
    report(onConnected_, std::optional<PalomirSocketError>());
}

void ExecutorTCPConnection::failed(std::uint64_t generation, const PalomirSocketError& failure)
{
    if (generation != generation_)
        return;
    stopAttempt();
    report(onConnected_, std::optional<PalomirSocketError>(failure));
}

void ExecutorTCPConnection::takeInbound()
{
    const auto batch = gate_->inbound.take();
    if (batch.connection != generation_ || ended_)
        return;
    if (batch.overflowed)
        return report(handlers_.onOverflow);
    if (!batch.bytes.empty())
        report(handlers_.onBytes, batch.bytes);
}

void ExecutorTCPConnection::ended(std::uint64_t generation, const std::optional<std::string>& reason)
{
    if (generation != generation_ || ended_)
        return;
    takeInbound(); // what the peer said before it went, e.g. why it refused
    if (generation != generation_)
        return; // a handler closed the connection
    ended_ = true;
    report(handlers_.onClosed, reason);
}

bool ExecutorTCPConnection::send(std::span<const std::uint8_t> bytes)
{
    return client_ && !ended_ && client_->send(bytes);
}

bool ExecutorTCPConnection::send(std::string_view bytes)
{
    return send(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void ExecutorTCPConnection::hangUp()
{
    if (const auto current = client_ ? client_->connection() : nullptr)
        current->close();
}

void ExecutorTCPConnection::close()
{
    ++generation_;
    gate_->close(false);
    stopAttempt();
    if (client_)
        client_->close();
    client_.reset();
}

void ExecutorTCPConnection::stopAttempt()
{
    if (!attempt_.joinable())
        return;
    attempt_.request_stop();
    attempt_.join();
}

} // namespace palomir
