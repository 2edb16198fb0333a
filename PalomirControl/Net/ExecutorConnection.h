#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// What an actor needs of its outgoing connection, every call on the actor's executor and every
// handler run there. ExecutorTCPConnection is the one over TCP; a fuzz target gives an actor one
// that plays the peer's bytes itself.
class ExecutorConnection {
public:
    using OnBytes = std::function<void(const std::vector<std::uint8_t>& bytes)>;
    using OnOverflow = std::function<void()>;
    using OnClosed = std::function<void(const std::optional<std::string>& reason)>;
    using OnArrival = std::function<void(std::span<const std::uint8_t> bytes)>;

    // Run on the executor for the current connection only, while the owner lives.
    struct Handlers {
        // Held for the length of each call, so a call that lets the owner go does not end it
        // mid-way; once it has gone nothing is handed over.
        std::weak_ptr<void> owner;
        OnBytes onBytes; // received bytes in order, never empty
        OnOverflow onOverflow; // more than the bound arrived before a take: those bytes are gone
        // The peer or the network ended the connection (close() does not report): once, after
        // every byte. An orderly end carries no reason.
        OnClosed onClosed;
        // Called on the socket's thread with each arrival, in order, in place of onBytes: for an
        // owner that reads the bytes where they lie and hands itself only what it made of them.
        // The bytes are valid for the call only; once close() has returned it is not called again.
        // None: arrivals are queued for onBytes.
        OnArrival onArrival;
    };

    virtual ~ExecutorConnection() = default;

    // Closes a current connection, then connects within timeoutSeconds, blocking the executor.
    // Throws PalomirSocketError when it cannot.
    virtual void connect(const std::string& host, std::uint16_t port, double timeoutSeconds, Handlers handlers) = 0;
    // Every byte through the connection; false without one, once its end was reported, or when
    // the write failed.
    virtual bool send(std::string_view bytes) = 0;
    // Ends the connection: nothing more is reported for it.
    virtual void close() = 0;
    // From a successful connect until close(), even after its end was reported.
    virtual bool isOpen() const = 0;
};

} // namespace palomir
