/*
 * Drags manual axis sliders and checks the values sent to a recording drive, the timed repeats
 * while the knob is held, and the stop that ends each movement. A slider gets its drive and its
 * scheduler from the fixture, so values are read from a list and time moves by hand. Two kinds are
 * covered: focus springs back to the centre on release, while iris leaves its knob where it was
 * dropped until it is reset or dragged again. Keys and accessible actions take another path, a
 * short timed movement that leaves the knob alone.
 */
#include "UI/Control/ManualAxisSlider.h"

#include "PointerEvents.h"
#include "RecordingAxisDrive.h"
#include "Scheduling/ManualMainThreadScheduler.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include <functional>
#include <memory>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Sent = test::RecordingAxisDrive::Sent;

// The drive bar's sliders: 152 wide with a 22 knob, so the travel is 65.
class ManualAxisSliderTest : public testing::Test {
protected:
    // Ends by clearing what was sent, so a test counts only the values from its own actions.
    void make(PTZAxis axis, bool springsBack)
    {
        slider = std::make_unique<ManualAxisSlider>(
            ManualAxisSlider::Options {axis, "NEAR", "FAR", springsBack, 152, 22}, drive, scheduler);
        slider->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(slider.get()));
        drive.sent.clear();
    }

    // The conversion to QRectF comes first because QRect::center() rounds to whole pixels, which
    // would shift the exact offsets by half a pixel.
    QPointF centre() const { return QRectF(slider->trackArea()).center(); }

    void drag(double dx)
    {
        test::press(*slider, centre());
        test::move(*slider, centre() + QPointF(dx, 0));
    }

    void release(double dx) { test::release(*slider, centre() + QPointF(dx, 0)); }

    // The drive and the scheduler are declared before the slider, so both still exist when the
    // slider is destroyed, even in the middle of a drag.
    test::RecordingAxisDrive drive;
    ManualMainThreadScheduler scheduler;
    std::unique_ptr<ManualAxisSlider> slider;
};

TEST_F(ManualAxisSliderTest, TheValueIsTheKnobsPullOverItsTravel)
{
    make(PTZAxis::focus, true);
    ASSERT_EQ(slider->travel(), 65);
    struct Case {
        double dx;
        double offset;
        double value;
    };
    // The travel is (152 - 22) / 2 = 65, so a pull of 32.5 gives 0.5, and pulls of 100 and -200
    // stop at the ends with 1 and -1.
    const Case cases[] {{32.5, 32.5, 0.5}, {100, 65, 1.0}, {-32.5, -32.5, -0.5}, {-200, -65, -1.0}};
    for (const auto& c : cases) {
        drive.sent.clear();
        drag(c.dx);
        EXPECT_EQ(slider->offset(), c.offset) << c.dx;
        // Exactly two values: a 0 from the press and the pull from the single move.
        ASSERT_EQ(drive.sent.size(), 2u) << c.dx;
        EXPECT_EQ(drive.sent[0], (Sent {PTZAxis::focus, 0})) << "the press itself has moved nothing";
        EXPECT_DOUBLE_EQ(drive.sent[1].value, c.value) << c.dx;
        release(c.dx);
    }
}

TEST_F(ManualAxisSliderTest, HeldStillItRepeatsEveryEightyMillisecondsAndOneStopEndsIt)
{
    make(PTZAxis::focus, true);
    // 26 / 65 = 0.4, the value that every repeat below has to carry.
    drag(26);
    drive.sent.clear();
    // Nothing may be sent at 79 ms; one more millisecond brings the first repeat, and the next 80
    // ms bring the second.
    scheduler.advance(79ms);
    EXPECT_TRUE(drive.sent.empty());
    scheduler.advance(1ms);
    scheduler.advance(80ms);
    EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::focus, 0.4}, {PTZAxis::focus, 0.4}}));

    drive.sent.clear();
    release(26);
    EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::focus, 0}}));
    EXPECT_EQ(slider->offset(), 0) << "focus springs back";
    scheduler.advance(1s);
    EXPECT_EQ(drive.sent.size(), 1u) << "no repeat after the release";
    // The offset that drives the axis is 0 as soon as the button is let go, but the drawn knob
    // gets there later, so this one is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->knobOffset() == 0; }));
}

TEST_F(ManualAxisSliderTest, IrisStaysPutStoppedResetCentresAndANewDragStartsFromTheCentre)
{
    make(PTZAxis::iris, false);
    drag(-39);
    release(-39);
    // The axis stops although the knob stays at -39: the resting position shows the last pull and
    // drives nothing.
    EXPECT_EQ(drive.sent.back(), (Sent {PTZAxis::iris, 0}));
    EXPECT_EQ(slider->offset(), -39);

    drive.sent.clear();
    // Resetting sends a stop of its own besides centring the knob.
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, slider->resetArea().center());
    EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::iris, 0}}));
    EXPECT_EQ(slider->offset(), 0);

    drag(-39);
    release(-39);
    drive.sent.clear();
    // With the knob resting at -39, a drag of 13 added to it would give -26. Counted from the
    // centre it is 13, and 13 / 65 = 0.2.
    drag(13);
    EXPECT_EQ(slider->offset(), 13) << "the drag counts from the centre, not from where the knob rested";
    EXPECT_DOUBLE_EQ(drive.sent.back().value, 0.2);
}

TEST_F(ManualAxisSliderTest, LeavingTheScreenMidDragEndsTheRepeatsAndStops)
{
    make(PTZAxis::focus, true);
    drag(26);
    drive.sent.clear();
    // Destroyed mid-drag, the slider has to send its stop straight away, and the following second
    // shows that no repeat outlives it.
    slider.reset();
    EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::focus, 0}}));
    scheduler.advance(1s);
    EXPECT_EQ(drive.sent.size(), 1u);
}

TEST_F(ManualAxisSliderTest, IncreaseAndDecreaseDriveHalfAndStopAQuarterSecondLaterWithoutMovingTheKnob)
{
    make(PTZAxis::focus, true);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider.get());
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Manual focus");
    EXPECT_EQ(accessible->childCount(), 0);

    struct Case {
        const char* name;
        std::function<void()> adjust;
        double value;
    };
    const Case cases[] {
        {"Right", [&] { QTest::keyClick(slider.get(), Qt::Key_Right); }, 0.5},
        {"Left", [&] { QTest::keyClick(slider.get(), Qt::Key_Left); }, -0.5},
        {"increase action", [&] { actions->doAction(QAccessibleActionInterface::increaseAction()); }, 0.5},
        {"decrease action", [&] { actions->doAction(QAccessibleActionInterface::decreaseAction()); }, -0.5},
    };
    for (const auto& c : cases) {
        drive.sent.clear();
        c.adjust();
        // Half speed is sent once, with no repeats as in a drag; the offset stays 0 and the value
        // still reads as stopped, since only a pointer drag counts as driving.
        EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::focus, c.value}})) << c.name;
        EXPECT_EQ(slider->offset(), 0) << c.name;
        EXPECT_EQ(accessible->text(QAccessible::Value), "Stopped") << c.name;
        // The stop is due at exactly 250 ms, so 249 ms must still show one value and the next
        // millisecond the second.
        scheduler.advance(249ms);
        EXPECT_EQ(drive.sent.size(), 1u) << c.name;
        scheduler.advance(1ms);
        EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::focus, c.value}, {PTZAxis::focus, 0}})) << c.name;
    }

    drive.sent.clear();
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Longer than both the repeat interval and the 250 ms stop, so a movement started by the
    // unsupported action would show up here.
    scheduler.advance(1s);
    EXPECT_TRUE(drive.sent.empty()) << "no other action moves it";
    drag(26);
    EXPECT_EQ(accessible->text(QAccessible::Value), "Driving");
    release(26);
    EXPECT_EQ(accessible->text(QAccessible::Value), "Stopped");
}

} // namespace
} // namespace palomir
