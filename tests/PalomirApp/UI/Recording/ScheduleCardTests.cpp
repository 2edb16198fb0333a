/*
 * Drives the schedule card through its scheduler and through clicks on its rows, then compares the
 * rows, dividers and texts with the list. Changes made by a click are also checked in what
 * stored() returns. Row pointers are held across changes, because a row has to survive edits to
 * its own schedule and to its neighbours. Time comes from two separate sources: wall_ says what
 * time it is, while ticks_ decides when a row looks at it again.
 */
#include "ScheduleCardFixture.h"

#include "UI/Design/Switch.h"
#include "UI/Shared/SymbolButton.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

class ScheduleCardTest : public ScheduleCardFixture {
protected:
    // Clicks the row's remove button and returns the box that opens. The box must already exist
    // when click() returns, since it is read straight afterwards. The caller closes it by
    // rejecting, cancelling or confirming.
    DestructiveConfirmation& confirmRemoval(std::size_t index)
    {
        row(index).removeButton()->click();
        EXPECT_NE(row(index).confirmation(), nullptr);
        return *row(index).confirmation();
    }
};

TEST_F(ScheduleCardTest, RowsFollowTheListInOrderWithDividersBetween)
{
    EXPECT_TRUE(card().emptyText()->isVisible());
    EXPECT_EQ(card().emptyText()->text(), QStringLiteral("No scheduled recording yet"));
    EXPECT_TRUE(card().rows().empty());
    EXPECT_TRUE(card().dividers().empty());

    // Channels {0, 1} become the "2 channels" tag and the final true becomes "Programme".
    scheduler().add(named(weekly({kTuesday}, 9, 0, 60, {0, 1}, true), "Morning service"));
    ASSERT_EQ(card().rows().size(), 1u);
    EXPECT_TRUE(card().dividers().empty());
    EXPECT_FALSE(card().emptyText()->isVisible());
    EXPECT_EQ(row(0).nameText(), QStringLiteral("Morning service"));
    EXPECT_EQ(row(0).tagTexts(), QStringList({QStringLiteral("2 channels"), QStringLiteral("Programme")}));
    EXPECT_EQ(row(0).descriptionText(), QStringLiteral("Tue at 9:00 am, 1h"));
    EXPECT_EQ(row(0).statusText(), QStringLiteral("Next tomorrow 9:00 am"));

    // Held so that the additions below can be shown to leave the existing row object in place.
    ScheduleRow* first = card().rows()[0];
    // A 9:30 start lasting 60 minutes runs until 10:30, which covers the fixture's starting time,
    // so this row reads "Running" as soon as it is added.
    scheduler().add(named(weekly({kMonday}, 9, 30, 60, {3}), "Rehearsal"));
    scheduler().add(named(weekly({kMonday}, 20, 0, 60), "Evening"));
    ASSERT_EQ(card().rows().size(), 3u);
    EXPECT_EQ(card().rows()[0], first);
    EXPECT_EQ(row(1).tagTexts(), QStringList({QStringLiteral("1 channel")}));
    EXPECT_TRUE(row(2).tagTexts().isEmpty());
    EXPECT_EQ(card().dividers().size(), 2u);
    EXPECT_TRUE(row(1).isRunningShown());
    EXPECT_EQ(row(1).statusText(), QStringLiteral("Running"));
    // Each divider follows its row, and none follows the last.
    QLayout* list = first->parentWidget()->layout();
    for (std::size_t i = 0; i < card().dividers().size(); ++i)
        EXPECT_EQ(list->indexOf(card().dividers()[i]), list->indexOf(card().rows()[i]) + 1) << i;
    // The last row is also the last item of the layout, so nothing, not even a stretch, may be
    // appended after it.
    EXPECT_EQ(list->indexOf(card().rows()[2]), list->count() - 1);
}

TEST_F(ScheduleCardTest, AnUnnamedScheduleReadsUntitledAndKeepsBareNames)
{
    scheduler().add(named(weekly({kTuesday}, 9, 0, 60), ""));
    EXPECT_EQ(row(0).nameText(), QStringLiteral("Untitled"));
    // The accessible names join the verb to the stored name without the "Untitled" fallback, so an
    // empty name leaves the trailing space.
    EXPECT_EQ(row(0).editButton()->accessibleName(), QStringLiteral("Edit "));
    EXPECT_EQ(row(0).removeButton()->accessibleName(), QStringLiteral("Remove "));
    EXPECT_EQ(row(0).editButton()->toolTip(), QStringLiteral("Edit this schedule"));
    EXPECT_EQ(row(0).removeButton()->toolTip(), QStringLiteral("Delete this schedule"));
    DestructiveConfirmation& box = confirmRemoval(0);
    EXPECT_EQ(box.titleLabel()->text(), QStringLiteral("Delete this schedule?"));
    EXPECT_EQ(box.messageLabel()->text(), QString::fromLatin1(ScheduleRow::kRemovalMessage));
    // Rejecting leaves the schedule in the list, which the update below depends on.
    box.reject();

    // A name is shown as typed, never as markup.
    scheduler().update(named(scheduler().schedules()[0], "<b>Vespers</b>"));
    EXPECT_EQ(row(0).nameText(), QStringLiteral("<b>Vespers</b>"));
    EXPECT_EQ(row(0).editButton()->accessibleName(), QStringLiteral("Edit <b>Vespers</b>"));
    // From here on the local variable hides the helper named(), so calls to the helper have to
    // come before this line.
    DestructiveConfirmation& named = confirmRemoval(0);
    EXPECT_EQ(named.titleLabel()->text(), QStringLiteral("Delete <b>Vespers</b>?"));
    // A QLabel left to detect the format itself would take the tags as rich text and drop them
    // from view.
    EXPECT_EQ(named.titleLabel()->textFormat(), Qt::PlainText);
    named.reject();
}

TEST_F(ScheduleCardTest, TheSwitchWritesTheFileAndARunningRowReadsOffAtOnce)
{
    scheduler().add(named(weekly({kMonday}, 9, 30, 60), "Rehearsal"));
    ASSERT_TRUE(row(0).isRunningShown());
    ScheduleRow* shown = &row(0);

    QTest::mouseClick(row(0).enableSwitch(), Qt::LeftButton);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_FALSE(stored()[0].isEnabled);
    EXPECT_FALSE(scheduler().schedules()[0].isEnabled);
    EXPECT_EQ(&row(0), shown);
    // The 9:30 to 10:30 run still covers the current time, so only the enabled flag can have ended
    // the running look. No tick is advanced in this test.
    EXPECT_FALSE(row(0).isRunningShown());
    EXPECT_EQ(row(0).statusText(), QStringLiteral("Off"));

    QTest::mouseClick(row(0).enableSwitch(), Qt::LeftButton);
    EXPECT_TRUE(stored()[0].isEnabled);
    EXPECT_TRUE(row(0).isRunningShown());
}

TEST_F(ScheduleCardTest, DeleteRemovesEveryScheduleOfThatIdAndCancelKeepsAll)
{
    const auto kept = named(weekly({kTuesday}, 9, 0, 60), "Kept");
    const auto doomed = named(weekly({kMonday}, 20, 0, 60), "Doomed");
    // The same value is listed twice, so rows 0 and 2 share one id while the row between them has
    // its own.
    scheduler().setSchedules({doomed, kept, doomed});
    ASSERT_EQ(card().rows().size(), 3u);
    ScheduleRow* keptRow = card().rows()[1];

    DestructiveConfirmation& cancelled = confirmRemoval(0);
    EXPECT_EQ(cancelled.titleLabel()->text(), QStringLiteral("Delete Doomed?"));
    cancelled.cancelButton()->click();
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_EQ(card().rows().size(), 3u);

    DestructiveConfirmation& confirmed = confirmRemoval(0);
    EXPECT_EQ(confirmed.actionButton()->text(), QStringLiteral("Delete Schedule"));
    // One confirmation takes the list from three to one, because removal goes by id and not by row
    // position.
    confirmed.actionButton()->click();
    settleClosedWindows();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].id, kept.id);
    ASSERT_EQ(card().rows().size(), 1u);
    // The surviving row moved from index 1 to 0 but is still the same object.
    EXPECT_EQ(card().rows()[0], keptRow);
    EXPECT_TRUE(card().dividers().empty());
}

// A start a minute away reads "in 1 min" until the tick after it, whatever the wall clock says.
TEST_F(ScheduleCardTest, TheStatusMovesOnlyAtTheSharedTick)
{
    // The start at 10:01:00 is 30 seconds ahead, and the status shows that as a full minute.
    wall_ = local(2026, 12, 14, 10, 0, 30);
    scheduler().add(named(weekly({kMonday}, 10, 1, 60), "Soon"));
    EXPECT_EQ(row(0).statusText(), QStringLiteral("Next in 1 min"));
    EXPECT_TRUE(card().clock().isRunning());

    wall_ = local(2026, 12, 14, 10, 1, 10);
    // The wall clock is already 10 seconds past the start, yet the text stands still at 19 seconds
    // of ticks and changes at 20.
    ticks_.advance(19s);
    EXPECT_EQ(row(0).statusText(), QStringLiteral("Next in 1 min"));
    ticks_.advance(1s);
    EXPECT_EQ(row(0).statusText(), QStringLiteral("Running"));
    EXPECT_EQ(row(0).now(), wall_);

    // A changed schedule keeps its row and that row's time.
    ScheduleRow* shown = &row(0);
    // Noon is past the run's end at 11:01. A row that read the wall clock during the update would
    // stop saying "Running".
    wall_ = local(2026, 12, 14, 12, 0);
    scheduler().update(named(scheduler().schedules()[0], "Renamed"));
    EXPECT_EQ(&row(0), shown);
    EXPECT_EQ(row(0).now(), local(2026, 12, 14, 10, 1, 10));
    EXPECT_EQ(row(0).statusText(), QStringLiteral("Running"));
    // The update must not start a second timer beside the one already waiting for the next tick.
    EXPECT_EQ(ticks_.pendingCount(), 1u);
}

} // namespace
} // namespace palomir::test
