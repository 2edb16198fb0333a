/*
 * Opens the schedule sheet for adding or editing, works its fields as a user would and compares
 * the saved list with what was chosen. Confirming needs a name that is not blank, at least one
 * source, and either a weekday or the "Once" kind, so each test starts from a valid sheet or makes
 * it valid step by step. The channel count is set before opening wherever the inputs matter. Saved
 * results are read from stored() and not from the sheet.
 */
#include "ScheduleCardFixture.h"

#include "TestSupport/UI/LayoutTestSupport.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Recording/DayChip.h"
#include "UI/Recording/DurationStepper.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

namespace palomir::test {
namespace {

// These are positions in the kind control, so they have to follow the order of its segments.
constexpr int kRecurring = 0, kOnce = 1;

class ScheduleSheetTest : public ScheduleCardFixture {
protected:
    // Returns a set so that the comparison doesn't depend on the order of the chips.
    static std::set<int> chosenDays(const ScheduleSheet& sheet)
    {
        std::set<int> days;
        for (const DayChip* chip : sheet.dayChips())
            if (chip->isChecked())
                days.insert(chip->weekday());
        return days;
    }
    // setChecked() emits toggled but not clicked, so a sheet that listened only for clicks would
    // miss these changes.
    static void setAllInputs(ScheduleSheet& sheet, bool on)
    {
        for (QCheckBox* box : sheet.channelBoxes())
            box->setChecked(on);
    }
    // The field is cleared first because a sheet opened for editing already holds a name, and the
    // keystrokes would be added to it.
    static void typeName(ScheduleSheet& sheet, const QString& name)
    {
        sheet.nameField()->clear();
        QTest::keyClicks(sheet.nameField(), name);
    }
    static bool canConfirm(const ScheduleSheet& sheet) { return sheet.confirmButton()->isEnabled(); }
};

TEST_F(ScheduleSheetTest, ANewScheduleStartsOnSundayAtNineWithEveryInput)
{
    setChannelCount(3);
    ScheduleSheet& sheet = openAdding();
    EXPECT_EQ(sheet.title(), QStringLiteral("Add a schedule"));
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Add"));
    EXPECT_TRUE(sheet.nameField()->text().isEmpty());
    EXPECT_EQ(sheet.kind()->currentIndex(), kRecurring);
    EXPECT_TRUE(sheet.daysBox()->isVisible());
    EXPECT_FALSE(sheet.dateBox()->isVisible());
    EXPECT_EQ(chosenDays(sheet), std::set<int>({kSunday}));
    EXPECT_EQ(sheet.timeField()->time(), QTime(9, 0));
    EXPECT_EQ(sheet.duration()->label(), QStringLiteral("1h"));
    ASSERT_EQ(sheet.channelBoxes().size(), 3u);
    for (const QCheckBox* box : sheet.channelBoxes())
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    // Labels count from one and channel ids from zero: the third box reads "Input 3" and is saved
    // as id 2.
    EXPECT_EQ(sheet.channelBoxes()[2]->text(), QStringLiteral("Input 3"));
    EXPECT_FALSE(sheet.programmeBox()->isChecked());
    EXPECT_FALSE(sheet.warning()->isVisible());
    // Day, time and inputs are already valid here, so the empty name alone holds the button back.
    EXPECT_FALSE(canConfirm(sheet));

    // A name made only of spaces and tabs counts as empty, because it is judged after trimming.
    typeName(sheet, QStringLiteral(" \t "));
    EXPECT_FALSE(canConfirm(sheet));
    // The button accepts the untrimmed text and the saved name has lost its outer blanks; the
    // inner space stays.
    typeName(sheet, QStringLiteral("  Sunday service\t"));
    ASSERT_TRUE(canConfirm(sheet));
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    settleClosedWindows();
    EXPECT_EQ(card().addingSheet(), nullptr);

    const auto saved = stored();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Sunday service");
    EXPECT_TRUE(saved[0].isEnabled);
    EXPECT_EQ(saved[0].weekdays, std::set<std::int64_t>({kSunday}));
    EXPECT_FALSE(saved[0].onceDate);
    EXPECT_EQ(saved[0].startHour, 9);
    EXPECT_EQ(saved[0].startMinute, 0);
    EXPECT_EQ(saved[0].durationMinutes, 60);
    EXPECT_EQ(saved[0].channelIDs, std::set<std::int64_t>({0, 1, 2}));
    EXPECT_FALSE(saved[0].recordProgramme);
    EXPECT_EQ(card().rows().size(), 1u);
}

TEST_F(ScheduleSheetTest, NamesLoseSpacesAndTabsButNotLineBreaks)
{
    // Unicode blanks such as the no-break, em and ideographic space are trimmed like ordinary
    // ones. Runs of blanks inside the name stay as typed, and a name of blanks alone becomes
    // empty. The null QString expected there compares equal to an empty one.
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {QStringLiteral("  News  "), QStringLiteral("News")},
        {QStringLiteral("\tNews\t"), QStringLiteral("News")},
        {QStringLiteral("\u00A0News\u2003"), QStringLiteral("News")},
        {QStringLiteral("Late  news"), QStringLiteral("Late  news")},
        {QStringLiteral("\nNews\n"), QStringLiteral("\nNews\n")},
        {QStringLiteral(" \u3000 "), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScheduleSheet::trimmed(c.typed), c.kept) << c.typed.toStdString();
}

TEST_F(ScheduleSheetTest, WithoutSourcesTheWarningShowsUntilTheProgrammeIsChosen)
{
    setChannelCount(2);
    ScheduleSheet& sheet = openAdding();
    typeName(sheet, QStringLiteral("News"));
    ASSERT_TRUE(canConfirm(sheet));
    // The sheet could be confirmed just before this, so the missing sources are the only reason
    // for the warning and the disabled button.
    setAllInputs(sheet, false);
    EXPECT_TRUE(sheet.warning()->isVisible());
    EXPECT_EQ(sheet.warning()->text(), QString::fromLatin1(ScheduleSheet::kWarning));
    EXPECT_FALSE(canConfirm(sheet));
    // The programme counts as a source by itself; no input has to be ticked again.
    sheet.programmeBox()->click();
    EXPECT_FALSE(sheet.warning()->isVisible());
    EXPECT_TRUE(canConfirm(sheet));
}

TEST_F(ScheduleSheetTest, NoDaysDisablesQuietlyAndOnceIsThenValid)
{
    setChannelCount(2);
    ScheduleSheet& sheet = openAdding();
    typeName(sheet, QStringLiteral("News"));
    // The first chip is Sunday, the one day a new sheet has chosen, so this click empties the
    // selection.
    sheet.dayChips()[0]->click();
    EXPECT_TRUE(chosenDays(sheet).empty());
    EXPECT_FALSE(canConfirm(sheet));
    // The warning speaks only of missing sources. Missing days disable the button without a
    // message.
    EXPECT_FALSE(sheet.warning()->isVisible());
    chooseKind(sheet, kOnce);
    EXPECT_TRUE(sheet.dateBox()->isVisible());
    EXPECT_FALSE(sheet.daysBox()->isVisible());
    // The day selection is still empty, but it no longer counts once the kind is "Once".
    EXPECT_TRUE(canConfirm(sheet));
}

TEST_F(ScheduleSheetTest, WithoutChannelsOnlyTheProgrammeIsOffered)
{
    setChannelCount(0);
    ScheduleSheet& sheet = openAdding();
    EXPECT_TRUE(sheet.channelBoxes().empty());
    typeName(sheet, QStringLiteral("Programme only"));
    // With no inputs to tick and the programme off, the sheet has no source from the start, so the
    // warning shows before anything is chosen.
    EXPECT_TRUE(sheet.warning()->isVisible());
    EXPECT_FALSE(canConfirm(sheet));
    sheet.programmeBox()->click();
    EXPECT_FALSE(sheet.warning()->isVisible());
    ASSERT_TRUE(canConfirm(sheet));
    sheet.confirmButton()->click();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_TRUE(stored()[0].channelIDs.empty());
    EXPECT_TRUE(stored()[0].recordProgramme);
}

// A one-off opens on "Once" with its day; saved as recurring it loses the date, kept its id and
// its switched-off state.
TEST_F(ScheduleSheetTest, EditingAOneOffAndSavingItAsRecurring)
{
    setChannelCount(4);
    auto oneOff = named(once(local(2026, 3, 14, 12, 0), 18, 30, 90), "Concert");
    // Channels and the off state are set before add(), so that the sheet opens on them and the
    // save has something to preserve.
    oneOff.channelIDs = {1, 3};
    oneOff.isEnabled = false;
    scheduler().add(oneOff);
    ScheduleSheet& sheet = openEditing(0);
    EXPECT_EQ(sheet.title(), QStringLiteral("Edit schedule"));
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("Concert"));
    EXPECT_EQ(sheet.kind()->currentIndex(), kOnce);
    EXPECT_TRUE(sheet.dateBox()->isVisible());
    EXPECT_EQ(sheet.dateField()->date(), QDate(2026, 3, 14));
    EXPECT_EQ(sheet.timeField()->time(), QTime(18, 30));
    EXPECT_EQ(sheet.duration()->label(), QStringLiteral("1h 30m"));
    // The boxes follow the stored ids {1, 3}: ids 1 and 3 are ticked, while id 0 is not.
    EXPECT_FALSE(sheet.channelBoxes()[0]->isChecked());
    EXPECT_TRUE(sheet.channelBoxes()[1]->isChecked());
    EXPECT_TRUE(sheet.channelBoxes()[3]->isChecked());

    chooseKind(sheet, kRecurring);
    // A one-off carries no weekdays, so switching it to recurring offers the same Sunday that a
    // new schedule starts with.
    EXPECT_EQ(chosenDays(sheet), std::set<int>({kSunday}));
    sheet.confirmButton()->click();
    const auto saved = stored();
    ASSERT_EQ(saved.size(), 1u);
    // The id stays and the list still holds one entry, so the save replaced the schedule and did
    // not add another.
    EXPECT_EQ(saved[0].id, oneOff.id);
    EXPECT_FALSE(saved[0].isEnabled);
    EXPECT_EQ(saved[0].weekdays, std::set<std::int64_t>({kSunday}));
    EXPECT_FALSE(saved[0].onceDate);
    EXPECT_EQ(saved[0].channelIDs, std::set<std::int64_t>({1, 3}));
    EXPECT_EQ(saved[0].durationMinutes, 90);
}

// Once: the days go and the day is stored at local midday (here in summer time).
TEST_F(ScheduleSheetTest, SavingAsOnceClearsTheDaysAndKeepsOnlyHourAndMinute)
{
    setChannelCount(2);
    const auto weekdays = named(weekly({kMonday, kWednesday, kFriday}, 7, 0, 60, {0}), "Weekdays");
    scheduler().add(weekdays);
    ScheduleSheet& sheet = openEditing(0);
    EXPECT_EQ(sheet.kind()->currentIndex(), kRecurring);
    EXPECT_EQ(chosenDays(sheet), std::set<int>({kMonday, kWednesday, kFriday}));
    chooseKind(sheet, kOnce);
    // A recurring schedule has no date of its own, so the field starts on the fixture's current
    // day.
    EXPECT_EQ(sheet.dateField()->date(), QDate(2026, 12, 14));
    sheet.dateField()->setDate(QDate(2026, 7, 1));
    // The 30 seconds are there to be lost: only hour 7 and minute 45 are saved.
    sheet.timeField()->setTime(QTime(7, 45, 30));
    sheet.confirmButton()->click();
    const auto saved = stored();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, weekdays.id);
    EXPECT_TRUE(saved[0].weekdays.empty());
    ASSERT_TRUE(saved[0].onceDate);
    // London is an hour ahead of UTC on 1 July, so local midday is 11:00 UTC. Midday UTC here
    // would mean the zone's offset had been ignored.
    EXPECT_EQ(describe(saved[0].onceDate), describe(utc(2026, 7, 1, 11, 0)));
    EXPECT_EQ(saved[0].startHour, 7);
    EXPECT_EQ(saved[0].startMinute, 45);
}

TEST_F(ScheduleSheetTest, AddingAlwaysMakesAnEnabledScheduleWithAFreshId)
{
    setChannelCount(1);
    auto old = named(weekly({kMonday}, 9, 0, 60, {0}), "Old");
    // The existing schedule is off so that a new one copying its state would be noticed.
    old.isEnabled = false;
    scheduler().add(old);
    ScheduleSheet& sheet = openAdding();
    typeName(sheet, QStringLiteral("New"));
    sheet.confirmButton()->click();
    const auto saved = stored();
    ASSERT_EQ(saved.size(), 2u);
    // The new schedule goes to the end of the list, so index 1 is the added one.
    EXPECT_NE(saved[1].id, saved[0].id);
    EXPECT_TRUE(saved[1].isEnabled);
}

// The buttons keep their places as the label's text changes width, so repeated clicks land on them.
TEST_F(ScheduleSheetTest, TheDurationStepsByFiveBetweenFiveAndSixHundredWithTheButtonsInPlace)
{
    ScheduleSheet& sheet = openAdding();
    DurationStepper& stepper = *sheet.duration();
    // The layout has to settle before the positions are taken, or the first comparison would be
    // against places that were never shown.
    QCoreApplication::processEvents();
    const auto places = placesUnder(stepper);
    // Checks the positions after every single click, so a shift at one label width can't be hidden
    // by a later one that moves things back.
    const auto click = [&](PalomirButton* button) {
        button->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(nothingMoved(places, placesUnder(stepper))) << "at " << stepper.label().toStdString();
    };
    click(stepper.increment());
    EXPECT_EQ(stepper.minutes(), 65);
    EXPECT_EQ(stepper.label(), QStringLiteral("1h 5m"));
    // Going from 65 down to 5 takes 12 clicks. The limit of 200 only ends the loop if the button
    // never becomes disabled.
    for (int i = 0; i < 200 && stepper.decrement()->isEnabled(); ++i)
        click(stepper.decrement());
    EXPECT_EQ(stepper.minutes(), 5);
    EXPECT_EQ(stepper.label(), QStringLiteral("5 min"));
    // From 5 up to 600 takes 119 clicks, still well under the limit.
    for (int i = 0; i < 200 && stepper.increment()->isEnabled(); ++i)
        click(stepper.increment());
    EXPECT_EQ(stepper.minutes(), 600);
    EXPECT_EQ(stepper.label(), QStringLiteral("10h"));
}

// The edited schedule was deleted meanwhile: saving changes nothing and closes the sheet.
TEST_F(ScheduleSheetTest, SavingAScheduleRemovedMeanwhileChangesNothing)
{
    setChannelCount(1);
    // This schedule never enters the scheduler, which is how the test represents one that was
    // deleted while its sheet was open.
    const auto gone = named(weekly({kMonday}, 9, 0, 60, {0}), "Gone");
    const auto other = named(weekly({kFriday}, 9, 0, 60, {0}), "Other");
    scheduler().setSchedules({other});
    // No row exists for the missing schedule, so the sheet is built directly instead of through
    // openEditing(). Being a local, it is destroyed before its parent card and leaves the parent's
    // child list by itself.
    ScheduleSheet sheet(ui_.state(), scheduler(), gone, wall_, &card());
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // The sheet is valid without any typing, so what follows is a real save and not a click on a
    // disabled button.
    ASSERT_TRUE(canConfirm(sheet));
    sheet.confirmButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(stored(), std::vector<RecordingSchedule>({other}));
}

TEST_F(ScheduleSheetTest, CancelKeepsNothing)
{
    setChannelCount(1);
    const auto kept = named(weekly({kMonday}, 9, 0, 60, {0}), "Kept");
    scheduler().add(kept);
    ScheduleSheet& sheet = openEditing(0);
    // The new name lives only in the field until the sheet is confirmed.
    typeName(sheet, QStringLiteral("Changed"));
    sheet.cancelButton()->click();
    settleClosedWindows();
    EXPECT_EQ(row(0).sheet(), nullptr);
    // Whole schedules are compared, so a change to any compared field would show, not just the
    // name.
    EXPECT_EQ(stored(), std::vector<RecordingSchedule>({kept}));
}

} // namespace
} // namespace palomir::test
