/*
 * Pins the exact wording that schedules get, mostly through tables of a schedule and its expected
 * text. The description depends on the schedule, locale and calendar, while the status also
 * depends on the moment passed in, so no test here waits for a clock. The tables concentrate on
 * the edges: midnight and noon, exactly one hour ahead, invalid weekdays and disabled schedules.
 */
#include "ScheduleCardFixture.h"
#include "UI/Recording/ScheduleFormatting.h"

#include <gtest/gtest.h>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

class ScheduleFormattingTest : public ::testing::Test {
protected:
    // The zone is set before each test so that local() times and the current calendar agree
    // whatever the machine's own setting is.
    void SetUp() override { useLondonTime(); }
    static QLocale british() { return QLocale(QStringLiteral("en_GB")); }
    static QLocale american() { return QLocale(QStringLiteral("en_US")); }
    static Calendar calendar() { return Calendar::current(); }
};

// Works on its own copy, so a table entry can wrap a freshly built schedule in place.
RecordingSchedule disabled(RecordingSchedule schedule)
{
    schedule.isEnabled = false;
    return schedule;
}

TEST_F(ScheduleFormattingTest, DescriptionTable)
{
    const struct {
        // Days are listed from Sunday on whatever order they were given in, and numbers outside 1
        // to 7 are dropped: {2, 9, 0, -1} leaves "Mon", while {9} alone leaves "No days chosen".
        // Zero parts of a duration vanish too, so 125 minutes gives "2h 5m" and 600 gives "10h".
        // For a one-off, the midday value supplies only the date; the start comes from the hour
        // and minute after it.
        RecordingSchedule schedule;
        const char* expected;
    } cases[] = {
        {weekly({kMonday}, 0, 5, 60), "Mon at 12:05 am, 1h"},
        {weekly({kMonday}, 12, 5, 60), "Mon at 12:05 pm, 1h"},
        {weekly({kMonday}, 23, 5, 60), "Mon at 11:05 pm, 1h"},
        {weekly({kMonday}, 9, 0, 5), "Mon at 9:00 am, 5m"},
        {weekly({kMonday}, 9, 0, 125), "Mon at 9:00 am, 2h 5m"},
        {weekly({kMonday}, 9, 0, 600), "Mon at 9:00 am, 10h"},
        {once(local(2026, 3, 14, 12, 0), 9, 0, 60), "14 Mar 2026 at 9:00 am, 1h"},
        {weekly({7, 6, 5, 4, 3, 2, 1}, 18, 30, 135), "Sun, Mon, Tue, Wed, Thu, Fri, Sat at 6:30 pm, 2h 15m"},
        {weekly({2, 3, 4, 5, 6}, 9, 0, 60), "Mon, Tue, Wed, Thu, Fri at 9:00 am, 1h"},
        {weekly({}, 9, 0, 60), "No days chosen"},
        {weekly({kMonday, 9, 0, -1}, 9, 0, 60), "Mon at 9:00 am, 1h"},
        {weekly({9}, 9, 0, 60), "No days chosen"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScheduleFormatting::description(c.schedule, british(), calendar()).toStdString(), c.expected)
            << c.expected;
}

// The C locale of a server, a container or CI numbers the days; the chips and rows still name them.
TEST_F(ScheduleFormattingTest, TheCLocaleNamesTheDaysAsEnglishDoes)
{
    QStringList narrow;
    QStringList short_;
    // Weekdays here count from 1 for Sunday to 7 for Saturday. Qt counts from 1 for Monday, so the
    // two numberings must not be mixed.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        narrow << ScheduleFormatting::weekdayName(weekday, QLocale::c(), QLocale::NarrowFormat);
        short_ << ScheduleFormatting::weekdayName(weekday, QLocale::c(), QLocale::ShortFormat);
    }
    EXPECT_EQ(narrow.join(' '), "S M T W T F S");
    EXPECT_EQ(short_.join(' '), "Sun Mon Tue Wed Thu Fri Sat");
    EXPECT_EQ(ScheduleFormatting::weekdayName(2, QLocale(QStringLiteral("de_DE")), QLocale::ShortFormat), "Mo.")
        << "a named locale keeps its own names";
}

TEST_F(ScheduleFormattingTest, DurationLabelsOfTheStepper)
{
    // Below an hour the stepper writes "45 min", where a row's description would use the short "m"
    // form. From an hour up both read alike: 95 minutes is 60 + 35, so "1h 35m".
    EXPECT_EQ(ScheduleFormatting::durationLabel(45), QStringLiteral("45 min"));
    EXPECT_EQ(ScheduleFormatting::durationLabel(60), QStringLiteral("1h"));
    EXPECT_EQ(ScheduleFormatting::durationLabel(95), QStringLiteral("1h 35m"));
}

TEST_F(ScheduleFormattingTest, StatusTable)
{
    // A Monday, the reference for most cases, so a Tuesday schedule is tomorrow and a Friday one
    // falls on 18 December.
    const Instant monday = local(2026, 12, 14, 10, 0);
    const struct {
        const char* label;
        // A run may cross midnight: Sunday 23:00 plus 12 hours ends on Monday at 11:00, so Monday
        // 10:00 is inside it. The disabled flag outranks everything else, even a run that would be
        // on now.
        RecordingSchedule schedule;
        // Under an hour the status counts minutes: 30 seconds reads 1 and 59 min 59 s reads 59. At
        // exactly 60 minutes it switches to the day and time. The countdown also outranks
        // "tomorrow", so 0:15 seen from 23:30 is "in 45 min".
        Instant now;
        // The locale decides between "am" and "AM"; the words around the time stay the same.
        QLocale locale;
        const char* expected;
    } cases[] = {
        {"inside today's run", weekly({kMonday}, 9, 30, 60), monday, british(), "Running"},
        {"inside a run that began yesterday", weekly({kSunday}, 23, 0, 12 * 60), monday, british(), "Running"},
        {"30 s ahead", weekly({kMonday}, 10, 1, 60), monday + 30s, british(), "Next in 1 min"},
        {"59 min 59 s ahead", weekly({kMonday}, 11, 0, 60), monday + 1s, british(), "Next in 59 min"},
        {"exactly an hour ahead, today", weekly({kMonday}, 11, 0, 60), monday, british(), "Next today 11:00 am"},
        {"exactly an hour ahead, tomorrow", weekly({kTuesday}, 0, 30, 60), local(2026, 12, 14, 23, 30), british(),
         "Next tomorrow 12:30 am"},
        {"just after midnight, within the hour", weekly({kTuesday}, 0, 15, 60), local(2026, 12, 14, 23, 30),
         british(), "Next in 45 min"},
        {"tomorrow, British", weekly({kTuesday}, 9, 0, 60), monday, british(), "Next tomorrow 9:00 am"},
        {"tomorrow, American", weekly({kTuesday}, 9, 0, 60), monday, american(), "Next tomorrow 9:00 AM"},
        {"today in the afternoon, American", weekly({kMonday}, 18, 30, 60), monday, american(),
         "Next today 6:30 PM"},
        {"three days ahead", once(local(2026, 3, 14, 12, 0), 9, 0, 60), local(2026, 3, 11, 10, 0), british(),
         "Next 14 Mar 2026 9:00 am"},
        {"Friday from Monday", weekly({kFriday}, 9, 0, 60), monday, british(), "Next 18 Dec 2026 9:00 am"},
        {"an ended one-off", once(local(2026, 12, 13, 12, 0), 9, 0, 60), monday, british(), "Already passed"},
        {"no days, enabled", weekly({}, 9, 0, 60), monday, british(), "Already passed"},
        {"no days, disabled", disabled(weekly({}, 9, 0, 60)), monday, british(), "Off"},
        {"disabled while its run would be on", disabled(weekly({kMonday}, 9, 30, 60)), monday, british(), "Off"},
        {"disabled with a start ahead", disabled(weekly({kTuesday}, 9, 0, 60)), monday, british(), "Off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScheduleFormatting::status(c.schedule, c.now, c.locale, calendar()).text.toStdString(), c.expected)
            << c.label;
}

} // namespace
} // namespace palomir::test
