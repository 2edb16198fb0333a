#pragma once

#include "Net/PalomirServerState.h"
#include "Net/PalomirTCPConnection.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace palomir {

// Listens on an IPv4 port and serves up to kMaxConnections accepted connections from one thread
// of its own. Connections, data, losses and a run-time failure arrive on that thread; `listening`
// on the thread that calls start, `idle` on the thread that calls stop. Callbacks run with no lock
// held and may send on any connection.
class PalomirTCPServer {
public:
    using State = PalomirServerState;
    using Connection = std::shared_ptr<PalomirTCPConnection>;
    using OnConnect = std::function<void(const Connection& connection)>;
    using OnData = std::function<void(std::vector<std::uint8_t> bytes, const Connection& connection)>;
    using OnDisconnect = std::function<void(const Connection& connection)>;
    using OnState = std::function<void(const State& state)>;

    static constexpr std::size_t kMaxConnections = 64;
    static constexpr int kListenBacklog = 16;
    static constexpr std::chrono::milliseconds kPollInterval {200};
    static constexpr std::chrono::milliseconds kStopWait {2000};
    static constexpr std::chrono::milliseconds kReapInterval {1000};
    static constexpr std::chrono::milliseconds kDefaultIdleLimit {300'000};
    static constexpr std::size_t kReceiveBufferBytes = 65536;

    // What a server holding kMaxConnections does with a newcomer; either way one diagnostics line.
    enum class WhenFull {
        refuseNewcomer, // closes it
        // The connection idle the longest is dropped (with onDisconnect) and the newcomer taken,
        // so idle peers cannot lock out a panel.
        dropLongestIdle,
        // The oldest connection that `mayMakeWay` lets go is dropped (with onDisconnect) and the
        // newcomer taken; the newcomer is closed when it lets none go.
        dropOldestThatMayMakeWay,
    };
    // Asked on the serve thread with no lock held.
    using MayMakeWay = std::function<bool(const Connection& connection)>;

    // A connection whose peer sends nothing for idleLimit is dropped.
    explicit PalomirTCPServer(std::string label, std::chrono::milliseconds idleLimit = kDefaultIdleLimit,
                              WhenFull whenFull = WhenFull::refuseNewcomer, MayMakeWay mayMakeWay = {});
    ~PalomirTCPServer(); // stops
    PalomirTCPServer(const PalomirTCPServer&) = delete;
    PalomirTCPServer& operator=(const PalomirTCPServer&) = delete;

    // Stops a running server first (its old onState hears `idle`), listens and starts the serve
    // thread. Throws PalomirSocketError when the socket cannot be made, bound or put to listen.
    // Address reuse is SO_REUSEADDR only, so a second listener on the port still fails. Port 0
    // takes a free port, which `listening` reports.
    void start(std::uint16_t port, bool allowAddressReuse, bool loopbackOnly, OnConnect onConnect,
               OnData onData, OnDisconnect onDisconnect = {}, OnState onState = {});

    // Waits at most kStopWait for the serve thread, closes every connection (without
    // onDisconnect) and reports `idle`. Nothing when not running.
    void stop();

    bool isListening() const;
    const std::string& label() const { return label_; }
    // The serve thread's full name, e.g. "Palomir TCP Stream Deck:46321" (the OS keeps 15 bytes).
    std::string threadName() const;

private:
    struct Core;

    std::string label_;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
