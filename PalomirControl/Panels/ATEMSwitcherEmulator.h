#pragma once

#include "Net/PalomirUDPServer.h"
#include "Panels/ATEMCommand.h"
#include "Panels/ATEMPanelSessions.h"
#include "Support/BoundedThread.h"
#include "Support/SerialExecutor.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace palomir {

// Answers ATEM hardware panels on a UDP port as if it were the switcher. An actor: the panel
// sessions live on its serial executor; datagrams from the socket's thread and the 60 ms
// housekeeping passes each become one task there, tagged with the generation of the start that
// made them, so nothing of an earlier run touches a later one.
class ATEMSwitcherEmulator {
public:
    static constexpr std::uint16_t defaultPort = 9910;
    // Datagrams waiting for the executor; beyond this a flood is dropped at the socket, and the
    // executor's queue always has room for start, stop and housekeeping.
    static constexpr std::size_t maxPendingDatagrams = 1'024;
    using OnCommand = std::function<void(const ATEMCommand& command)>;

    ATEMSwitcherEmulator();
    ~ATEMSwitcherEmulator();
    ATEMSwitcherEmulator(const ATEMSwitcherEmulator&) = delete;
    ATEMSwitcherEmulator& operator=(const ATEMSwitcherEmulator&) = delete;

    // Stops any earlier run, opens the port and answers panels there. Throws PalomirSocketError
    // when the port cannot be opened; port 0 takes a free port, which `port()` then tells.
    // `onCommand` runs on the emulator's executor.
    void start(std::uint16_t port, OnCommand onCommand);

    // Ends the run and forgets every panel. Session ids keep counting across runs.
    void stop();

    std::uint16_t port() const;
    // Established panel sessions, as of the last housekeeping pass or hello.
    int connectedPanels() const;

private:
    void onDatagram(std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer, std::uint64_t generation);
    void startHousekeeping(std::uint64_t generation);
    void stopHousekeeping();
    void tick(std::uint64_t generation);
    void establish(PanelFlow& flow);
    void handleInbound(const std::string& code, const std::vector<std::uint8_t>& data);
    void sendDatagram(const std::vector<std::uint8_t>& bytes, const PalomirUDPPeer& peer);
    // Runs fn on the executor and waits for it; inline when already there.
    template <typename Fn>
    auto onExecutor(Fn fn) const;

    // Touched only on the executor.
    ATEMPanelSessions sessions_;
    std::uint64_t generation_ = 0;
    OnCommand onCommand_;
    std::uint16_t port_ = 0;
    int connectedPanels_ = 0;

    PalomirUDPServer server_;

    std::atomic<std::size_t> pendingDatagrams_ = 0;
    std::atomic<bool> tickPending_ = false;

    std::mutex housekeepingLock_;
    std::condition_variable housekeepingWake_;
    bool housekeepingCancelled_ = false;
    BoundedThread housekeeping_;

    mutable SerialExecutor executor_;
};

} // namespace palomir
