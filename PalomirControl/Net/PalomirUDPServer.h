#pragma once

#include "Net/PalomirServerState.h"
#include "Net/PalomirUDPPeer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The one UDP endpoint: an IPv4 datagram socket bound to a port on every local address, read on a
// thread of its own. Datagrams and a run-time failure arrive on that thread; `listening` on the
// thread that calls start, `idle` on the thread that calls stop. Callbacks run with no lock held
// and may call send.
class PalomirUDPServer {
public:
    using State = PalomirServerState;
    using OnDatagram = std::function<void(std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer)>;
    using OnState = std::function<void(const State& state)>;

    static constexpr std::chrono::milliseconds kPollInterval {200};
    static constexpr std::chrono::milliseconds kStopWait {2000};
    static constexpr std::size_t kReceiveBufferBytes = 65536;

    explicit PalomirUDPServer(std::string label);
    ~PalomirUDPServer(); // stops
    PalomirUDPServer(const PalomirUDPServer&) = delete;
    PalomirUDPServer& operator=(const PalomirUDPServer&) = delete;

    // Stops a running server first (its old onState hears `idle`), binds and starts the receive
    // thread. Throws PalomirSocketError when the socket cannot be made or bound; a multicast group
    // that no interface joins is logged and never fails the start. Port 0 takes a free port,
    // which `listening` reports.
    void start(std::uint16_t port, bool allowAddressReuse, bool allowBroadcast,
               std::optional<std::string> multicastGroup, OnDatagram onDatagram, OnState onState = {});

    // Waits at most kStopWait for the receive thread, then reports `idle`. Nothing when idle.
    void stop();

    // One datagram to the peer; true only when the system took every byte. An empty buffer sends
    // an empty datagram.
    bool send(std::span<const std::uint8_t> bytes, const PalomirUDPPeer& peer);
    bool send(std::string_view bytes, const PalomirUDPPeer& peer);

    bool isListening() const;
    const std::string& label() const { return label_; }
    // The receive thread's full name, e.g. "Palomir UDP atem-panel:9910" (the OS keeps 15 bytes).
    std::string threadName() const;

private:
    struct Core;

    std::string label_;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
