#pragma once

#include "Net/PalomirUDPServer.h"
#include "Panels/ATEM/ATEMCommand.h"
#include "Panels/ATEM/ATEMPanelSessions.h"
#include "Panels/PanelListenerActor.h"
#include "Panels/PanelListenerStatus.h"
#include "Panels/PanelStatusPublisher.h"
#include "Support/BoundedThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace palomir {

// Answers ATEM hardware panels on a UDP port as if it were the switcher. An actor: its state lives
// on its executor (PanelListenerActor); datagrams from the socket's thread and the 60 ms
// housekeeping passes each become one task there, tagged with the generation of the start that
// made them, so nothing of an earlier run touches a later one. start, stop and publish run there
// and return when done.
class ATEMSwitcherEmulator {
public:
    static constexpr std::uint16_t defaultPort = 9910;
    // Command-driven status reports come at most this often.
    static constexpr std::chrono::milliseconds statusThrottle{100};

    // `panelAddress` is the host of the sender of the last parsed packet.
    struct Status : PanelListenerStatus {
        int connectedPanels = 0;
        bool operator==(const Status&) const = default;
    };

    // The switcher as the application sees it. Source 0 is black, 1 and up the application's
    // sources in order.
    struct Snapshot {
        int program = 0;
        int preview = 0;
        double transitionPosition = 0;
        bool inTransition = false;
        // A lever in someone's hand: its position is not echoed back to panels.
        bool manualTransition = false;
        bool fadeToBlack = false;
        std::set<int> keyersOnAir;
        std::map<int, std::string> sourceNames;
        bool operator==(const Snapshot&) const = default;
    };

    using OnCommand = std::function<void(const ATEMCommand& command)>;
    using OnStatus = std::function<void(const Status& status)>;

    ATEMSwitcherEmulator();
    ~ATEMSwitcherEmulator();
    ATEMSwitcherEmulator(const ATEMSwitcherEmulator&) = delete;
    ATEMSwitcherEmulator& operator=(const ATEMSwitcherEmulator&) = delete;

    // Stops any earlier run, then opens the port and answers panels there. Never throws: a port
    // that cannot be opened lands in the status. Both callbacks run on the emulator's executor.
    void start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus);

    // Ends the run and forgets every panel. Session ids and the command count carry on.
    void stop();

    // The switcher's state; connected panels hear only what changed since the last snapshot.
    void publish(const Snapshot& snapshot);

    Status currentStatus() const;

    // The text form of a command in `lastCommand`, e.g. "setProgram(3)".
    static std::string describe(const ATEMCommand& command);

private:
    void serverStateChanged(const PalomirServerState& state, std::uint16_t port);
    void startHousekeeping(std::uint64_t generation);
    void stopHousekeeping();
    void tick(std::uint64_t generation);
    void establish(PanelFlow& flow);
    void sendInitialDump(PanelFlow& flow);
    void handleInbound(const std::string& code, const std::vector<std::uint8_t>& data);
    std::vector<ATEMMessage> changes(const Snapshot& snapshot) const;
    void publishStatus(bool force);
    void ingest(std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer, std::uint64_t generation);
    int establishedCount() const;
    void sendDatagram(const std::vector<std::uint8_t>& bytes, const PalomirUDPPeer& peer);

    // Touched only on the executor.
    ATEMPanelSessions sessions_;
    OnCommand onCommand_;
    PanelStatusPublisher<Status> reports_;
    std::optional<Snapshot> lastSnapshot_;

    PalomirUDPServer server_;

    std::atomic<bool> tickPending_ = false;

    std::mutex housekeepingLock_;
    std::condition_variable housekeepingWake_;
    bool housekeepingCancelled_ = false;
    BoundedThread housekeeping_;

    mutable PanelListenerActor actor_;
};

} // namespace palomir
