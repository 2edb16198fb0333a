// Game controllers and the keyboard on a real application state: the stored mapping, controller
// events and actions against loopback AW cameras that log every command, stepping through the
// cameras, the keyboard's values and driving switch, and the keyboard's start-up step.
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ControllerActions.h"
#include "Core/PanelListenersGlue.h"
#include "Engines/Controllers/ControllerHub.h"
#include "System/SettingsStore.h"
#include "TestSupport/App/FakeGamepadBackend.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/StandardErrorCapture.h"
#include "TestSupport/WaitFor.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::FakeAWCamera;

// Long enough for a request that was wrongly sent to reach a loopback camera.
constexpr auto kQuietSpell = 300ms;

// Looks for one exact whole command in the camera's log. It doesn't wait, so a check for a request
// still on its way belongs inside a waitFor predicate.
bool sent(const FakeAWCamera& camera, const std::string& command)
{
    // Both iterators come from this one local list, so the search stays on one container while the
    // camera goes on logging.
    auto commands = camera.commands();
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// The standard mapping as stored, edited by the test.
nlohmann::json storedMapping(const std::function<void(nlohmann::json&)>& edit)
{
    // Edits are made on the JSON rather than on a ControllerMapping, so a test can also build
    // shapes the type itself wouldn't produce, such as a missing key or half a pair.
    nlohmann::json json = ControllerMapping::standard().toJSON();
    edit(json);
    return json;
}

// Shared ground for the tests: three loopback cameras and one application environment. Time comes
// in two kinds: delays inside the application move only through advance(), while camera traffic
// takes real time and is awaited with settle() or waitFor().
class ControllerActionsTest : public ::testing::Test {
protected:
    // Camera requests still under way finish while the cameras answer, so none outlives the test.
    void TearDown() override
    {
        // Some tests end with releaseState(). Settling then would call state() and build a new
        // application state just for the tear-down.
        if (environment.hasState())
            settle();
    }

    // The first call builds the state, and so does the first call after releaseState(). Settings
    // that start-up is meant to read must therefore be stored before this or any helper that goes
    // through it.
    AppState& state() { return environment.state(); }
    ControllerActions& actions() { return state().controllerActions(); }
    SurfacesFacet& surfaces() { return state().surfaces(); }
    void advance(std::chrono::nanoseconds span) { environment.manualScheduler().advance(span); }
    std::optional<nlohmann::json> stored(const std::string& key) { return state().settings().reader.data(key); }

    // Three cameras on the state, `selected` (from 0) selected, every start-up stop carried out.
    void useCameras(std::optional<int> selected)
    {
        // The list goes in before the selection, because select() names a camera by its id from
        // that list.
        state().setCameras({cameras[0], cameras[1], cameras[2]});
        state().cameraDriving().select(selected ? std::optional<UUID>(cameras[std::size_t(*selected)].id) : std::nullopt);
        settle();
    }
    // Once this returns, a command absent from a camera's log can be taken as not sent: queued
    // requests have been drained and the event loop has run for a further quiet spell.
    void settle()
    {
        state().cameraDriving().driveQueue().drain();
        // The predicate is never true, so the loop runs for the full 300 ms of real time. The
        // manual clock doesn't move meanwhile.
        test::pumpUntil([] { return false; }, kQuietSpell);
    }
    std::optional<UUID> selected() { return state().cameras().selectedCameraID.get(); }
    std::optional<std::string> line() { return surfaces().lastControllerAction.get(); }

    // The fakes must stand above the camera list and the environment. The list's initialisers call
    // record() on them, and since members are destroyed in reverse order the application state
    // goes first, while the cameras can still answer.
    FakeAWCamera stageCamera;
    FakeAWCamera pulpitCamera;
    FakeAWCamera choirCamera;
    const std::vector<Camera> cameras {stageCamera.record("Stage"), pulpitCamera.record("Pulpit"),
                                       choirCamera.record("Choir")};
    test::TestAppEnvironment environment;
};

// The merge has to fill in the missing stick bindings and still keep the user's own button change.
// The facet and the controller hub must then hold the same merged mapping, and the store receives
// it only after 300 ms.
TEST_F(ControllerActionsTest, AStoredMappingIsMergedWithTheStandardOneAndWrittenBackAfterTheDelay)
{
    const auto withoutLeftStick = storedMapping([](nlohmann::json& json) {
        // [leftStickX, pan, leftStickY, tilt, …]: the left stick's pairs go.
        nlohmann::json analog = nlohmann::json::array();
        // The list is flat, with a source name at each even index and its axis right after it, so
        // the loop steps by two and keeps or drops both together.
        for (std::size_t i = 0; i + 1 < json["analog"].size(); i += 2)
            if (!json["analog"][i].get<std::string>().starts_with("leftStick"))
                analog.insert(analog.end(), {json["analog"][i], json["analog"][i + 1]});
        json["analog"] = analog;
        auto& buttons = json["buttons"];
        // Buttons use the same flat layout: the name is at i and its action at i + 1, so the
        // action is replaced in place.
        for (std::size_t i = 0; i + 1 < buttons.size(); i += 2)
            if (buttons[i] == "a")
                buttons[i + 1] = ControllerAction(ControllerAction::RecallPreset {7}).toJSON();
    });
    // Stored before anything touches the state, since the surfaces() call below builds it and
    // start-up reads the mapping then.
    environment.settings().setJSON(ControllerActions::kMappingKey, withoutLeftStick);

    auto mapping = surfaces().controllerMapping.get();
    EXPECT_EQ(mapping.analog.at(AnalogSource::leftStickX), PTZAxis::pan);
    EXPECT_EQ(mapping.analog.at(AnalogSource::leftStickY), PTZAxis::tilt);
    EXPECT_EQ(mapping.buttons.at(ButtonSource::a), ControllerAction(ControllerAction::RecallPreset {7}));
    EXPECT_EQ(state().controllers().mapping(), mapping);

    // 299 ms and then 1 ms pin the write to exactly 300 ms: the store still holds the old JSON at
    // the first check and the merged one at the second.
    advance(299ms);
    EXPECT_EQ(stored(ControllerActions::kMappingKey), withoutLeftStick);
    advance(1ms);
    EXPECT_EQ(stored(ControllerActions::kMappingKey), mapping.toJSON());
}

TEST_F(ControllerActionsTest, AnIncompleteStoredMappingIsIgnoredWhole)
{
    // One mapping lacks a required key; the other has an odd analog list whose last source has no
    // axis. Neither may be partly used, so the standard mapping is expected as a whole.
    const nlohmann::json cases[] = {
        storedMapping([](nlohmann::json& json) { json.erase("maximumSpeed"); }),
        storedMapping([](nlohmann::json& json) { json["analog"].push_back("leftTrigger"); }),
    };
    for (const auto& mapping : cases) {
        environment.settings().setJSON(ControllerActions::kMappingKey, mapping);
        EXPECT_EQ(surfaces().controllerMapping.get(), ControllerMapping::standard()) << mapping.dump();
        // Well past the 300 ms write delay, so a write-back would have shown by now.
        advance(1s);
        EXPECT_EQ(stored(ControllerActions::kMappingKey), mapping) << "nothing is written back";
        // Each case needs its own start-up, because the mapping is read when the state is built.
        environment.releaseState();
    }
}

TEST_F(ControllerActionsTest, TheMergeIsTracedOnlyWithTracing)
{
    environment.settings().setJSON(ControllerActions::kMappingKey, ControllerMapping::standard().toJSON());
    std::string traced;
    {
        // The capture has to be in place before state() runs, as the traced lines are written
        // while start-up loads the mapping.
        test::StandardErrorCapture capture; // sets PALOMIR_TRACE
        state();
        traced = capture.text();
    }
    EXPECT_NE(traced.find("[controller] loaded mapping, analog before merge: ["), std::string::npos) << traced;
    EXPECT_NE(traced.find("[controller] analog after merge: ["), std::string::npos) << traced;

    // Without the release, the next state() would return the existing state and load nothing, and
    // the check for silence would pass without testing anything.
    environment.releaseState();
    ::unsetenv("PALOMIR_TRACE");
    // GoogleTest's own capture is used here because StandardErrorCapture would switch tracing on
    // again.
    testing::internal::CaptureStderr();
    state();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[controller]"), std::string::npos);
}

TEST_F(ControllerActionsTest, ControllerEventsAndActionsDriveTheSelectedCameraAndSayWhatHappened)
{
    useCameras(0);
    auto& pads = *environment.gamepads();
    // The line is compared straight after act, so it must be set before act returns. The camera's
    // side travels over loopback and is polled for up to 5 s.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::optional<std::string> line;
        std::function<bool()> camerasDid; // waited for
    };
    // The cases form one sequence on one state, and their order matters: a stop needs the movement
    // started before it, and an action that announces nothing is expected to leave the previous
    // line standing. SelectCamera 3 counts from 0, so with three cameras it is out of range and
    // changes neither line nor selection.
    const Case cases[] = {
        {"connected", [&] { pads.plug(1, "Pad"); }, "Pad connected", [] { return true; }},
        {"axis", [&] { actions().handle(ControllerEvent::Axis {PTZAxis::pan, 0.6}); }, "Pad connected",
         [&] { return stageCamera.moved(PTZAxis::pan); }},
        {"disconnected while panning", [&] { pads.unplug(1); },
         "Pad disconnected \u2014 all movement stopped", [&] { return stageCamera.lastWord(PTZAxis::pan) == "stop"; }},
        {"unsupported", [&] { pads.plug(2, "Wheel", false); },
         "Wheel is connected but the system cannot use it as a gamepad", [] { return true; }},
        {"zoom", [&] { actions().handle(ControllerEvent::Axis {PTZAxis::zoom, 0.8}); },
         "Wheel is connected but the system cannot use it as a gamepad",
         [&] { return stageCamera.moved(PTZAxis::zoom); }},
        {"a button mapped to an axis stops it", [&] { actions().perform(ControllerAction::Axis {PTZAxis::zoom}); },
         "Wheel is connected but the system cannot use it as a gamepad",
         [&] { return stageCamera.lastWord(PTZAxis::zoom) == "stop"; }},
        {"recall", [&] { actions().perform(ControllerAction::RecallPreset {3}); }, "Recall preset 3",
         [&] { return sent(stageCamera, "#R03"); }},
        {"store", [&] { actions().perform(ControllerAction::StorePreset {4}); }, "Store preset 4",
         [&] { return sent(stageCamera, "#M04"); }},
        {"select beyond the list", [&] { actions().perform(ControllerAction::SelectCamera {3}); }, "Store preset 4",
         [] { return true; }},
        {"auto focus off", [&] { actions().perform(ControllerAction::AutoFocus {false}); }, "Store preset 4",
         [&] { return sent(stageCamera, "OAF:0"); }},
        {"tilt", [&] { actions().handle(ControllerEvent::Axis {PTZAxis::tilt, -0.7}); }, "Store preset 4",
         [&] { return stageCamera.lastWord(PTZAxis::tilt) != "stop"; }},
        {"stop all", [&] { actions().perform(ControllerAction::StopAll {}); }, "Stop all",
         [&] { return stageCamera.lastWord(PTZAxis::tilt) == "stop"; }},
    };
    for (const auto& c : cases) {
        c.act();
        EXPECT_EQ(line(), c.line) << c.name;
        EXPECT_TRUE(test::waitFor(c.camerasDid, 5s)) << c.name;
    }
    // A request wrongly sent to another camera gets time to arrive before the logs are checked for
    // being empty.
    settle();
    // The pad has been unplugged, and the unsupported wheel is still connected but isn't listed as
    // a controller.
    EXPECT_EQ(surfaces().controllerNames.get(), std::vector<std::string> {});
    EXPECT_EQ(selected(), cameras[0].id);
    EXPECT_TRUE(state().cameras().autoFocus.get()) << "the operator's lens flag stays";
    EXPECT_TRUE(pulpitCamera.commands().empty());
    EXPECT_TRUE(choirCamera.commands().empty());
}

TEST_F(ControllerActionsTest, DisconnectingAControllerLetsGoOfHeldKeys)
{
    useCameras(0);
    actions().setKeyboardDriving(true, ControllerActions::kMainWindowSource);
    auto& pads = *environment.gamepads();
    pads.plug(1, "Pad");
    // No key release follows, so the empty held set at the end can only come from unplugging the
    // pad.
    ASSERT_TRUE(state().keyboard().handleKey({KeyboardDriver::Key::w, true, false, false}));
    pads.unplug(1);
    EXPECT_TRUE(state().keyboard().held().empty());
}

TEST_F(ControllerActionsTest, SteppingWrapsThroughTheListAndAlwaysSelects)
{
    struct Case {
        const char* name;
        int cameraCount;
        std::optional<int> selected;
        int by;
        int expected;
    };
    // Wrapping is modulo the list: from index 2 of 3, next gives 0. With none selected, stepping
    // counts from index 0, so next gives 1 and previous wraps to 2. A single camera steps onto
    // itself.
    const Case cases[] = {
        {"next after the last", 3, 2, +1, 0},
        {"next with none selected", 3, std::nullopt, +1, 1},
        {"previous with none selected", 3, std::nullopt, -1, 2},
        {"next of one camera", 1, 0, +1, 0},
        {"previous of one camera", 1, 0, -1, 0},
    };
    for (const auto& c : cases) {
        state().setCameras(std::vector<Camera>(cameras.begin(), cameras.begin() + c.cameraCount));
        state().setSelectedCameraID(c.selected ? std::optional<UUID>(cameras[std::size_t(*c.selected)].id)
                                               : std::nullopt);
        // Commands caused by changing the list and selection must be logged before the count below
        // is taken.
        settle();
        // Counts all commands logged so far, not only stops. A larger count later shows that the
        // final stop is not one left from an earlier case.
        const auto stopsBefore = stageCamera.commands().size();
        // Gives the step a movement to end.
        actions().handle(ControllerEvent::Axis {PTZAxis::pan, 0.5});
        actions().perform(c.by > 0 ? ControllerAction(ControllerAction::SelectNextCamera {})
                                   : ControllerAction(ControllerAction::SelectPreviousCamera {}));
        EXPECT_EQ(selected(), cameras[std::size_t(c.expected)].id) << c.name;
        EXPECT_EQ(state().panelDriveTarget().selectedID(), cameras[std::size_t(c.expected)].id) << c.name;
        EXPECT_EQ(line(), "Selected " + cameras[std::size_t(c.expected)].name) << c.name;
        // Holds only for the two single-camera cases, where the selection stays on the stage
        // camera. Selecting it again must still stop its pan.
        if (c.selected == 0) {
            EXPECT_TRUE(test::waitFor([&] { return stageCamera.commands().size() > stopsBefore &&
                                                   stageCamera.lastWord(PTZAxis::pan) == "stop"; },
                                      5s))
                << c.name << ": movement stopped";
        }
    }
}

TEST_F(ControllerActionsTest, KeyboardValuesAreSavedOnceAfterABurstSettles)
{
    auto& reader = state().settings().reader;
    // Ten changes 25 ms apart span 225 ms. Each one restarts the wait: after the 299 ms below, 524
    // ms have passed since the first change and still nothing is stored.
    for (int i = 1; i <= 10; ++i) {
        if (i > 1)
            advance(25ms);
        actions().setKeyboardPanTiltSpeed(i / 10.0);
    }
    // The driver takes a new speed immediately; only the saving is delayed.
    EXPECT_EQ(state().keyboard().panTiltSpeed(), 1.0);
    EXPECT_EQ(reader.exactNumber(ControllerActions::kPanTiltSpeedKey), std::nullopt);
    advance(299ms);
    EXPECT_EQ(reader.exactNumber(ControllerActions::kPanTiltSpeedKey), std::nullopt);
    advance(1ms);
    EXPECT_EQ(reader.exactNumber(ControllerActions::kPanTiltSpeedKey), 1.0);
    // Zoom and ramp were never changed here, yet their defaults are stored too, because one save
    // writes the three keyboard values together.
    EXPECT_EQ(reader.exactNumber(ControllerActions::kZoomSpeedKey), 0.35);
    EXPECT_EQ(reader.exactNumber(ControllerActions::kRampKey), 0.35);

    // A pending save is made at once for the orderly shut-down.
    actions().setKeyboardZoomSpeed(0.9);
    // The manual clock isn't advanced after the change, so the value can only have been stored by
    // this call.
    actions().savePendingSettings();
    EXPECT_EQ(reader.exactNumber(ControllerActions::kZoomSpeedKey), 0.9);
}

TEST_F(ControllerActionsTest, RampZeroSettlesTheDriverAtOnce)
{
    useCameras(0);
    actions().setKeyboardDriving(true, ControllerActions::kControlWindowSource);
    ASSERT_TRUE(state().keyboard().handleKey({KeyboardDriver::Key::d, true, false, false}));
    // Real time passes but the manual clock stands still, so the ramp stays at its start with the
    // key held.
    settle();
    EXPECT_FALSE(stageCamera.moved(PTZAxis::pan)) << "the ramp has not moved yet";
    // With no ramp left, the key already held must take effect without a new key event or any
    // advance of the clock.
    actions().setKeyboardRamp(0);
    EXPECT_TRUE(test::waitFor([&] { return stageCamera.moved(PTZAxis::pan); }, 5s));
}

TEST_F(ControllerActionsTest, KeyboardDrivingNeedsASourceAndASelectedCamera)
{
    struct Case {
        const char* name;
        std::optional<int> selected;
        std::function<void(ControllerActions&)> after;
    };
    // Each case starts with driving switched on by the main window and the tilt already moving,
    // then takes away one of the two conditions.
    const Case cases[] = {
        {"the last source removed", 0,
         [](ControllerActions& actions) {
             // Sources are tracked separately: the control window joins the main window, then both
             // leave in turn. Driving has to end once the second one has gone.
             actions.setKeyboardDriving(true, ControllerActions::kControlWindowSource);
             actions.setKeyboardDriving(false, ControllerActions::kMainWindowSource);
             actions.setKeyboardDriving(false, ControllerActions::kControlWindowSource);
         }},
        {"no camera selected", std::nullopt,
         [](ControllerActions& actions) { actions.setKeyboardDriving(true, ControllerActions::kMainWindowSource); }},
    };
    for (const auto& c : cases) {
        useCameras(0);
        actions().setKeyboardDriving(true, ControllerActions::kMainWindowSource);
        ASSERT_TRUE(state().keyboard().isEnabled()) << c.name;
        // Lets the key move the camera without advancing the manual clock.
        actions().setKeyboardRamp(0);
        ASSERT_TRUE(state().keyboard().handleKey({KeyboardDriver::Key::w, true, false, false}));
        ASSERT_TRUE(test::waitFor([&] { return stageCamera.moved(PTZAxis::tilt); }, 5s)) << c.name;
        // Deselected before after() runs, so the repeated request to drive arrives with no camera
        // to drive and must not enable the keyboard.
        if (!c.selected)
            state().setSelectedCameraID(std::nullopt);
        c.after(actions());
        EXPECT_FALSE(state().keyboard().isEnabled()) << c.name;
        EXPECT_TRUE(state().keyboard().held().empty()) << c.name;
        // A stop is awaited only where the camera is still selected.
        if (c.selected) {
            EXPECT_TRUE(test::waitFor([&] { return stageCamera.lastWord(PTZAxis::tilt) == "stop"; }, 5s)) << c.name;
        }
        // A disabled driver reports the key as not handled.
        EXPECT_FALSE(state().keyboard().handleKey({KeyboardDriver::Key::w, true, false, false})) << c.name;
        settle();
        environment.releaseState();
    }
}

TEST_F(ControllerActionsTest, StartUpRestoresTheKeyboardAndPanelSwitches)
{
    struct Case {
        const char* name;
        nlohmann::json settings;
        double panTilt, zoom, ramp;
        std::uint16_t panelPort, atemPort;
        bool keyboardWrittenBack;
    };
    // A stored ramp of 0.0 counts as a value and is not replaced by the default. A number stored
    // as text is ignored, and ports that don't fit 16 bits, such as 70000 or -1, fall back to 8080
    // and 9910.
    const Case cases[] = {
        {"nothing stored", nlohmann::json::object(), 0.5, 0.35, 0.35, 8080, 9910, false},
        {"stored values",
         {{"keyboardPanTiltSpeed", 0.8}, {"keyboardRamp", 0.0}, {"panelPort", 9000}, {"atemPanelPort", 9911},
          {"panelFollowAddress", "10.0.0.9"}},
         0.8, 0.35, 0.0, 9000, 9911, true},
        {"wrong types and ports out of range",
         {{"keyboardZoomSpeed", "0.9"}, {"panelPort", 70000}, {"atemPanelPort", -1}, {"panelEnabled", false}},
         0.5, 0.35, 0.35, 8080, 9910, false},
    };
    for (const auto& c : cases) {
        // Stored before the state is built, since start-up reads these settings.
        for (const auto& [key, value] : c.settings.items())
            environment.settings().setJSON(key, value);
        auto& reader = state().settings().reader;
        EXPECT_EQ(surfaces().keyboardPanTiltSpeed.get(), c.panTilt) << c.name;
        EXPECT_EQ(state().keyboard().panTiltSpeed(), c.panTilt) << c.name;
        EXPECT_EQ(state().keyboard().zoomSpeed(), c.zoom) << c.name;
        EXPECT_EQ(state().keyboard().rampSeconds(), c.ramp) << c.name;
        EXPECT_TRUE(state().keyboard().isStarted()) << c.name;
        EXPECT_EQ(surfaces().panelPort.get(), c.panelPort) << c.name;
        EXPECT_EQ(surfaces().atemPanelPort.get(), c.atemPort) << c.name;
        EXPECT_EQ(surfaces().panelFollowAddress.get(), c.settings.value("panelFollowAddress", "")) << c.name;
        EXPECT_EQ(reader.string(PanelListenersGlue::kFollowAddressKey), surfaces().panelFollowAddress.get());
        EXPECT_EQ(reader.flagIfPresent(AtemPanelGlue::kEnabledKey), false) << c.name;
        // Longer than the save delay, so any write-back started at start-up has happened before
        // the store is examined.
        advance(1s);
        // The panel switch and port are left as stored; the keyboard values come back together.
        EXPECT_EQ(environment.settings().json("panelPort"), c.settings.contains("panelPort")
                                                               ? std::optional(c.settings["panelPort"])
                                                               : std::nullopt)
            << c.name;
        EXPECT_EQ(environment.settings().json("panelEnabled").has_value(), c.settings.contains("panelEnabled"))
            << c.name;
        // No case stores a usable zoom speed, so a number under this key proves that start-up
        // wrote the keyboard values back.
        EXPECT_EQ(reader.exactNumber(ControllerActions::kZoomSpeedKey).has_value(), c.keyboardWrittenBack) << c.name;
        if (c.keyboardWrittenBack) {
            EXPECT_EQ(reader.exactNumber(ControllerActions::kPanTiltSpeedKey), c.panTilt) << c.name;
        }
        // The state goes before its settings are removed, so the next case starts up afresh. Only
        // the case's own keys are removed; the zoom speed written back in the second case stays
        // until the third overwrites it with text.
        environment.releaseState();
        for (const auto& [key, value] : c.settings.items())
            environment.settings().remove(key);
    }
}

} // namespace
} // namespace palomir
