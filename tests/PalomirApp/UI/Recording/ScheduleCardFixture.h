#pragma once

#include "Core/AppState.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Fixture/UIFixture.h"
#include "Models/RecordingScheduleStore.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/ScheduleTime.h"
#include "UI/Recording/ScheduleCard.h"
#include "UI/Recording/ScheduleRow.h"
#include "UI/Recording/ScheduleSheet.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <memory>
#include <vector>

namespace palomir::test {

// Weekday numbers of the schedules: 1 Sunday … 7 Saturday.
inline constexpr int kSunday = 1, kMonday = 2, kTuesday = 3, kWednesday = 4, kFriday = 6;

// The schedules card on the UI fixture's real scheduler (its file in the fixture's home, its own
// check loop never run), in London time and en_GB, the rows' clock on a scheduler the test moves and
// a wall clock it sets. 2026-12-14 is a Monday.
class ScheduleCardFixture : public ::testing::Test {
protected:
    ScheduleCardFixture();
    ~ScheduleCardFixture() override;

    RecordingScheduler& scheduler() { return ui_.state().recordingScheduler(); }
    void setChannelCount(int count) { ui_.state().capture().channelCount.set(count); }
    // Built and shown the first time.
    ScheduleCard& card();
    ScheduleRow& row(std::size_t index);
    // What the schedules file holds once the saves asked so far are written.
    std::vector<RecordingSchedule> stored()
    {
        scheduler().waitForSaves();
        return RecordingScheduleStore::resolved().load();
    }
    // Opens the editor from "Add", or from a row's pencil.
    ScheduleSheet& openAdding();
    ScheduleSheet& openEditing(std::size_t row);
    static void chooseKind(ScheduleSheet& sheet, int segment);
    // Closed sheets and dialogs, and rows the card dropped, go at the next turn of the event loop.
    static void settleClosedWindows();
    static RecordingSchedule named(RecordingSchedule schedule, const std::string& name);

    UIFixture ui_ {UIFixture::Clock::manual};
    ManualMainThreadScheduler ticks_;
    Instant wall_;
    std::unique_ptr<ScheduleCard> card_;
    QLocale previousLocale_;
};

} // namespace palomir::test
