#pragma once

#include "Net/PalomirTCPServer.h"
#include "Panels/StreamDeck/StreamDeckConnectionWriter.h"
#include "Panels/StreamDeck/StreamDeckProtocol.h"
#include "System/SettingsStore.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

// The system's end of the Stream Deck link: a loopback TCP listener that cuts the plug-in's bytes
// into lines, lets a plug-in pair with the six-digit code shown in the settings, checks its token
// on every later request and hands commands to the application core through the hooks. Every
// handled line gets one response line; paired plug-ins also get each published status. With every
// place taken, a newcomer takes that of the oldest connection that has not paired.
//
// The hooks run on the listener's thread with no lock held; the reply functions they receive may
// be called on any thread. Every line for a connection is queued and written, in order and whole,
// by that connection's own writer thread, so publishing and replying never wait on a peer; replies
// leave in the order of their requests, whichever thread answers.
class StreamDeckBridge {
public:
    using Clock = std::chrono::steady_clock;
    using Connection = PalomirTCPServer::Connection;
    using Outlet = StreamDeckConnectionWriter::Outlet;

    struct Status {
        bool listening = false;
        std::uint16_t port = 0;
        std::int64_t pairedClients = 0;
        std::optional<std::string> error;

        bool operator==(const Status&) const = default;
    };

    // The switcher state a plug-in shows on its keys.
    struct Snapshot {
        std::int64_t program = 0;
        std::int64_t preview = 0;
        bool recording = false;
        bool streaming = false;
        bool fadeToBlack = false;
        bool autoFocus = false;
        bool autoIris = false;
        double transitionSeconds = 0;

        bool operator==(const Snapshot&) const = default;
    };

    using CommandReply = std::function<void(const Snapshot& snapshot)>;
    using ThumbnailReply = std::function<void(std::optional<std::vector<std::uint8_t>> jpeg)>;
    using OnCommand = std::function<void(const StreamDeckProtocol::Request& request, CommandReply reply)>;
    using OnPresetThumbnail = std::function<void(std::int64_t preset, ThumbnailReply reply)>;
    using OnStatus = std::function<void(const Status& status)>;
    using OnClientDisconnected = std::function<void()>;

    static constexpr std::uint16_t kDefaultPort = 46321;
    static constexpr const char* kPairingCodeKey = "streamDeckPairingCode";
    static constexpr std::uint32_t kPairingCodeCount = 1'000'000;
    static constexpr std::size_t kTokenBytes = 32;
    static constexpr std::int64_t kFirstPreset = 1;
    static constexpr std::int64_t kLastPreset = 18;
    static constexpr std::size_t kMaximumThumbnailBytes = 262'144;
    // Guessing the code, each connection on its own budget: after a mismatch every pair on that
    // connection in the next second is refused unchecked, and a connection refused this many
    // times is closed. What one connection spends never refuses another's code (the real plug-in
    // beside a mistyping or guessing process).
    static constexpr Clock::duration kPairRetryDelay = std::chrono::seconds(1);
    static constexpr int kMaximumFailedPairs = 5;
    // Re-pairing issues a token each time; beyond this the oldest is forgotten.
    static constexpr std::size_t kMaximumTokens = 1024;
    // Lines waiting for a peer, bounded by each connection's writer.
    static constexpr std::size_t kMaximumQueuedStatuses = StreamDeckConnectionWriter::kMaximumQueuedStatuses;
    static constexpr std::size_t kMaximumQueuedBytes = StreamDeckConnectionWriter::kMaximumQueuedBytes;

    // Reads the pairing code from the settings (a new one replaces a stored value that is not six
    // numeric characters). Does not listen yet. The clock paces pairing attempts. An outlet takes
    // every connection's lines on the thread that makes them ready, instead of writer threads.
    explicit StreamDeckBridge(SettingsStore& settings = SettingsStore::shared(),
                              std::function<Clock::time_point()> clock = Clock::now, Outlet outlet = {});
    ~StreamDeckBridge(); // stops
    StreamDeckBridge(const StreamDeckBridge&) = delete;
    StreamDeckBridge& operator=(const StreamDeckBridge&) = delete;

    // Set once before start.
    void setOnCommand(OnCommand hook);
    void setOnPresetThumbnail(OnPresetThumbnail hook);
    void setOnStatus(OnStatus hook);
    void setOnClientDisconnected(OnClientDisconnected hook);

    // Stops, then listens on 127.0.0.1:port (0 takes a free port, which the status reports). A
    // port that cannot be opened is reported through the status hook, never thrown.
    void start(std::uint16_t port);
    // Stops listening and forgets every buffer, token and pairing.
    void stop();
    // A new code; every token and pairing is forgotten, open connections stay open.
    void renewPairingCode();
    // Queues one "status" line with the snapshot for every paired connection; never waits.
    void publish(const Snapshot& snapshot);
    std::string pairingCode() const;

    // The listener's entry points, public so the byte intake can be driven without a socket.
    void received(std::vector<std::uint8_t> bytes, const Connection& connection);
    void disconnected(const Connection& connection);
    // Bytes held for the connection after its last line feed.
    std::size_t bufferedBytes(std::uint64_t connectionID) const;

private:
    struct Core;

    std::shared_ptr<Core> core_;
    PalomirTCPServer server_;
};

} // namespace palomir
