/*
 * Tests how a scheduler starts and stops channel and programme recordings from weekly schedules,
 * and how it tracks which schedule owns each recording it started. A fake recorder stands behind
 * the scheduler's hooks: it keeps the recording state that the hooks report, changes that state on
 * each start or stop, and logs the calls. Most checks call tick() with a fixed Monday time, so no
 * real time passes; the loop test instead advances a manual timer under a fixed clock. Further
 * tests cover a missing hook, and how edits are announced and written to the store.
 */
#include "Engines/Capture/RecordingScheduler.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/ScheduleTime.h"
#include "Support/FileUtil.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

using palomir::RecordingSchedule;
using palomir::RecordingScheduler;
using palomir::RecordingScheduleStore;
using namespace palomir::test;
using ChannelID = RecordingScheduler::ChannelID;
using Calls = std::vector<std::vector<ChannelID>>;

namespace {

// The weekday given to weekly(). It has to match the date built in monday(), or no schedule here
// would be due at the times checked.
constexpr int kMonday = 2;

// Monday 2026-12-14 in London.
Instant monday(int hour, int minute, int second = 0)
{
    return local(2026, 12, 14, hour, minute, second);
}

// Stands in for the application state's engines: what records, and every call it gets.
struct FakeRecorder {
    // Both the answer to recordingChannels and the result of start and stop calls. Tests also edit
    // it directly to act as an operator working by hand, which leaves no entry in starts or stops.
    std::set<ChannelID> recording;
    bool programme = false;
    Calls starts;
    Calls stops;
    int programmeStarts = 0;
    int programmeStops = 0;

    // The hooks capture this, so the fake must stay at the same address and be alive whenever the
    // scheduler runs a check.
    void install(RecordingScheduler& scheduler)
    {
        scheduler.recordingChannels = [this] { return recording; };
        scheduler.startChannels = [this](const std::vector<ChannelID>& ids) {
            starts.push_back(sorted(ids));
            // The state has to change here as well as the log, because the next check asks
            // recordingChannels again. Without it the scheduler would see the channel as stopped
            // and start it once more.
            recording.insert(ids.begin(), ids.end());
        };
        scheduler.stopChannels = [this](const std::vector<ChannelID>& ids) {
            stops.push_back(sorted(ids));
            for (auto id : ids)
                recording.erase(id);
        };
        scheduler.isProgrammeRecording = [this] { return programme; };
        scheduler.startProgrammeRecording = [this] { ++programmeStarts, programme = true; };
        scheduler.stopProgrammeRecording = [this] { ++programmeStops, programme = false; };
    }

    // Forgets the logged calls but keeps recording and programme, so the state carries over from
    // one step to the next.
    void clearCalls()
    {
        starts.clear();
        stops.clear();
        programmeStarts = programmeStops = 0;
    }

    // Makes comparisons independent of the order in which the scheduler lists the ids within one
    // call.
    static std::vector<ChannelID> sorted(std::vector<ChannelID> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// What one check does to the programme recording: no call, exactly one start or exactly one stop.
enum class Programme { untouched, started, stopped };

// One check: what the operator does just before it, and what the scheduler must do at it.
struct Step {
    Instant at;
    std::function<void(FakeRecorder&, RecordingScheduler&)> before;
    // The outer list holds calls and the inner one the ids of a call. {{1, 2}} means one call with
    // both channels, {{1}, {2}} would be two calls, and {} means no call at all.
    Calls starts;
    Calls stops;
    Programme programme;
    std::map<ChannelID, std::size_t> owners; // channel → index of the owning schedule
    // An index into the scenario's original schedules, so 0 means the first schedule owns the
    // programme and an empty value means nobody does.
    std::optional<std::size_t> programmeOwner;
};

// A full run on one scheduler. Steps build on each other: ownership and recorder state left by one
// check are the starting point of the next.
struct Scenario {
    const char* name;
    std::vector<RecordingSchedule> schedules;
    std::function<void(FakeRecorder&)> setup;
    std::vector<Step> steps;
    std::set<ChannelID> recordingAtEnd;
    bool programmeAtEnd;
};

// Works on a copy that keeps the id, which lets update() match it to the entry already in the
// list.
RecordingSchedule disabled(RecordingSchedule schedule)
{
    schedule.isEnabled = false;
    return schedule;
}

// Every test gets its own timers, which outlast the schedulers created inside the test body.
class RecordingSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { useLondonTime(); }

    RecordingScheduleStore store() const { return RecordingScheduleStore::resolved(); }

    TempHome home;
    palomir::ManualMainThreadScheduler timers;
};

TEST_F(RecordingSchedulerTest, OwnershipScenarios)
{
    auto tenToEleven = weekly({kMonday}, 10, 0, 60, {1, 2});
    auto channelThreeA = weekly({kMonday}, 10, 0, 60, {3});
    // Runs from 10:30 for 90 minutes, so to 12:00. It overlaps the 10:00 to 11:00 run of
    // channelThreeA by half an hour and outlasts it by an hour.
    auto channelThreeB = weekly({kMonday}, 10, 30, 90, {3});
    auto programmeOnly = weekly({kMonday}, 10, 0, 60, {}, true);
    auto programmeLater = weekly({kMonday}, 10, 30, 90, {}, true);
    auto both = weekly({kMonday}, 10, 0, 60, {1}, true);
    auto nothing = weekly({kMonday}, 10, 0, 60);
    auto none = Programme::untouched;

    // Each step lists time, prior action, starts, stops, programme, channel owners and programme
    // owner. In "A and B share channel 3", A starts the channel at 10:00:05 and owns it. At
    // 11:00:10 A is over but B still wants the channel, so nothing is stopped and the owner stays
    // index 0. Only at 12:00:10, when neither wants it, does the one stop call come.
    const Scenario scenarios[] = {
        {"channels 1 and 2 for an hour", {tenToEleven}, {},
         {{monday(9, 59, 50), {}, {}, {}, none, {}, {}},
          {monday(10, 0, 5), {}, {{1, 2}}, {}, none, {{1, 0}, {2, 0}}, {}},
          {monday(10, 30), {}, {}, {}, none, {{1, 0}, {2, 0}}, {}},
          {monday(11, 0, 10), {}, {}, {{1, 2}}, none, {}, {}}},
         {}, false},
        {"channel 2 already recording by hand", {tenToEleven}, [](FakeRecorder& f) { f.recording = {2}; },
         {{monday(10, 0, 5), {}, {{1}}, {}, none, {{1, 0}}, {}},
          {monday(11, 0, 10), {}, {}, {{1}}, none, {}, {}}},
         {2}, false},
        {"launched during the run", {tenToEleven}, {},
         {{monday(10, 30), {}, {{1, 2}}, {}, none, {{1, 0}, {2, 0}}, {}},
          {monday(11, 0, 10), {}, {}, {{1, 2}}, none, {}, {}}},
         {}, false},
        {"A and B share channel 3", {channelThreeA, channelThreeB}, {},
         {{monday(10, 0, 5), {}, {{3}}, {}, none, {{3, 0}}, {}},
          {monday(10, 30, 5), {}, {}, {}, none, {{3, 0}}, {}},
          {monday(11, 0, 10), {}, {}, {}, none, {{3, 0}}, {}},
          {monday(12, 0, 10), {}, {}, {{3}}, none, {}, {}}},
         {}, false},
        {"a channel stopped by hand is started again", {tenToEleven}, {},
         {{monday(10, 0, 5), {}, {{1, 2}}, {}, none, {{1, 0}, {2, 0}}, {}},
          {monday(10, 40, 5), [](FakeRecorder& f, RecordingScheduler&) { f.recording.erase(1); }, {{1}}, {},
           none, {{1, 0}, {2, 0}}, {}},
          {monday(11, 0, 10), {}, {}, {{1, 2}}, none, {}, {}}},
         {}, false},
        {"programme started by hand is left alone", {programmeOnly}, [](FakeRecorder& f) { f.programme = true; },
         {{monday(10, 0, 5), {}, {}, {}, none, {}, {}},
          {monday(11, 0, 10), {}, {}, {}, none, {}, {}}},
         {}, true},
        {"programme stopped by hand after the run is no longer owned", {programmeOnly}, {},
         {{monday(10, 0, 5), {}, {}, {}, Programme::started, {}, 0},
          {monday(11, 0, 10), [](FakeRecorder& f, RecordingScheduler&) { f.programme = false; }, {}, {}, none, {},
           {}},
          {monday(11, 30), [](FakeRecorder& f, RecordingScheduler&) { f.programme = true; }, {}, {}, none, {}, {}}},
         {}, true},
        {"programme stopped by hand during the run is started again", {programmeOnly}, {},
         {{monday(10, 0, 5), {}, {}, {}, Programme::started, {}, 0},
          {monday(10, 20), [](FakeRecorder& f, RecordingScheduler&) { f.programme = false; }, {}, {},
           Programme::started, {}, 0},
          {monday(11, 0, 10), {}, {}, {}, Programme::stopped, {}, {}}},
         {}, false},
        {"overlapping programme schedules", {programmeOnly, programmeLater}, {},
         {{monday(10, 0, 5), {}, {}, {}, Programme::started, {}, 0},
          {monday(11, 0, 10), {}, {}, {}, none, {}, 0},
          {monday(12, 0, 10), {}, {}, {}, Programme::stopped, {}, {}}},
         {}, false},
        {"disabling mid-run", {both}, {},
         {{monday(10, 0, 5), {}, {{1}}, {}, Programme::started, {{1, 0}}, 0},
          {monday(10, 30),
           [](FakeRecorder&, RecordingScheduler& s) { s.update(disabled(s.schedules()[0])); },
           {}, {{1}}, Programme::stopped, {}, {}}},
         {}, false},
        {"deleting mid-run", {both}, {},
         {{monday(10, 0, 5), {}, {{1}}, {}, Programme::started, {{1, 0}}, 0},
          {monday(10, 30), [](FakeRecorder&, RecordingScheduler& s) { s.setSchedules({}); }, {}, {{1}},
           Programme::stopped, {}, {}}},
         {}, false},
        {"disabled schedule wants nothing", {disabled(both)}, {},
         {{monday(10, 0, 5), {}, {}, {}, none, {}, {}}},
         {}, false},
        {"programme only", {programmeOnly}, {},
         {{monday(10, 0, 5), {}, {}, {}, Programme::started, {}, 0}},
         {}, true},
        {"neither channels nor programme", {nothing}, {},
         {{monday(10, 0, 5), {}, {}, {}, none, {}, {}}},
         {}, false},
    };

    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        RecordingScheduler scheduler(store(), timers);
        // Replaces whatever the constructor loaded, so a scenario doesn't depend on schedules an
        // earlier one left in the shared store.
        scheduler.setSchedules(scenario.schedules);
        FakeRecorder fake;
        if (scenario.setup)
            scenario.setup(fake);
        fake.install(scheduler);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE("check " + std::to_string(i + 1));
            const auto& step = scenario.steps[i];
            if (step.before)
                step.before(fake, scheduler);
            // Comes after the step's action so that only calls made by tick() are counted. The
            // deleting scenario relies on this: the stop must come from the next check, not from
            // setSchedules() itself.
            fake.clearCalls();
            scheduler.tick(step.at);

            EXPECT_EQ(fake.starts, step.starts);
            EXPECT_EQ(fake.stops, step.stops);
            EXPECT_EQ(fake.programmeStarts, step.programme == Programme::started ? 1 : 0);
            EXPECT_EQ(fake.programmeStops, step.programme == Programme::stopped ? 1 : 0);
            // Ids are looked up in the scenario's own list, because the scheduler's list may have
            // been changed by a step.
            std::map<ChannelID, palomir::UUID> owners;
            for (auto [channel, index] : step.owners)
                owners.emplace(channel, scenario.schedules[index].id);
            EXPECT_EQ(scheduler.channelOwners(), owners);
            EXPECT_EQ(scheduler.isChannelRecordingScheduled(), !owners.empty());
            auto programmeOwner = step.programmeOwner
                ? std::optional(scenario.schedules[*step.programmeOwner].id) : std::nullopt;
            EXPECT_EQ(scheduler.programmeOwner(), programmeOwner);
            EXPECT_EQ(scheduler.isProgrammeRecordingScheduled(), programmeOwner.has_value());
        }
        // Shows that recordings started by hand survive: with channel 2 already running, the
        // schedule starts and stops only channel 1, and {2} remains.
        EXPECT_EQ(fake.recording, scenario.recordingAtEnd);
        EXPECT_EQ(fake.programme, scenario.programmeAtEnd);
    }
}

TEST_F(RecordingSchedulerTest, MissingChannelHookDisablesTheChannelPart)
{
    RecordingScheduler scheduler(store(), timers);
    scheduler.setSchedules({weekly({kMonday}, 10, 0, 60, {1}, true)});
    FakeRecorder fake;
    fake.install(scheduler);
    // Only the stop hook is removed. The start hook still works, yet channel 1 must not be
    // started, since the scheduler would have no way to end that recording.
    scheduler.stopChannels = nullptr;
    scheduler.tick(monday(10, 0, 5));
    EXPECT_TRUE(fake.starts.empty());
    EXPECT_FALSE(scheduler.isChannelRecordingScheduled());
    EXPECT_EQ(fake.programmeStarts, 1); // the programme part still runs
}

TEST_F(RecordingSchedulerTest, EditsArePublishedAndSaved)
{
    auto a = weekly({kMonday}, 10, 0, 60, {1});
    auto b = weekly({kMonday}, 12, 0, 60, {2});
    // Written before the scheduler exists, because its constructor is what loads the list.
    RecordingScheduleStore(store().url()).save({a});

    RecordingScheduler scheduler(store(), timers);
    EXPECT_EQ(scheduler.schedules(), std::vector<RecordingSchedule> {a});
    int changes = 0;
    QObject::connect(&scheduler, &RecordingScheduler::changed, [&] { ++changes; });

    scheduler.add(b);
    // The file can only be compared once pending saves have finished.
    scheduler.waitForSaves();
    EXPECT_EQ(store().load(), (std::vector<RecordingSchedule> {a, b}));
    auto renamed = a;
    renamed.name = "Morning";
    scheduler.update(renamed);
    scheduler.waitForSaves();
    EXPECT_EQ(store().load(), (std::vector<RecordingSchedule> {renamed, b}));
    // One signal for add() and one for update().
    EXPECT_EQ(changes, 2);

    auto before = palomir::FileUtil::readFile(store().url());
    scheduler.update(weekly({kMonday}, 9, 0, 5)); // an id that is not in the list
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(palomir::FileUtil::readFile(store().url()), before);
    EXPECT_EQ(scheduler.schedules(), (std::vector<RecordingSchedule> {renamed, b}));

    // A save that fails keeps the new list in use.
    RecordingScheduler unsaved(RecordingScheduleStore(home.root() / "missing-folder" / "schedules.json"), timers);
    unsaved.add(a);
    EXPECT_EQ(unsaved.schedules(), std::vector<RecordingSchedule> {a});
}

TEST_F(RecordingSchedulerTest, LoopChecksAtOnceThenOnItsInterval)
{
    RecordingScheduler scheduler(store(), timers);
    scheduler.setSchedules({weekly({kMonday}, 10, 0, 60, {1})});
    FakeRecorder fake;
    fake.install(scheduler);
    int checks = 0;
    auto channelHook = scheduler.recordingChannels;
    // Wraps the fake's hook to count checks, which works because a check reads the recording
    // channels once.
    scheduler.recordingChannels = [&] {
        ++checks;
        return channelHook();
    };
    // The clock stays at 10:30, inside the 10:00 to 11:00 run, however far the timers advance. The
    // schedule therefore remains due throughout the interval checks.
    scheduler.setClock([] { return monday(10, 30); });

    scheduler.start();
    scheduler.start();
    EXPECT_EQ(checks, 1) << "the second start runs no second loop";
    EXPECT_EQ(fake.starts, (Calls {{1}})) << "the first check runs at once";
    EXPECT_TRUE(scheduler.isRunning());

    timers.advance(RecordingScheduler::kCheckInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(checks, 1) << "no check before the interval has passed";
    // Completes the first interval and adds two more. With 20 seconds each, checks fall at 0, 20,
    // 40 and 60 seconds, which makes 4.
    timers.advance(std::chrono::milliseconds(1) + 2 * RecordingScheduler::kCheckInterval);
    EXPECT_EQ(checks, 4) << "one check every interval";
    scheduler.stop();
    EXPECT_FALSE(scheduler.isRunning());
    timers.advance(10 * RecordingScheduler::kCheckInterval);
    EXPECT_EQ(checks, 4);
    // stop() must also leave no timer waiting, not merely ignore one that fires.
    EXPECT_EQ(timers.pendingCount(), 0u);

    // Ten seconds past the end of the run, so the check made at once by the restart finds channel
    // 1 no longer due. The log was never cleared, so this is the only stop call in the whole test.
    scheduler.setClock([] { return monday(11, 0, 10); });
    scheduler.start();
    EXPECT_EQ(fake.stops, (Calls {{1}}));
    EXPECT_EQ(RecordingScheduler::kCheckInterval, std::chrono::seconds(20));
}

} // namespace
