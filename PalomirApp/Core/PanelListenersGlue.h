#pragma once

#include "Core/PanelNetwork.h"
#include "Panels/AW/PanelListener.h"
#include "Panels/Network/IPCardDiscoveryResponder.h"
#include "Panels/Pelco/PelcoPanelListener.h"
#include "Panels/VISCA/ViscaPanelListener.h"
#include "Scheduling/MainThreadScheduler.h"
#include "Scheduling/SerialTaskChain.h"
#include "Support/UUID.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

class AppState;
struct Camera;

// The camera-control panels that take this computer for a camera: switches their five services
// (the AW panel listener, its announcement, the network-setup responder, the VISCA and the Pelco
// listener) on and off together, keeps their statuses, carries out every panel command on the
// drive road the operator's own controls use, follows the camera selected on one AW panel, and
// looks for free addresses a panel could be given.
//
// AW and Pelco commands each become one queued main-thread call, in arrival order. A VISCA command
// never waits for the main thread: it is resolved on the panel drive target on the listener's
// thread and carried out there in arrival order on the drive queue, beside the application's own
// stops; only its selection change and the activity meters are queued for the main thread.
// Main thread only, except where said.
class PanelListenersGlue {
public:
    static constexpr const char* kEnabledKey = "panelEnabled";
    static constexpr const char* kPortKey = "panelPort";
    static constexpr const char* kFollowAddressKey = "panelFollowAddress";
    static constexpr std::chrono::milliseconds kAnnouncementInterval {5000};
    static constexpr std::chrono::milliseconds kFollowInterval {500};
    static constexpr double kFollowProbeTimeout = 1.5; // seconds
    // The selection follows the panel only this soon after its last AW command: a panel the
    // operator has put down does not take the selection back.
    static constexpr std::chrono::seconds kFollowWindow {10};
    static constexpr int kFreeAddressLimit = 5;
    static constexpr const char* kDeviceName = "Palomir";
    static constexpr const char* kFallbackMask = "255.255.255.0";
    static constexpr const char* kFallbackGateway = "0.0.0.0";

    // `state` must outlive the glue.
    explicit PanelListenersGlue(AppState& state);
    // Lets a running settings job finish, then stops the VISCA listener, whose commands use the
    // drive queue that goes away with the state.
    ~PanelListenersGlue();
    PanelListenersGlue(const PanelListenersGlue&) = delete;
    PanelListenersGlue& operator=(const PanelListenersGlue&) = delete;

    // Stores the panel switch and AW port, restarts the follow poll, and queues a settings job
    // that starts or stops the five services as the switch reads when the job runs.
    void applyPanelSettings();
    // Written to the settings at once; the follow poll reads it at each tick.
    void setPanelFollowAddress(std::string address);
    // Stops the follow poll; restarts it while the panels are on and a panel address is set.
    void startPanelFollow();
    // Up to kFreeAddressLimit free addresses into the surfaces facet; ignored while a scan runs.
    void findFreeAddresses();
    // Selects the camera numbered `number` from 1, unless it is selected already or absent.
    void selectSlot(int number);

    void applyPanelCommand(const PanelListener::Command& command);
    void applyPelcoCommand(const PelcoPanelListener::Command& command);
    // From the VISCA listener's thread (or any other): resolves the command on the panel drive
    // target and carries it out on the drive queue at once; never waits for the main thread.
    void carryOutViscaCommand(const ViscaPanelListener::Command& command);
    // Shows a VISCA panel's drive on the activity meters.
    void recordViscaPanelActivity(const ViscaPanelListener::Command& command);
    // Makes the camera a VISCA panel chose the selected one, leaving the panel in charge. Every
    // camera's stop was queued on the drive queue ahead of the panel's command already.
    void applyPanelCameraSelection(const UUID& id);

    // From any thread: what the network-setup responder answers; none without an address, an
    // interface carrying it or that interface's hardware address.
    static std::optional<IPCardDiscoveryResponder::DeviceInfo> deviceInfo(const PanelNetwork& network);

    // The one chain of panel settings jobs, shared by every control-surface switch.
    SerialTaskChain& settingsJobs() { return *settingsJobs_; }

    // When an AW panel's last command arrived, on the scheduler's clock.
    std::optional<MainThreadScheduler::Instant> lastPanelCommandAt() const { return lastPanelCommandAt_; }

private:
    struct Hooks;

    void runSettingsJob(SerialTaskChain::Done done);
    Hooks hooks();
    // On the chain's worker: the five services on or off, in their fixed order.
    void switchServices(bool on, std::uint16_t awPort, const Hooks& hooks);
    void pollFollowedPanel();
    void followedPanelAnswered(std::uint64_t probe, std::optional<int> number);

    AppState& state_;
    std::optional<MainThreadScheduler::Instant> lastPanelCommandAt_;
    std::optional<int> lastPelcoCameraAddress_;
    ScheduledWork followTimer_;
    // Follow probes are numbered as they start; an answer older than one applied already is stale.
    std::uint64_t probesStarted_ = 0;
    std::uint64_t latestAppliedProbe_ = 0;
    // The guard of queued main-thread calls: none reaches a destroyed glue.
    QObject context_;
    // Taken on the main thread; the threads that queue calls copy it.
    const QPointer<QObject> guard_ {&context_};
    std::unique_ptr<SerialTaskChain> settingsJobs_;
};

} // namespace palomir
