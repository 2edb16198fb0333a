/*
 * Drives a switch, a segmented control, a spinner and the symbol painter, then checks their state,
 * their signals and the pixels they draw. Signals are counted with `QSignalSpy`: values set from
 * code must add none, while clicks, keys and assistive actions that change the value add one.
 * Reading a signal with `takeFirst` also removes it from the spy, so the next count starts again
 * from zero. The accessibility tests read the same widgets through Qt's accessible interface or a
 * spoken description instead of through pixels.
 */
#include "UI/Design/Palette.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Design/Spinner.h"
#include "UI/Design/Switch.h"
#include "UI/Design/Symbols.h"

#include "TestSupport/UI/PixelTestSupport.h"
#include "TestSupport/UI/SpokenDescription.h"

#include <QAccessibleActionInterface>

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::containsColour;
using test::grabbed;

TEST(Switch, ClicksAndKeysToggleAndEmitWhileCodeSetsSilently)
{
    Switch toggle;
    toggle.resize(toggle.sizeHint());
    QSignalSpy toggled(&toggle, &Switch::toggled);

    toggle.setOn(true);
    // Ends switched off, so the accent check looks at an off switch and the click after it must
    // turn it on.
    toggle.setOn(false);
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_FALSE(containsColour(grabbed(toggle), Palette::accent(), 2));

    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.rect().center());
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.takeFirst().at(0).toBool());
    EXPECT_TRUE(toggle.isOn());
    EXPECT_TRUE(containsColour(grabbed(toggle), Palette::accent(), 2));

    // The click left the switch on, so Space turns it off and Return turns it on again. The
    // expected value comes from `before`, so the order of the keys can change freely.
    for (const Qt::Key key : { Qt::Key_Space, Qt::Key_Return }) {
        const bool before = toggle.isOn();
        QTest::keyClick(&toggle, key);
        ASSERT_EQ(toggled.count(), 1);
        EXPECT_EQ(toggled.takeFirst().at(0).toBool(), !before);
    }
    // Any other key must leave the switch alone. The loop has drained the spy, so a count above
    // zero could only come from this key.
    QTest::keyClick(&toggle, Qt::Key_A);
    EXPECT_EQ(toggled.count(), 0);
}

TEST(SegmentedControl, ClicksAndArrowsActivateWhileCodeSetsSilently)
{
    SegmentedControl control({ { "Low", "Smaller files" }, { "Medium", "" }, { "High", "Best picture" } });
    control.resize(control.sizeHint());
    QSignalSpy activated(&control, &SegmentedControl::activated);

    control.setCurrentIndex(1);
    // The three segments are 0 to 2, so 7 is out of range. It clears the choice of 1 made just
    // before, and the index reads -1.
    control.setCurrentIndex(7);
    EXPECT_EQ(activated.count(), 0);
    EXPECT_EQ(control.currentIndex(), -1);
    EXPECT_FALSE(containsColour(grabbed(control), Palette::accent(), 2));

    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(2).center());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).toInt(), 2);
    EXPECT_EQ(control.currentIndex(), 2);
    // Both checks cut their part from one grab, so they judge the same paint: accent in the
    // clicked segment, none in the first.
    const QImage image = grabbed(control);
    const QRect third = control.segmentRect(2);
    EXPECT_TRUE(containsColour(image.copy(third), Palette::accent(), 2));
    EXPECT_FALSE(containsColour(image.copy(control.segmentRect(0)), Palette::accent(), 2));

    // Segment 2 is the last, so Right has nowhere to go: it neither wraps to 0 nor emits. Left
    // then moves from 2 to 1 and reports 1.
    QTest::keyClick(&control, Qt::Key_Right);
    EXPECT_EQ(activated.count(), 0);
    QTest::keyClick(&control, Qt::Key_Left);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(control.currentIndex(), 1);
}

// Both paint what they are; assistive tools must still hear it, and a switch must be worked by them.
TEST(Switch, AssistiveToolsHearACheckBoxOnOrOffAndToggleItAsAClickWould)
{
    Switch toggle;
    toggle.setAccessibleName(QStringLiteral("Listen for a control panel"));
    QSignalSpy toggled(&toggle, &Switch::toggled);
    // Qt's accessibility cache owns this interface, so it is not deleted here. It is fetched once
    // and read after each change, so its state has to follow the switch live.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::CheckBox);
    EXPECT_TRUE(spoken->state().checkable);
    EXPECT_FALSE(spoken->state().checked);
    toggle.setOn(true);
    EXPECT_TRUE(spoken->state().checked);

    QAccessibleActionInterface* actions = spoken->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // The switch is on at this point, so the action turns it off. Unlike `setOn`, it must emit,
    // and the count of exactly 1 below also shows that the earlier `setOn(true)` stayed silent.
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(toggle.isOn());
    EXPECT_FALSE(spoken->state().checked);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_FALSE(toggled.takeFirst().at(0).toBool());
}

TEST(SegmentedControl, AssistiveToolsHearTheChosenSegment)
{
    SegmentedControl control({ { "Low", "" }, { "High", "" } });
    control.resize(control.sizeHint());
    EXPECT_EQ(test::spokenDescription(control), "");
    control.setCurrentIndex(1);
    EXPECT_EQ(test::spokenDescription(control), "High");
    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(0).center());
    EXPECT_EQ(test::spokenDescription(control), "Low");
    // An index of -1 takes the choice away, and the description goes back to empty, as it was
    // before a segment was chosen.
    control.setCurrentIndex(-1);
    EXPECT_EQ(test::spokenDescription(control), "");
}

TEST(Spinner, TurnsOnlyWhileShown)
{
    QWidget window;
    // The window is the parent and deletes the spinner. The colour passed is invalid, and the
    // check below expects the accent in its place.
    auto* spinner = new Spinner(18, QColor(), &window);
    EXPECT_FALSE(spinner->isTurning());
    window.show();
    EXPECT_TRUE(spinner->isTurning());
    const QImage first = grabbed(*spinner);
    EXPECT_TRUE(containsColour(first, Palette::accent(), 40));
    // Gives the animation time to move on, so that a second grab differs from the first.
    QTest::qWait(120);
    EXPECT_NE(grabbed(*spinner), first);
    window.hide();
    EXPECT_FALSE(spinner->isTurning());
}

TEST(Symbols, EverySymbolDrawsInItsColourInsideItsRect)
{
    // The list is written out by hand: a new symbol is tested only once it is added here.
    for (const Symbol symbol : { Symbol::XMark, Symbol::ExclamationmarkTriangleFill, Symbol::VideoSlash,
             Symbol::CheckmarkCircleFill, Symbol::SquareGrid2x2, Symbol::Trash, Symbol::Internaldrive, Symbol::Pencil,
             Symbol::ArrowLeft, Symbol::Photo, Symbol::RectangleConnectedToLineBelow,
             Symbol::AntennaRadiowavesLeftAndRight, Symbol::QuestionmarkSquareDashed, Symbol::FilmStack,
             Symbol::PhotoBadgePlus }) {
        // The canvas is larger than the symbol's rect, leaving 20 pixels free at the left and
        // right and 10 above and below, where stray paint would show.
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&image);
            Symbols::paint(painter, symbol, QRectF(20, 10, 20, 20), Palette::warn());
        }
        EXPECT_TRUE(containsColour(image.copy(20, 10, 20, 20), Palette::warn(), 1)) << int(symbol);
        // Counts painted pixels beyond a one-pixel margin round the rect, which leaves room for
        // soft edges. The rect covers x 19 to 40 with that margin, so paint at x = 40 passes and
        // at x = 41 counts.
        int outside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                outside += !QRect(19, 9, 22, 22).contains(x, y) && image.pixelColor(x, y).alpha() > 0;
        EXPECT_EQ(outside, 0) << int(symbol);
    }
}

} // namespace
} // namespace palomir
