/*
 * Checks how the widths of the control rail and the preset rail are limited by the row they share,
 * and how drags change them. The first two tests work on the plain pair of stored widths; the
 * third adds the settings file and the change signal, reading the file back through fresh stores.
 */
#include "UI/Control/ControlRailWidths.h"

#include "System/SettingsStore.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace palomir {
namespace {

struct WidthCase {
    const char* name;
    double storedRail;
    double storedPreset;
    double available;
    double rail;
    double preset;
};

TEST(ControlPageWidths, DisplayedWidthsClampToLimitsWithMinimumsWinning)
{
    // A width's upper limit is the row less the other stored width, 780 and 64, but never below
    // its own minimum of 160 or 200. At 1720 a rail of 5000 gets 1720 - 250 - 780 - 64 = 626; at
    // 1236 the same sum gives 142, so the minimum of 160 wins.
    const WidthCase cases[] {
        {"room for both", 420, 250, 1720, 420, 250},
        {"the page at 1600 x 1000", 420, 250, 1556, 420, 250},
        {"the page at 1280 x 760: the stage first", 420, 250, 1236, 160, 200},
        {"unmeasured row", 420, 250, ControlPageWidths::kUnmeasuredWidth, 160, 200},
        {"row under 884", 420, 250, 800, 160, 200},
        {"stored rail 50", 50, 250, 1720, 160, 250},
        {"stored rail 5000", 5000, 250, 1720, 626, 200},
        {"wide row, wide preset", 300, 600, 2000, 300, 600},
    };
    for (const auto& c : cases) {
        const ControlPageWidths widths {c.storedRail, c.storedPreset};
        EXPECT_DOUBLE_EQ(widths.railWidth(c.available), c.rail) << c.name;
        EXPECT_DOUBLE_EQ(widths.presetWidth(c.available), c.preset) << c.name;
    }
}

TEST(ControlPageWidths, DragsMoveTheStoredWidthAndLoseMovementPastALimit)
{
    ControlPageWidths widths;
    widths.dragRail(30, 1720);
    EXPECT_DOUBLE_EQ(widths.storedRailWidth, 450);
    // The preset handle works the other way round: a positive drag narrows the preset rail, here
    // from 250 to 220.
    widths.dragPreset(30, 1720);
    EXPECT_DOUBLE_EQ(widths.storedPresetWidth, 220);
    widths.dragPreset(-30, 1720);
    EXPECT_DOUBLE_EQ(widths.storedPresetWidth, 250);

    // The rail's limit at 1720 is 626: the push past it is lost, the way back acts at once.
    widths.dragRail(500, 1720);
    EXPECT_DOUBLE_EQ(widths.storedRailWidth, 626);
    widths.dragRail(-30, 1720);
    EXPECT_DOUBLE_EQ(widths.storedRailWidth, 596);
    widths.dragPreset(-1000, 1720);
    EXPECT_DOUBLE_EQ(widths.storedPresetWidth, 1720 - 596 - 780 - 64);
    widths.dragRail(-1000, 1720);
    EXPECT_DOUBLE_EQ(widths.storedRailWidth, ControlPageWidths::kMinRailWidth);
}

TEST(ControlRailWidths, StoredOutOfRangeValuesStayUntilThatHandleIsDraggedAndEveryReportIsWritten)
{
    test::TempHome home;
    const auto file = home.root() / "settings.json";
    {
        SettingsStore settings(file);
        settings.setNumber(ControlRailWidths::kRailWidthKey, 5000);
        settings.setNumber(ControlRailWidths::kPresetWidthKey, 50);
    }
    // The first store is gone by now, so this one has to get both values from the file.
    SettingsStore settings(file);
    ControlRailWidths widths(settings);
    QSignalSpy changed(&widths, &ControlRailWidths::changed);
    EXPECT_DOUBLE_EQ(widths.widths().railWidth(1720), 1720 - 50 - 780 - 64);
    EXPECT_DOUBLE_EQ(widths.widths().presetWidth(1720), 200);

    // The drag gives 50 + 10 = 60, which the minimum lifts to 200. The rail's 5000 must stay as
    // stored.
    widths.dragPreset(-10, 1720);
    ASSERT_TRUE(settings.flush());
    EXPECT_EQ(SettingsStore(file).number(ControlRailWidths::kRailWidthKey), 5000.0);
    EXPECT_EQ(SettingsStore(file).number(ControlRailWidths::kPresetWidthKey), 200.0);
    widths.dragRail(-30, 1720);
    ASSERT_TRUE(settings.flush());
    // The drag starts from the stored 5000, not the displayed width: 4970 is cut to the limit of
    // 676.
    EXPECT_EQ(SettingsStore(file).number(ControlRailWidths::kRailWidthKey), 1720 - 200 - 780 - 64);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace palomir
