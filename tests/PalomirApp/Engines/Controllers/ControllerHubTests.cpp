/*
 * Drives a ControllerHub through a fake gamepad backend and checks the exact sequence of events it
 * sends. The fixture turns each event into a string and appends it to a shared list; taken()
 * empties that list, so tests also call it to drop setup events before the step they check. Pads
 * are plugged in and changed through a raw pointer to the backend given to the hub. Events arrive
 * before the call that caused them returns, so no test has to wait.
 */
#include "Engines/Controllers/ControllerHub.h"
#include "TestSupport/App/FakeGamepadBackend.h"
#include "Support/NumberText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace palomir;
using palomir::test::FakeGamepadBackend;
using testing::ElementsAre;
using A = ControllerAction;
using E = GamepadElement;

namespace {

// Merges the call operators of several lambdas into one object, so std::visit picks one by the
// event's type and an alternative that no lambda accepts fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Flattens an event to one line so a whole sequence can be compared at once, order included.
std::string describe(const ControllerEvent& event)
{
    return std::visit(Overloaded {
        [](const ControllerEvent::Connected& e) { return "connected " + e.name; },
        [](const ControllerEvent::Disconnected& e) { return "disconnected " + e.name; },
        [](const ControllerEvent::Unsupported& e) { return "unsupported " + e.name; },
        [](const ControllerEvent::Axis& e) {
            return "axis " + std::string(rawValue(e.axis)) + " " + NumberText::shortest(e.value);
        },
        [](const ControllerEvent::Action& e) { return "action " + e.action.toJSON().dump(); },
    }, event.value);
}

class ControllerHubTest : public testing::Test {
protected:
    ControllerHubTest()
    {
        hub.onEvent = [this](const ControllerEvent& event) { events.push_back(describe(event)); };
    }

    std::unique_ptr<GamepadBackend> adoptFake()
    {
        auto fake = std::make_unique<FakeGamepadBackend>();
        // The pointer is taken before ownership moves to the caller; pads never owns the fake.
        pads = fake.get();
        return fake;
    }

    // The events since the last call.
    std::vector<std::string> taken() { return std::exchange(events, {}); }

    // Values of one axis among the events since the last call.
    std::vector<double> axisValues(PTZAxis axis, const std::vector<std::string>& from)
    {
        std::vector<double> values;
        // The trailing space stops an axis name from matching a longer one that begins with it,
        // and leaves just the number after the prefix: "axis pan 0.5" yields 0.5.
        std::string prefix = "axis " + std::string(rawValue(axis)) + " ";
        for (const auto& e : from) {
            if (e.starts_with(prefix))
                values.push_back(std::stod(e.substr(prefix.size())));
        }
        return values;
    }

    // Sets both coordinates and announces the whole stick, so pan and tilt are both read again
    // even if one of them did not move.
    void leftStick(double x, double y, GamepadBackend::GamepadId id = 1)
    {
        pads->change(id, E::leftThumbstick, [&](GamepadState& s) { s.leftThumbstick = { x, y }; });
    }

    // The source is the button whose state changes, the element is what the backend announces as
    // changed. They are separate because d-pad directions share one element.
    void button(ButtonSource source, bool down, E element, GamepadBackend::GamepadId id = 1)
    {
        pads->change(id, element, [&](GamepadState& s) { s.setPressed(source, down); });
    }

    // Must stay declared before hub: members are initialised in this order, and adoptFake() writes
    // pads while hub is being built. Declared later, its nullptr initialiser would wipe the
    // pointer.
    FakeGamepadBackend* pads = nullptr;
    ControllerHub hub { adoptFake() };
    std::vector<std::string> events;
};

TEST_F(ControllerHubTest, UnsupportedControllerIsReportedOnceAndNeverListed)
{
    hub.start();
    pads->plug(7, "Wheel", false);
    pads->plug(1, "Pad");
    EXPECT_THAT(taken(), ElementsAre("unsupported Wheel", "connected Pad"));
    EXPECT_THAT(hub.connectedNames(), ElementsAre("Pad"));
    EXPECT_FALSE(pads->hasHandler(7));

    // The wheel leaving still stops what moves, but it was never connected.
    leftStick(1, 0);
    taken();
    pads->unplug(7);
    // Tilt was already 0, so only pan gets a stop.
    EXPECT_THAT(taken(), ElementsAre("axis pan 0.0"));
    EXPECT_THAT(hub.connectedNames(), ElementsAre("Pad"));
}

TEST_F(ControllerHubTest, NamesAreListedOnceAndEitherLeavingRemovesThem)
{
    pads->plug(1, "Pad");
    pads->plug(2, "Pad");
    pads->plug(3, std::nullopt);
    // Starting reports the pads already present. The third has no name and appears as
    // "Controller".
    hub.start();
    EXPECT_THAT(taken(), ElementsAre("connected Pad", "connected Pad", "connected Controller"));
    EXPECT_THAT(hub.connectedNames(), ElementsAre("Pad", "Controller"));

    pads->unplug(2);
    EXPECT_THAT(taken(), ElementsAre("disconnected Pad"));
    EXPECT_THAT(hub.connectedNames(), ElementsAre("Controller"));
    // The shared name went with the first of the two pads to leave, so this one goes without an
    // event.
    pads->unplug(1);
    EXPECT_THAT(taken(), ElementsAre());
}

TEST_F(ControllerHubTest, StickGlidesFromRestAndReturnsToExactlyZero)
{
    pads->plug(1, "Pad");
    hub.start();
    taken();
    // Ten readings give seven pan values: 0.03 gives 0, then 0.3, 0.6 and 1.0 rise, the second 1.0
    // is a repeat and is dropped, 0.6 and 0.3 fall, 0.05 gives 0, and the last two stay at 0 and
    // send nothing.
    for (double x : { 0.03, 0.3, 0.6, 1.0, 1.0, 0.6, 0.3, 0.05, 0.0, -0.02 })
        leftStick(x, 0.01);
    auto sent = taken();
    auto pan = axisValues(PTZAxis::pan, sent);
    // An assertion that ends the test, because the lines below index up to pan[6].
    ASSERT_EQ(pan.size(), 7u);
    EXPECT_EQ(pan.front(), 0);                     // the first reading, inside the dead zone
    EXPECT_TRUE(pan[1] > 0 && pan[1] < pan[2] && pan[2] < pan[3]);
    EXPECT_EQ(pan[3], 1.0);
    EXPECT_TRUE(pan[4] < pan[3] && pan[5] < pan[4] && pan[5] > 0);
    EXPECT_EQ(pan[6], 0);
    // Tilt, re-delivered with every x change, is sent once and then only when it changes.
    EXPECT_THAT(axisValues(PTZAxis::tilt, sent), ElementsAre(0));
}

TEST_F(ControllerHubTest, RightStickUpZoomsOutAndTriggersShareZoom)
{
    pads->plug(1, "Pad");
    hub.start();
    taken();
    pads->change(1, E::rightThumbstick, [](GamepadState& s) { s.rightThumbstick = { 0, 1 }; });
    EXPECT_THAT(taken(), ElementsAre("axis focus 0.0", "axis zoom -1.0"));

    pads->change(1, E::rightThumbstick, [](GamepadState& s) { s.rightThumbstick = { 0, 0 }; });
    pads->change(1, E::leftTrigger, [](GamepadState& s) { s.leftTrigger = 1; });
    pads->change(1, E::rightTrigger, [](GamepadState& s) { s.rightTrigger = 1; });
    pads->change(1, E::leftTrigger, [](GamepadState& s) { s.leftTrigger = 0; });
    // The stick returning to centre gives 0. Then the left trigger pulls to -1, both triggers
    // together cancel to 0, and releasing the left leaves the right at 1.
    EXPECT_THAT(axisValues(PTZAxis::zoom, taken()), ElementsAre(0, -1, 0, 1));
}

TEST_F(ControllerHubTest, ButtonsSendTheirActionWhilePressed)
{
    GamepadState noOptions;
    noOptions.setHas(ButtonSource::options, false);
    pads->plug(1, "Pad", true, noOptions);
    hub.start();
    taken();
    button(ButtonSource::a, true, E::buttonA);
    button(ButtonSource::a, true, E::buttonA);      // pressure change: sent again
    button(ButtonSource::a, false, E::buttonA);
    button(ButtonSource::menu, true, E::buttonMenu);
    button(ButtonSource::options, true, E::buttonOptions);   // the pad has no such button
    button(ButtonSource::leftStickButton, true, E::leftThumbstickButton);   // not mapped
    EXPECT_THAT(taken(), ElementsAre(R"(action {"recallPreset":{"_0":1}})", R"(action {"recallPreset":{"_0":1}})",
                                     R"(action {"stopAll":{}})"));
}

TEST_F(ControllerHubTest, DpadChangesPressEveryHeldDirection)
{
    pads->plug(1, "Pad");
    hub.start();
    taken();
    button(ButtonSource::dpadUp, true, E::dpad);
    EXPECT_THAT(taken(), ElementsAre());     // no d-pad entries in the standard mapping

    ControllerMapping mapping = ControllerMapping::standard();
    mapping.buttons.insert_or_assign(ButtonSource::dpadUp, A::RecallPreset { 7 });
    mapping.buttons.insert_or_assign(ButtonSource::dpadRight, A::SelectNextCamera {});
    hub.setMapping(mapping);
    // Up is still held from before the mapping changed, so pressing right sends up and right,
    // releasing right sends up again, and releasing up sends nothing.
    button(ButtonSource::dpadRight, true, E::dpad);
    button(ButtonSource::dpadRight, false, E::dpad);
    button(ButtonSource::dpadUp, false, E::dpad);
    const char* up = R"(action {"recallPreset":{"_0":7}})";
    const char* right = R"(action {"selectNextCamera":{}})";
    EXPECT_THAT(taken(), ElementsAre(up, right, up));
}

TEST_F(ControllerHubTest, LeavingWhilePanningStopsTheAxisFirst)
{
    pads->plug(1, "Pad");
    hub.start();
    leftStick(1, 0);
    pads->change(1, E::rightTrigger, [](GamepadState& s) { s.rightTrigger = 0.5; });
    taken();
    pads->unplug(1);
    EXPECT_THAT(taken(), ElementsAre("axis pan 0.0", "axis zoom 0.0", "disconnected Pad"));
    EXPECT_TRUE(hub.connectedNames().empty());

    // The trigger values were forgotten: a new pad's left trigger alone zooms fully out.
    pads->plug(2, "Pad");
    // Had the old right trigger's 0.5 been kept, it would offset this pull and zoom would not
    // reach -1.
    pads->change(2, E::leftTrigger, [](GamepadState& s) { s.leftTrigger = 1; });
    EXPECT_THAT(taken(), ElementsAre("connected Pad", "axis zoom -1.0"));
}

TEST_F(ControllerHubTest, StopSilencesAndStartReportsAgain)
{
    pads->plug(1, "Pad");
    pads->plug(2, "Wheel", false);
    hub.start();
    hub.start();   // a second observer changes nothing
    EXPECT_THAT(taken(), ElementsAre("connected Pad", "unsupported Wheel"));
    // With two observers registered, this pad would be reported twice.
    pads->plug(3, "Stick");
    EXPECT_THAT(taken(), ElementsAre("connected Stick"));

    hub.stop();
    EXPECT_EQ(pads->observerCount(), 0u);
    EXPECT_TRUE(hub.connectedNames().empty());
    leftStick(1, 0);
    pads->unplug(3);
    EXPECT_THAT(taken(), ElementsAre());

    hub.start();
    // Stopping also clears what was already reported, so the pads still plugged in are announced
    // afresh, the unsupported one included. Stick left in the meantime and does not appear.
    EXPECT_THAT(taken(), ElementsAre("connected Pad", "unsupported Wheel"));
    EXPECT_THAT(hub.connectedNames(), ElementsAre("Pad"));
}

TEST_F(ControllerHubTest, TraceLineShowsRawAndShapedValues)
{
    pads->plug(1, "Pad");
    hub.start();
    ::setenv("PALOMIR_TRACE", "", 1);
    // The hub was started before the variable was set, so the trace setting has to be looked up
    // when a reading arrives. Half deflection is shaped to about 0.21, while full deflection stays
    // at -1.
    testing::internal::CaptureStderr();
    leftStick(0.5, -1);
    std::string trace = testing::internal::GetCapturedStderr();
    ::unsetenv("PALOMIR_TRACE");
    EXPECT_EQ(trace,
              "[controller] leftStickX raw=0.5 shaped=0.2084120982986767 maximumSpeed=1.0\n"
              "[controller] leftStickY raw=-1.0 shaped=-1.0 maximumSpeed=1.0\n");

    // The earlier read ended the first capture, so a new one is needed to show that tracing stops
    // once the variable is gone.
    testing::internal::CaptureStderr();
    leftStick(0.7, -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
