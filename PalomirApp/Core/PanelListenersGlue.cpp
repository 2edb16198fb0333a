/*
 * Joins the panel listeners to the application. A settings job builds the hooks on the main thread
 * and starts or stops the services on a worker. AW and Pelco commands then come back as guarded
 * main-thread calls, while VISCA commands run on the listener's own thread and post only their
 * selection and meter updates. Separately, a timer polls one AW panel for its selected camera, and
 * late or outdated answers are dropped. The guard made from context_ ties queued calls to the life
 * of the glue.
 */
#include "Core/PanelListenersGlue.h"

#include "Camera/CameraControlCentre.h"
#include "Camera/CameraSession.h"
#include "Camera/NetworkAddressTools.h"
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/PanelStatusRelay.h"
#include "Panels/Network/PanelAnnouncer.h"
#include "Panels/Network/PanelProbe.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/BlockingIOPool.h"
#include "Support/Overloaded.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace palomir {

namespace {

// This computer's address and the interface carrying it, when that interface has a hardware address.
std::optional<std::pair<std::string, PalomirNetworkInterface>> carryingInterface(const PanelNetwork& network)
{
    // Any missing step gives none. Since the hardware address is tested here, both callers
    // dereference it without a test of their own.
    auto address = network.localIPv4Address();
    if (!address)
        return std::nullopt;
    auto carrying = network.interfaceCarrying(*address);
    if (!carrying || !carrying->hardwareAddress)
        return std::nullopt;
    return std::make_pair(*address, *carrying);
}

// A VISCA panel's preset on the blocking pool, as the application's own presets go. The panel
// shows nothing of a failure and the operator asked for nothing, so a refusal is dropped.
void panelPresetCall(std::shared_ptr<CameraControlCentre> control, Camera camera,
                     std::function<void(CameraSession&)> call)
{
    // The task owns its camera copy and a share of the control centre, so it needs nothing of the
    // glue and may finish after the glue is gone.
    BlockingIOPool::shared().post([control = std::move(control), camera = std::move(camera), call = std::move(call)] {
        try {
            call(*control->session(camera));
        } catch (const std::exception&) {
            // Dropped on purpose: see above.
        }
    });
}

} // namespace

// The services' callbacks, made on the main thread: commands and statuses each become one queued
// main-thread call, dropped once the glue is gone. The AW and Pelco listeners outlive the glue
// with these installed, so those callbacks touch nothing of it on their own threads.
struct PanelListenersGlue::Hooks {
    PanelListener::OnCommand awCommand;
    PanelListener::OnStatus awStatus;
    ViscaPanelListener::OnCommand viscaCommand;
    ViscaPanelListener::OnStatus viscaStatus;
    PelcoPanelListener::OnCommand pelcoCommand;
    PelcoPanelListener::OnStatus pelcoStatus;
    IPCardDiscoveryResponder::OnStatus ipCardStatus;
    IPCardDiscoveryResponder::DeviceInfoSource deviceInfo;
    // Held by value, so the worker and the responder read their own copy and not the application's
    // environment.
    PanelNetwork network;
    std::uint16_t viscaPort = 0;
    std::uint16_t pelcoPort = 0;
};

PanelListenersGlue::PanelListenersGlue(AppState& state)
    : state_(state), settingsJobs_(std::make_unique<SerialTaskChain>("com.corbenhale.palomir.panel-settings"))
{
}

PanelListenersGlue::~PanelListenersGlue()
{
    // The chain goes first because a job still running could start the VISCA listener again after
    // the stop below. The listener must then be stopped because its callback uses the glue
    // directly, without a guard.
    settingsJobs_.reset();
    state_.viscaPanel().stop();
}

void PanelListenersGlue::applyPanelSettings()
{
    // Only queued here: the services switch later on a worker, while the follow poll and the
    // stored settings change at once.
    settingsJobs_->add([this](SerialTaskChain::Done done) { runSettingsJob(std::move(done)); });
    startPanelFollow();
    auto& reader = state_.settings().reader;
    reader.setFlag(kEnabledKey, state_.surfaces().panelEnabled.get());
    reader.setInteger(kPortKey, state_.surfaces().panelPort.get());
}

// Reads the switch and the port as they are when the job runs: the last apply decides.
void PanelListenersGlue::runSettingsJob(SerialTaskChain::Done done)
{
    const bool on = state_.surfaces().panelEnabled.get();
    const std::uint16_t port = state_.surfaces().panelPort.get();
    // The capture calls hooks() here, before the work leaves the main thread, so the worker gets
    // finished callbacks and copied values. `done` travels into the second step, so the job ends
    // only after that step has run.
    settingsJobs_->offMainThread([this, on, port, hooks = hooks()] { switchServices(on, port, hooks); },
                                 [this, on, done = std::move(done)] {
                                     if (!on) {
                                         auto& surfaces = state_.surfaces();
                                         surfaces.panelStatus.set({});
                                         surfaces.viscaPanelStatus.set({});
                                         surfaces.ipCardStatus.set({});
                                     }
                                     done();
                                 });
}

PanelListenersGlue::Hooks PanelListenersGlue::hooks()
{
    auto& surfaces = state_.surfaces();
    const PanelNetwork& network = state_.environment().panelNetwork;
    // The AW and Pelco callbacks carry a copy of the guard and use `this` only inside the posted
    // call. The VISCA callback enters the glue straight from the listener's thread, so it depends
    // on the destructor stopping that listener.
    return {
        .awCommand =
            [this, guard = guard_](const PanelListener::Command& command) {
                BackgroundWork::postToMainThread(guard, [this, command] { applyPanelCommand(command); });
            },
        .awStatus = PanelStatusRelay::into(surfaces.panelStatus, &context_),
        .viscaCommand = [this](const ViscaPanelListener::Command& command) { carryOutViscaCommand(command); },
        .viscaStatus = PanelStatusRelay::into(surfaces.viscaPanelStatus, &context_),
        .pelcoCommand =
            [this, guard = guard_](const PelcoPanelListener::Command& command) {
                BackgroundWork::postToMainThread(guard, [this, command] { applyPelcoCommand(command); });
            },
        .pelcoStatus = PanelStatusRelay::into(surfaces.pelcoPanelStatus, &context_),
        .ipCardStatus = PanelStatusRelay::into(surfaces.ipCardStatus, &context_),
        .deviceInfo = [network] { return deviceInfo(network); },
        .network = network,
        .viscaPort = state_.environment().ports.viscaPanelPort,
        .pelcoPort = state_.environment().ports.pelcoPanelPort,
    };
}

// Each service's start stops what it ran first, so switching on while on restarts all five.
void PanelListenersGlue::switchServices(bool on, std::uint16_t awPort, const Hooks& hooks)
{
    if (!on) {
        state_.panel().stop();
        state_.viscaPanel().stop();
        state_.pelcoPanel().stop();
        state_.panelAnnouncer().stop();
        state_.ipCardResponder().stop();
        return;
    }
    // Switching on again is how a changed port takes effect: the listener is started anew with the
    // port read for this job.
    state_.panel().start(awPort, hooks.awCommand, hooks.awStatus);
    // Without an interface to name, the announcement is left as it was.
    if (auto carrying = carryingInterface(hooks.network))
        state_.panelAnnouncer().start(*carrying->second.hardwareAddress, kAnnouncementInterval);
    state_.ipCardResponder().start(hooks.deviceInfo, hooks.ipCardStatus);
    state_.viscaPanel().start(hooks.viscaPort, hooks.viscaCommand, hooks.viscaStatus);
    state_.pelcoPanel().start(hooks.pelcoPort, hooks.pelcoCommand, hooks.pelcoStatus);
}

std::optional<IPCardDiscoveryResponder::DeviceInfo> PanelListenersGlue::deviceInfo(const PanelNetwork& network)
{
    auto carrying = carryingInterface(network);
    if (!carrying)
        return std::nullopt;
    const auto& [address, interface] = *carrying;
    // A missing netmask or gateway is filled with the fallback, so an interface that reports
    // neither can still be answered for; only the address and the hardware address are required.
    return IPCardDiscoveryResponder::DeviceInfo {
        .mac = *interface.hardwareAddress,
        .ip = address,
        .mask = interface.netmask.value_or(kFallbackMask),
        .gateway = network.defaultGateway().value_or(kFallbackGateway),
        .name = kDeviceName,
    };
}

void PanelListenersGlue::setPanelFollowAddress(std::string address)
{
    // This touches no timer. Because startPanelFollow() starts none for an empty address, a first
    // address is polled only after that has been called again.
    state_.surfaces().panelFollowAddress.set(address);
    state_.settings().reader.setString(kFollowAddressKey, address);
}

void PanelListenersGlue::applyPanelCommand(const PanelListener::Command& command)
{
    // Stamped for every AW command, even those ignored below, so any sign of use opens the window
    // in which the selection follows the panel.
    lastPanelCommandAt_ = state_.scheduler().now();
    CameraDriving& driving = state_.cameraDriving();
    PanelActivityMonitor& activity = state_.panelActivity();
    std::visit(Overloaded {
                   [&](const AWPanelCommand::Drive& drive) {
                       activity.record(drive.axis, drive.speed);
                       driving.drive(drive.axis, drive.speed);
                   },
                   [&](const AWPanelCommand::DrivePanTilt& drive) {
                       activity.record(PTZAxis::pan, drive.pan);
                       activity.record(PTZAxis::tilt, drive.tilt);
                       driving.drive(PTZAxis::pan, drive.pan);
                       driving.drive(PTZAxis::tilt, drive.tilt);
                   },
                   [&](const AWPanelCommand::RecallPreset& recall) {
                       // AW preset numbers go through presetNumber() for both recall and store, so
                       // the two stay in step. The Pelco and VISCA numbers are passed on as they
                       // come.
                       driving.recallPreset(CameraDriving::presetNumber(recall.number));
                   },
                   [&](const AWPanelCommand::StorePreset& store) {
                       driving.storePreset(CameraDriving::presetNumber(store.number));
                   },
                   [&](const AWPanelCommand::AutoFocus& autoFocus) { driving.setAutoFocus(autoFocus.on); },
                   [&](const AWPanelCommand::AutoIris& autoIris) { driving.setAutoIris(autoIris.on); },
                   [](const AWPanelCommand::PowerOn&) {},
                   [](const AWPanelCommand::Unhandled&) {},
               },
               command.value);
}

void PanelListenersGlue::applyPelcoCommand(const PelcoPanelListener::Command& command)
{
    CameraDriving& driving = state_.cameraDriving();
    PanelActivityMonitor& activity = state_.panelActivity();
    // The helpers pair each meter reading with its drive, so the handlers below cannot do one
    // without the other.
    auto driveAxis = [&](PTZAxis axis, double speed) {
        activity.record(axis, speed);
        driving.drive(axis, speed);
    };
    auto drivePanTilt = [&](double pan, double tilt) {
        activity.record(PTZAxis::pan, pan);
        activity.record(PTZAxis::tilt, tilt);
        driving.drivePanTilt(pan, tilt);
    };
    std::visit(Overloaded {
                   [&](const PanelCameraCommand::Axes& axes) { drivePanTilt(axes.pan, axes.tilt); },
                   [&](const PanelCameraCommand::Zoom& zoom) { driveAxis(PTZAxis::zoom, zoom.speed); },
                   [&](const PanelCameraCommand::Focus& focus) { driveAxis(PTZAxis::focus, focus.speed); },
                   [&](const PanelCameraCommand::Iris& iris) { driveAxis(PTZAxis::iris, iris.speed); },
                   [&](const PanelCameraCommand::RecallPreset& recall) { driving.recallPreset(recall.number); },
                   [&](const PanelCameraCommand::StorePreset& store) { driving.storePreset(store.number); },
                   [&](const PanelCameraCommand::SelectCamera& select) {
                       // A panel repeats its selection; only a new number is carried out.
                       if (lastPelcoCameraAddress_ == select.camera)
                           return;
                       // For the sequence 2, 2, 3 a selection is made at the first 2 and at 3. If
                       // the operator picks another camera on screen in between, the repeated 2
                       // does not take the selection back.
                       lastPelcoCameraAddress_ = select.camera;
                       selectSlot(select.camera);
                   },
                   // Pan and tilt only: a zoom under way goes on until the panel sends zoom 0.
                   [&](const PanelCameraCommand::Stop&) { drivePanTilt(0, 0); },
               },
               command);
}

void PanelListenersGlue::carryOutViscaCommand(const ViscaPanelListener::Command& command)
{
    // Resolving gives copies, so nothing below holds the drive target's lock while it works with
    // the queue.
    auto event = state_.panelDriveTarget().resolve(command);
    CameraDriveQueue& queue = state_.cameraDriving().driveQueue();
    if (event.selectionID) {
        // Queued ahead of the command, so the selection's stop of every camera never undoes the
        // panel's first command to its new camera; the main-thread step adds no second stop.
        queue.stopEverything();
        // The id is captured by value because the event ends with this call, long before the main
        // thread may get to it.
        BackgroundWork::postToMainThread(guard_, [this, id = *event.selectionID] { applyPanelCameraSelection(id); });
    }
    // Without a camera, as when the panel's number is beyond the roster, nothing is driven, but
    // the meters below still show the command.
    if (event.camera) {
        const Camera& camera = *event.camera;
        std::visit(Overloaded {
                       [&](const PanelCameraCommand::Axes& axes) {
                           // Pan and tilt go in one call, so a diagonal move reaches the queue as
                           // a single drive.
                           queue.drive(camera, {{PTZAxis::pan, axes.pan}, {PTZAxis::tilt, axes.tilt}});
                       },
                       [&](const PanelCameraCommand::Zoom& zoom) { queue.drive(camera, {{PTZAxis::zoom, zoom.speed}}); },
                       [&](const PanelCameraCommand::Focus& focus) {
                           queue.drive(camera, {{PTZAxis::focus, focus.speed}});
                       },
                       [&](const PanelCameraCommand::Iris& iris) { queue.drive(camera, {{PTZAxis::iris, iris.speed}}); },
                       [&](const PanelCameraCommand::RecallPreset& recall) {
                           // Sent to the blocking pool and not run here, since a session call that
                           // waits for the camera would hold up the listener's next commands.
                           panelPresetCall(state_.sharedControl(), camera,
                                           [n = recall.number](CameraSession& session) { session.recallPreset(n); });
                       },
                       [&](const PanelCameraCommand::StorePreset& store) {
                           panelPresetCall(state_.sharedControl(), camera,
                                           [n = store.number](CameraSession& session) { session.storePreset(n); });
                       },
                       [&](const PanelCameraCommand::Stop&) { queue.stop(camera); },
                       [](const PanelCameraCommand::SelectCamera&) {},
                   },
                   event.command);
    }
    // Posted for every command, with its own copy, because the activity monitor is used on the
    // main thread only.
    BackgroundWork::postToMainThread(guard_, [this, command] { recordViscaPanelActivity(command); });
}

void PanelListenersGlue::recordViscaPanelActivity(const ViscaPanelListener::Command& command)
{
    PanelActivityMonitor& activity = state_.panelActivity();
    auto record = [&](const PanelCameraCommand::Case& inner) {
        // Commands that carry no axis speed, such as presets and Stop, fall to the generic handler
        // and leave the meters alone.
        std::visit(Overloaded {
                       [&](const PanelCameraCommand::Axes& axes) {
                           activity.record(PTZAxis::pan, axes.pan);
                           activity.record(PTZAxis::tilt, axes.tilt);
                       },
                       [&](const PanelCameraCommand::Zoom& zoom) { activity.record(PTZAxis::zoom, zoom.speed); },
                       [&](const PanelCameraCommand::Focus& focus) { activity.record(PTZAxis::focus, focus.speed); },
                       [&](const PanelCameraCommand::Iris& iris) { activity.record(PTZAxis::iris, iris.speed); },
                       [](const auto&) {},
                   },
                   inner);
    };
    // An addressed command is stripped of its camera number and a bare one is wrapped in a Case,
    // so one recorder serves both forms.
    std::visit(Overloaded {
                   [&](const ViscaPanelListener::Addressed& addressed) { record(addressed.command); },
                   [&](const auto& bare) { record(PanelCameraCommand::Case(bare)); },
               },
               command);
}

void PanelListenersGlue::applyPanelCameraSelection(const UUID& id)
{
    const auto& cameras = state_.cameras().cameras.get();
    // The call was queued, so the camera may have left the roster since the command was resolved;
    // its id is then dropped and the selection stays.
    if (std::none_of(cameras.begin(), cameras.end(), [&](const Camera& camera) { return camera.id == id; }))
        return;
    // The drive target takes the id before the application's selection changes, so both agree once
    // the selection is announced. A manual selection noted while this call was queued is
    // overwritten here.
    state_.panelDriveTarget().confirmPanelSelection(id);
    // Held keys are let go before the selection changes, so none is still down when the new camera
    // takes over.
    state_.keyboard().releaseAll();
    state_.setSelectedCameraID(id);
    // These setters take no camera, so they come after the new one has been selected.
    state_.cameraDriving().setAutoFocus(true);
    state_.cameraDriving().setAutoIris(true);
}

void PanelListenersGlue::selectSlot(int number)
{
    const auto& cameras = state_.cameras().cameras.get();
    // Tested before the subtraction below: with four cameras, 1 to 4 give indexes 0 to 3, while 0
    // and 5 are ignored.
    if (number < 1 || number > int(cameras.size()))
        return;
    const UUID id = cameras[std::size_t(number - 1)].id;
    // Choosing the camera already selected must not run a whole selection again, as Pelco panels
    // and follow answers can name it at any time.
    if (state_.cameras().selectedCameraID.get() == id)
        return;
    state_.cameraDriving().select(id);
}

void PanelListenersGlue::startPanelFollow()
{
    // Cancelled before the tests, so switching the panels off or clearing the address ends the
    // poll, and a restart never leaves two timers running.
    followTimer_.cancel();
    const auto& surfaces = state_.surfaces();
    if (!surfaces.panelEnabled.get() || surfaces.panelFollowAddress.get().empty())
        return;
    followTimer_ = state_.scheduler().every(kFollowInterval, [this] { pollFollowedPanel(); });
}

// A slow panel may have several probes under way (each ends within its time-out); they answer in
// any order.
void PanelListenersGlue::pollFollowedPanel()
{
    // Counting starts at 1, above the initial latestAppliedProbe_ of 0. With a poll every 0.5 s
    // and a time-out of 1.5 s, a silent panel has about three probes under way at once.
    const std::uint64_t probe = ++probesStarted_;
    // The address is copied on the main thread when the probe starts, so a later change does not
    // reach a probe already under way.
    BackgroundWork::run(
        &context_,
        [address = state_.surfaces().panelFollowAddress.get()] {
            return PanelProbe::selectedCamera(address, kFollowProbeTimeout);
        },
        [this, probe](std::optional<int> number) { followedPanelAnswered(probe, number); });
}

void PanelListenersGlue::followedPanelAnswered(std::uint64_t probe, std::optional<int> number)
{
    // An answer older than one applied already would move the selection back to a camera the
    // panel has left.
    if (!number || probe < latestAppliedProbe_)
        return;
    // If probe 8 answers before probe 7, this becomes 8 and the answer of 7 is dropped. A probe
    // that brings no number leaves the mark alone, so an earlier one may still count.
    latestAppliedProbe_ = probe;
    // Goes on only when the panel's number has changed. A panel resting on camera 2 therefore does
    // not pull the selection back every half second after the operator picks another.
    if (!state_.surfaces().panelSelectedSlot.set(number))
        return;
    // No AW command yet means no following. A change 9 s after the last command is followed, one
    // at 10 s is not. A change outside the window is shown but not caught up on later, since the
    // stored number is then no longer new.
    if (lastPanelCommandAt_ && state_.scheduler().now() - *lastPanelCommandAt_ < kFollowWindow)
        selectSlot(*number);
}

void PanelListenersGlue::findFreeAddresses()
{
    auto& surfaces = state_.surfaces();
    if (surfaces.isScanningAddresses.get())
        return;
    // Set before the work is handed over, so a second request made during the scan is turned away
    // above.
    surfaces.isScanningAddresses.set(true);
    BackgroundWork::run(
        &context_,
        [network = state_.environment().panelNetwork] {
            return NetworkAddressTools::unusedAddresses(kFreeAddressLimit, network.interfaces(), network.probePorts);
        },
        [this](std::vector<std::string> addresses) {
            // The list is stored before the flag is cleared, so whoever waits for the scan to end
            // finds the new addresses in place.
            state_.surfaces().freeAddresses.set(std::move(addresses));
            state_.surfaces().isScanningAddresses.set(false);
        });
}

} // namespace palomir
