/*
 * Turns controller events into camera drives, presets, selection changes and stops, and keeps the
 * controller mapping and keyboard speeds. Controller input comes in through handle(), which passes
 * axis values straight to the camera driving and button actions to perform(); the keyboard
 * driver's axis values go straight to the same driving. A changed setting goes into the
 * application state and to the hub or driver at once, then a delayed save reads it back from the
 * state. The two start-up methods restore stored values before the hub or driver starts.
 */
#include "Core/ControllerActions.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/CameraDriving.h"
#include "Core/PanelListenersGlue.h"
#include "Core/StreamDeckGlue.h"
#include "Engines/Controllers/ControllerHub.h"
#include "Support/Overloaded.h"
#include "Support/Trace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace palomir {

namespace {

// The check keeps the JSON from being built when tracing is off.
void traceAnalog(std::string_view heading, const ControllerMapping& mapping)
{
    if (Trace::enabled())
        Trace::line("[controller] ", std::string(heading) + mapping.toJSON()["analog"].dump());
}

} // namespace

// Both saves read the state when they run, not when they are scheduled, so one write after a burst
// holds the latest values.
ControllerActions::ControllerActions(AppState& state)
    : state_(state)
    , mappingSave_(state.scheduler(), kSaveDelay, [this] { saveControllerMapping(); })
    , keyboardSave_(state.scheduler(), kSaveDelay, [this] { saveKeyboardSpeeds(); })
{
}

ControllerActions::~ControllerActions()
{
    // Both callbacks capture this object; left in place, they would call into it after its
    // destruction.
    state_.controllers().onEvent = nullptr;
    state_.keyboard().onAxis = nullptr;
}

void ControllerActions::startControllers()
{
    loadControllerMapping();
    // With nothing usable stored, the load returns before it reaches the hub, so the hub gets the
    // state's current mapping here in every case.
    state_.controllers().setMapping(state_.surfaces().controllerMapping.get());
    // The hub is the state's own and delivers on the main thread; this object unhooks it.
    state_.controllers().onEvent = [this](const ControllerEvent& event) { handle(event); };
    // Started last, so that the first event already finds a mapping and a handler.
    state_.controllers().start();
}

void ControllerActions::loadControllerMapping()
{
    auto stored = state_.settings().reader.data(kMappingKey);
    if (!stored)
        return;
    // Stored data that gives no mapping is ignored, and the mapping in the state stays as it is.
    auto mapping = ControllerMapping::fromJSON(*stored);
    if (!mapping)
        return;
    traceAnalog("loaded mapping, analog before merge: ", *mapping);
    // What the stored mapping assigns wins; what it lacks comes from the standard mapping, so an
    // input added in a later version works without the operator remapping.
    const ControllerMapping& standard = ControllerMapping::standard();
    // A range insert skips keys that are already present, which is what lets the stored
    // assignments win over the standard ones.
    mapping->analog.insert(standard.analog.begin(), standard.analog.end());
    mapping->buttons.insert(standard.buttons.begin(), standard.buttons.end());
    traceAnalog("analog after merge: ", *mapping);
    // This also schedules a save, so the merged mapping is written back even if the merge added
    // nothing.
    setControllerMapping(std::move(*mapping));
}

void ControllerActions::setControllerMapping(ControllerMapping mapping)
{
    // The state gets its copy before the parameter is moved from; the later save reads that copy.
    state_.surfaces().controllerMapping.set(mapping);
    state_.controllers().setMapping(std::move(mapping));
    mappingSave_.schedule();
}

void ControllerActions::saveControllerMapping()
{
    state_.settings().reader.setData(kMappingKey, state_.surfaces().controllerMapping.get().toJSON());
}

void ControllerActions::setKeyboardPanTiltSpeed(double speed)
{
    state_.surfaces().keyboardPanTiltSpeed.set(speed);
    state_.keyboard().setPanTiltSpeed(speed);
    keyboardSave_.schedule();
}

void ControllerActions::setKeyboardZoomSpeed(double speed)
{
    state_.surfaces().keyboardZoomSpeed.set(speed);
    state_.keyboard().setZoomSpeed(speed);
    keyboardSave_.schedule();
}

void ControllerActions::setKeyboardRamp(double seconds)
{
    state_.surfaces().keyboardRamp.set(seconds);
    state_.keyboard().setRampSeconds(seconds);
    if (seconds <= 0)
        state_.keyboard().settle();
    keyboardSave_.schedule();
}

void ControllerActions::saveKeyboardSpeeds()
{
    // The three values share one save, so a change to one writes all three as the state holds
    // them.
    auto& reader = state_.settings().reader;
    reader.setNumber(kPanTiltSpeedKey, state_.surfaces().keyboardPanTiltSpeed.get());
    reader.setNumber(kZoomSpeedKey, state_.surfaces().keyboardZoomSpeed.get());
    reader.setNumber(kRampKey, state_.surfaces().keyboardRamp.get());
}

void ControllerActions::savePendingSettings()
{
    mappingSave_.flush();
    keyboardSave_.flush();
}

void ControllerActions::setLastAction(std::string line)
{
    state_.surfaces().lastControllerAction.set(std::move(line));
}

void ControllerActions::handle(const ControllerEvent& event)
{
    std::visit(Overloaded {
                   [this](const ControllerEvent::Connected& connected) {
                       // The whole list is read anew from the hub instead of being edited by the
                       // event's name.
                       state_.surfaces().controllerNames.set(state_.controllers().connectedNames());
                       setLastAction(connected.name + " connected");
                   },
                   [this](const ControllerEvent::Disconnected& disconnected) {
                       state_.surfaces().controllerNames.set(state_.controllers().connectedNames());
                       // A stick held over while its controller disappears sends no return to
                       // zero, so the movement has to be ended here.
                       state_.cameraDriving().stopAllMovement();
                       setLastAction(disconnected.name + " disconnected \u2014 all movement stopped");
                   },
                   [this](const ControllerEvent::Unsupported& unsupported) {
                       setLastAction(unsupported.name + " is connected but the system cannot use it as a gamepad");
                   },
                   [this](const ControllerEvent::Axis& axis) { state_.cameraDriving().drive(axis.axis, axis.value); },
                   [this](const ControllerEvent::Action& action) { perform(action.action); },
               },
               event.value);
}

void ControllerActions::perform(const ControllerAction& action)
{
    CameraDriving& driving = state_.cameraDriving();
    // An axis action that comes this way carries no deflection, so it drives its axis to 0; live
    // stick values take the Axis event in handle() instead.
    std::visit(Overloaded {
                   [&](const ControllerAction::Axis& axis) { driving.drive(axis.axis, 0); },
                   [&](const ControllerAction::RecallPreset& recall) {
                       setLastAction("Recall preset " + std::to_string(recall.number));
                       // The told line shows the number as the action carries it, while the camera
                       // gets what presetNumber() makes of it.
                       driving.recallPreset(CameraDriving::presetNumber(recall.number));
                   },
                   [&](const ControllerAction::StorePreset& store) {
                       setLastAction("Store preset " + std::to_string(store.number));
                       driving.storePreset(CameraDriving::presetNumber(store.number));
                   },
                   [&](const ControllerAction::SelectNextCamera&) { step(+1); },
                   [&](const ControllerAction::SelectPreviousCamera&) { step(-1); },
                   [&](const ControllerAction::SelectCamera& select) {
                       const auto& cameras = state_.cameras().cameras.get();
                       // The index counts from 0: with three cameras 0 to 2 select, and anything
                       // else is ignored. The size is made signed so that a negative index
                       // compares correctly.
                       if (select.index >= 0 && select.index < std::int64_t(cameras.size()))
                           switchSelection(cameras[std::size_t(select.index)].id);
                   },
                   // Sent to the camera without changing the operator's lens flag.
                   [&](const ControllerAction::AutoFocus& autoFocus) {
                       driving.send(CameraCommand::autoFocus(autoFocus.on));
                   },
                   [&](const ControllerAction::OneTouchFocus&) { driving.send(CameraCommand::oneTouchFocus()); },
                   [&](const ControllerAction::StopAll&) {
                       setLastAction("Stop all");
                       driving.stopAllMovement();
                   },
               },
               action.value);
}

void ControllerActions::step(int by)
{
    const auto& cameras = state_.cameras().cameras.get();
    // An empty list would make the remainder below divide by zero.
    if (cameras.empty())
        return;
    const auto& selected = state_.cameras().selectedCameraID.get();
    auto found = std::find_if(cameras.begin(), cameras.end(),
                              [&](const Camera& camera) { return selected && camera.id == *selected; });
    const auto count = std::ptrdiff_t(cameras.size());
    // Without a selection, or with one that is no longer in the list, the step counts from
    // position 0.
    const auto current = found == cameras.end() ? 0 : found - cameras.begin();
    // The remainder of a negative number is negative in C++, so the count is added before a second
    // remainder. With four cameras, -1 from position 0 gives -1, then 3; +1 from position 3 gives
    // 0.
    const auto next = ((current + by) % count + count) % count;
    switchSelection(cameras[std::size_t(next)].id);
}

// Callers such as step() pass an id that lives inside the camera list, so nothing here may replace
// that list before the last lookup is done.
void ControllerActions::switchSelection(const UUID& id)
{
    // Stopped before the selection changes, so that no movement begun on the old camera goes on
    // after the operator has left it.
    state_.cameraDriving().stopAllMovement();
    state_.panelDriveTarget().noteManualSelection(state_.cameras().cameras.get(), id);
    state_.setSelectedCameraID(id);
    const auto& cameras = state_.cameras().cameras.get();
    auto found = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& camera) { return camera.id == id; });
    setLastAction("Selected " + (found == cameras.end() ? std::string("camera") : found->name));
}

void ControllerActions::setKeyboardDriving(bool on, const std::string& source)
{
    if (on)
        keyboardDrivingSources_.insert(source);
    else
        keyboardDrivingSources_.erase(source);
    // A source is held once however often it asks, and one window giving up leaves driving on
    // while another still asks. The request is kept even without a selected camera, so
    // keyboardDrivingAsked() can be true while the driver is disabled.
    const bool enabled = !keyboardDrivingSources_.empty() && state_.cameraDriving().selectedCamera().has_value();
    state_.keyboard().setEnabled(enabled);
    // Keys held at the moment driving ends are let go here, so none stays counted as pressed.
    if (!enabled)
        state_.keyboard().releaseAll();
}

void ControllerActions::copyKeyboardValuesToDriver()
{
    KeyboardDriver& keyboard = state_.keyboard();
    keyboard.setPanTiltSpeed(state_.surfaces().keyboardPanTiltSpeed.get());
    keyboard.setZoomSpeed(state_.surfaces().keyboardZoomSpeed.get());
    keyboard.setRampSeconds(state_.surfaces().keyboardRamp.get());
    if (keyboard.rampSeconds() <= 0)
        keyboard.settle();
}

void ControllerActions::startKeyboard()
{
    const auto& reader = state_.settings().reader;
    // Each setter is called only for a value that is really stored, so a missing one leaves the
    // state's value alone.
    if (auto speed = reader.exactNumber(kPanTiltSpeedKey))
        setKeyboardPanTiltSpeed(*speed);
    if (auto speed = reader.exactNumber(kZoomSpeedKey))
        setKeyboardZoomSpeed(*speed);
    state_.panelListeners().setPanelFollowAddress(reader.string(PanelListenersGlue::kFollowAddressKey).value_or(""));
    if (auto ramp = reader.exactNumber(kRampKey))
        setKeyboardRamp(*ramp);
    // Values with nothing stored were skipped above; this hands the driver the state's current
    // value for those too.
    copyKeyboardValuesToDriver();
    // The driver is the state's own and calls on the main thread; this object unhooks it.
    state_.keyboard().onAxis = [this](PTZAxis axis, double value) { state_.cameraDriving().drive(axis, value); };
    // Started after the speeds and the callback are set, so the first key press drives at the
    // restored speed.
    state_.keyboard().start();
    restorePanelSwitches();
    restoreStreamDeckSwitch();
}

// The panel switch and port are written when the panel settings are applied, never here; the ATEM
// panel's setters write theirs back.
void ControllerActions::restorePanelSwitches()
{
    const auto& reader = state_.settings().reader;
    auto& surfaces = state_.surfaces();
    surfaces.panelEnabled.set(reader.flag(PanelListenersGlue::kEnabledKey));
    // The range limit makes the cast to 16 bits lossless; a port outside it is not taken over.
    if (auto port = reader.exactInteger(PanelListenersGlue::kPortKey, 0, 65535))
        surfaces.panelPort.set(std::uint16_t(*port));
    // The start is put off, and context_ withdraws it if this object goes before the delay is
    // over.
    if (surfaces.panelEnabled.get())
        state_.scheduler().after(kPanelStartDelay, &context_, [this] { state_.panelListeners().applyPanelSettings(); });
    state_.atemPanelGlue().setAtemPanelEnabled(reader.flag(AtemPanelGlue::kEnabledKey));
    if (auto port = reader.exactInteger(AtemPanelGlue::kPortKey, 0, 65535))
        state_.atemPanelGlue().setAtemPanelPort(std::uint16_t(*port));
    // The switch is read back from the state after its setter has run, so the delayed start
    // follows what the setter left there.
    if (state_.surfaces().atemPanelEnabled.get())
        state_.scheduler().after(kPanelStartDelay, &context_, [this] { state_.atemPanelGlue().applyAtemPanelSettings(); });
}

// The switch is written back through its setter; a stored link starts at once.
void ControllerActions::restoreStreamDeckSwitch()
{
    StreamDeckGlue& glue = state_.streamDeckGlue();
    glue.setStreamDeckEnabled(state_.settings().reader.flag(StreamDeckGlue::kEnabledKey));
    // Unlike the panels, this link is applied without a delay.
    if (state_.surfaces().streamDeckEnabled.get())
        glue.applyStreamDeckSettings();
}

} // namespace palomir
