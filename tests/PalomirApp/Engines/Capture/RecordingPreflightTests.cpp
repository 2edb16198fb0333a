/*
 * These tests check the warnings shown before and during a take: readiness findings while nothing
 * records, incidents while something does. A fake state supplies sources, recorder status and
 * written counts, a probe supplies the disk's answer, and a hand-driven scheduler supplies the
 * time. A pass judges the disk by the last answer that landed and asks for a new one, so a changed
 * disk normally shows one pass after the check that saw it. Each test therefore starts, lets the
 * check land and advances by whole refresh intervals, and it waits for outstanding work before a
 * watcher is destroyed.
 */
#include "Engines/Capture/RecordingPreflight.h"
#include "PreflightFakeState.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "System/DiskSpace.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

using palomir::DiskSpace;
using palomir::ManualMainThreadScheduler;
using palomir::RecorderEngine;
using palomir::RecordingPreflight;
using palomir::VideoSource;
using palomir::test::PreflightFakeState;
using palomir::test::pumpUntil;
using Finding = RecordingPreflight::Finding;
using Severity = RecordingPreflight::Severity;
using DiskState = RecordingPreflight::DiskState;
using namespace std::chrono_literals;

namespace palomir {

// The test framework finds this printer by argument-dependent lookup, so it has to stand in the
// namespace of the finding's class and not in the unnamed one below. It makes a failed comparison
// show identifier, severity and texts.
void PrintTo(const RecordingPreflight::Finding& finding, std::ostream* out)
{
    *out << finding.id << " (" << int(finding.severity) << ") \"" << finding.title << "\" \"" << finding.advice << '"';
}

} // namespace palomir

namespace {

// The texts the operator reads, exactly.
Finding destinationMissing()
{
    return {"dest-missing", Severity::blocking, "The recording folder is not there",
            "Choose a folder on the Recording page. The last one may be on a disk that has been unplugged."};
}

Finding destinationReadOnly()
{
    return {"dest-readonly", Severity::blocking, "The recording folder cannot be written to",
            "Choose a different folder, or check the disk is not locked or full."};
}

Finding spaceCritical()
{
    return {"space-critical", Severity::blocking, "Less than 2 GB free",
            "This is not enough for a take. Clear space or choose another disk."};
}

// The minutes are whole and cut off, not rounded: 19.99 minutes reads as 19.
Finding spaceLow(int minutes)
{
    return {"space-low", Severity::advisory, "About " + std::to_string(minutes) + " minutes of recording left",
            "Clear space or choose another disk before a long service."};
}

Finding noSources()
{
    return {"no-sources", Severity::advisory, "No inputs are set up",
            "Pick a source for at least one input on the left."};
}

// The identifier carries the zero-based channel, so findings for several inputs stay distinct, and
// it also takes part in the sort order.
Finding noPicture(int channel, const std::string& label)
{
    return {"source-" + std::to_string(channel), Severity::advisory, label + " is not sending a picture",
            "Check the camera is on and reachable. Recording will start, but this input will produce an empty file."};
}

Finding spaceOut()
{
    return {"space-out", Severity::blocking, "The disk is almost full",
            "Stop the take now — a disk that fills mid-write can cost the recording."};
}

Finding spaceFull()
{
    return {"space-full", Severity::blocking, "The disk is full",
            "Nothing more can be recorded on it. Clear space or choose another folder."};
}

Finding spaceTight()
{
    return {"space-tight", Severity::advisory, "Under 5 GB left on the disk", "Plan to stop soon."};
}

// Three variants share this identifier and title and differ in the advice: the source went away,
// the disk is full, or the disk was full and has room again. A test that compares identifiers
// alone cannot tell them apart.
Finding stall(int channel, const std::string& label)
{
    return {"stall-" + std::to_string(channel), Severity::blocking, label + " has stopped writing",
            "The source has gone away. The file so far is safe; stop and restart this input to carry on."};
}

Finding stallOnAFullDisk(int channel, const std::string& label)
{
    return {"stall-" + std::to_string(channel), Severity::blocking, label + " has stopped writing",
            "The disk is full. The file so far is safe; clear space or choose another folder, then restart this "
            "input."};
}

Finding stallAfterTheDiskFilled(int channel, const std::string& label)
{
    return {"stall-" + std::to_string(channel), Severity::blocking, label + " has stopped writing",
            "The disk was full. The file so far is safe; there is room again, so restart this input to carry on."};
}

std::vector<std::string> ids(const std::vector<Finding>& list)
{
    std::vector<std::string> result;
    for (const auto& finding : list)
        result.push_back(finding.id);
    return result;
}

DiskState freeSpace(std::int64_t bytes)
{
    return {true, true, bytes};
}

// Lets the disk check and the scan a preflight started land, so no completion is left queued for a
// main loop that will not run again.
void quiet(const RecordingPreflight& preflight)
{
    EXPECT_TRUE(pumpUntil([&] { return !preflight.diskCheckInFlight() && !preflight.scanInFlight(); }));
}

// What the disk probe answers; the system's own probe until a test sets an answer.
struct ProbeAnswer {
    std::mutex mutex;
    std::optional<DiskState> answer;

    static RecordingPreflight::DiskProbe probe(const std::shared_ptr<ProbeAnswer>& shared)
    {
        // The returned function owns a share of the answer, so it stays valid for a check that
        // outlasts the test's own reference.
        return [shared](const std::filesystem::path& folder) {
            std::lock_guard lock(shared->mutex);
            return shared->answer ? *shared->answer : RecordingPreflight::systemDiskProbe(folder);
        };
    }
};

class RecordingPreflightTest : public testing::Test {
protected:
    void SetUp() override
    {
        palomir::test::coreApplication();
        // The counters count signals, not differences, so a list that is assigned again with equal
        // content is counted too.
        QObject::connect(&preflight, &RecordingPreflight::findingsChanged, [this] { ++findingsAssigned; });
        QObject::connect(&preflight, &RecordingPreflight::incidentsChanged, [this] { ++incidentsAssigned; });
    }

    void TearDown() override { quiet(preflight); }

    void setDisk(DiskState disk)
    {
        std::lock_guard lock(probe->mutex);
        probe->answer = disk;
    }

    // Starts, and lets the first disk check land: the next pass reads it.
    void start()
    {
        preflight.start(state);
        settle();
    }

    void settle()
    {
        ASSERT_TRUE(pumpUntil([this] { return !preflight.diskCheckInFlight(); }));
    }

    // One interval of scheduler time gives one pass. Settling afterwards lets the check begun by
    // this pass land, so the next pass has a fresh answer and the number of passes alone decides
    // what a test sees.
    void pass()
    {
        scheduler.advance(RecordingPreflight::kRefreshInterval);
        settle();
    }

    void passes(int count)
    {
        for (int n = 0; n < count; ++n)
            pass();
    }

    // Channel `channel` records an NDI source that delivers pictures.
    void recordingNDI(int channel, std::uint64_t written)
    {
        state->sources[channel] = VideoSource::ndi("cam " + std::to_string(channel));
        state->networkRunning.insert(channel);
        state->recordingChannels.insert(channel);
        state->written[channel] = written;
    }

    // The scheduler is declared before the preflight that refers to it, so it is destroyed after
    // it.
    ManualMainThreadScheduler scheduler;
    std::shared_ptr<ProbeAnswer> probe = std::make_shared<ProbeAnswer>();
    std::shared_ptr<PreflightFakeState> state = std::make_shared<PreflightFakeState>();
    RecordingPreflight preflight {scheduler, ProbeAnswer::probe(probe)};
    int findingsAssigned = 0;
    int incidentsAssigned = 0;
};

TEST_F(RecordingPreflightTest, AFolderThatIsNotThereShowsFromThePassAfterItsCheck)
{
    palomir::test::TempHome home;
    const auto file = home.root() / "not-a-folder";
    std::ofstream(file) << "x";
    // A path to a plain file counts as a missing folder, the same as a path to nothing.
    for (const auto& folder : {home.root() / "gone", file}) {
        SCOPED_TRACE(folder);
        auto fresh = std::make_shared<PreflightFakeState>();
        fresh->folder = folder;
        fresh->sources[0] = VideoSource::ndi("cam");
        fresh->networkRunning.insert(0);
        // No probe is passed, so this watcher asks the real file system. Findings stay empty after
        // the start and also when the check lands; it takes the next pass to turn the answer into
        // a finding.
        RecordingPreflight watcher(scheduler);
        watcher.start(fresh);
        EXPECT_TRUE(watcher.findings().empty());
        ASSERT_TRUE(pumpUntil([&] { return !watcher.diskCheckInFlight(); }));
        EXPECT_TRUE(watcher.findings().empty());
        scheduler.advance(RecordingPreflight::kRefreshInterval);
        EXPECT_EQ(watcher.findings(), std::vector<Finding> {destinationMissing()});
        quiet(watcher);
    }
}

TEST_F(RecordingPreflightTest, TheSystemProbeReadsAFolderAFileAndNothing)
{
    palomir::test::TempHome home;
    const auto file = home.root() / "file";
    std::ofstream(file) << "x";
    const auto folder = RecordingPreflight::systemDiskProbe(home.root());
    EXPECT_TRUE(folder.exists);
    EXPECT_TRUE(folder.writable);
    ASSERT_TRUE(folder.freeBytes.has_value());
    EXPECT_GT(*folder.freeBytes, 0);
    // A missing folder is reported as writable with unknown space. The read-only advice and the
    // space advice would make no sense for a folder that is not there, and these values give them
    // no cause.
    EXPECT_EQ(RecordingPreflight::systemDiskProbe(file), (DiskState {false, true, std::nullopt}));
    EXPECT_EQ(RecordingPreflight::systemDiskProbe(home.root() / "gone"), (DiskState {false, true, std::nullopt}));
}

TEST_F(RecordingPreflightTest, ReadinessOfTheFolderAndItsSpace)
{
    struct Case {
        const char* name;
        DiskState disk;
        int channels; // NDI channels that deliver pictures
        bool bitRateCodec;
        std::int64_t bitRate;
        std::vector<Finding> expected;
    };
    // One ProRes channel counts as 12 MB/s: 2,000,000,000 / 12,000,000 is 166.7 seconds, or 2.78
    // minutes, shown as 2. For the bit-rate codec, 6 Mbit/s is raised to 8, so four channels need
    // 32 Mbit/s or 4 MB/s, and 2 GB last 500 seconds. The low-space limit excludes 20 minutes
    // exactly: 14,400,000,000 bytes last 1200 seconds and pass, one byte less does not. Without an
    // input there is no rate to divide by, so no estimate is given.
    const std::vector<Case> cases {
        {"read-only with little space", {true, false, 1'000}, 1, false, 0, {destinationReadOnly()}},
        {"free space unknown", {true, true, std::nullopt}, 1, false, 0, {}},
        {"just under 2 GB", freeSpace(1'999'999'999), 1, false, 0, {spaceCritical()}},
        {"room for no take", freeSpace(DiskSpace::kFullBelow - 1), 1, false, 0, {spaceFull()}},
        {"full", freeSpace(0), 1, false, 0, {spaceFull()}},
        {"2 GB, one ProRes channel at 12 MB/s: 2.78 minutes", freeSpace(2'000'000'000), 1, false, 0, {spaceLow(2)}},
        {"2 GB, 8 ProRes channels: 0.35 minutes", freeSpace(2'000'000'000), 8, false, 0, {spaceLow(0)}},
        {"H.264 at 6 Mbit/s counts as 8: 8.33 minutes", freeSpace(2'000'000'000), 4, true, 6'000'000, {spaceLow(8)}},
        {"H.264 at 16 Mbit/s: 4.17 minutes", freeSpace(2'000'000'000), 4, true, 16'000'000, {spaceLow(4)}},
        {"exactly 20.0 minutes", freeSpace(14'400'000'000), 1, false, 0, {}},
        {"just under 20 minutes", freeSpace(14'399'999'999), 1, false, 0, {spaceLow(19)}},
        {"no input: no estimate", freeSpace(2'000'000'000), 0, false, 0, {noSources()}},
        {"no input, plenty of space", freeSpace(1'000'000'000'000), 0, false, 0, {noSources()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<PreflightFakeState>();
        // The channels deliver pictures, so that the space findings are not mixed with findings
        // about sources.
        for (int channel = 0; channel < c.channels; ++channel) {
            fresh->sources[channel] = VideoSource::ndi("cam");
            fresh->networkRunning.insert(channel);
        }
        fresh->bitRateCodec = c.bitRateCodec;
        fresh->bitRate = c.bitRate;
        setDisk(c.disk);
        RecordingPreflight watcher(scheduler, ProbeAnswer::probe(probe));
        watcher.start(fresh);
        ASSERT_TRUE(pumpUntil([&] { return !watcher.diskCheckInFlight(); }));
        scheduler.advance(RecordingPreflight::kRefreshInterval);
        EXPECT_EQ(watcher.findings(), c.expected);
        quiet(watcher);
    }
}

TEST_F(RecordingPreflightTest, InputsWithoutAPictureAreNamedByTheirLabel)
{
    setDisk(freeSpace(1'000'000'000'000));
    // Two inputs of each kind are set up, one that delivers and one that does not. Network sources
    // are looked up by channel number and local cameras by their device identifier, which is why
    // the two running sets below hold different types.
    state->sources = {{0, VideoSource::ndi("studio")},      {1, VideoSource::ndi("desk")},
                      {2, VideoSource::camera("usb-1")},    {3, VideoSource::camera("usb-2")},
                      {4, VideoSource::rtsp("rtsp://cam")}, {5, VideoSource::httpCamera("10.0.0.9")},
                      {6, VideoSource::rtsp("rtsp://ok")},  {7, VideoSource::httpCamera("ok")}};
    state->networkRunning = {1, 6, 7};
    state->camerasRunning = {"usb-2"};
    start();
    pass();
    // The severities are equal, so the list runs by identifier from high to low: 5, 4, 2, 0.
    EXPECT_EQ(preflight.findings(),
              (std::vector<Finding> {noPicture(5, "Source 10.0.0.9"), noPicture(4, "Source rtsp://cam"),
                                     noPicture(2, "Source usb-1"), noPicture(0, "Source studio")}));
}

// The orderly shut-down ends the cycle: no pass reads the state after stop(), until start().
TEST_F(RecordingPreflightTest, StopEndsTheCycleUntilItStartsAgain)
{
    setDisk(freeSpace(1'000'000'000'000));
    start();
    pass();
    const std::vector<Finding> before = preflight.findings();
    preflight.stop();
    state->sources = {{0, VideoSource::ndi("studio")}};
    passes(2);
    EXPECT_EQ(preflight.findings(), before);
    // No scheduled pass remains after the stop. The unchanged findings alone would not prove this,
    // since a pass could still be waiting further on.
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    start();
    pass();
    EXPECT_EQ(preflight.findings(), std::vector<Finding> {noPicture(0, "Source studio")});
}

TEST_F(RecordingPreflightTest, ADeckLinkInputHasAPictureWhenItsSnapshotShowsFramesAndSignal)
{
    auto snapshot = [](PalomirChannelHealth health, std::uint64_t received) {
        RecorderEngine::ChannelSnapshot s;
        s.health = health;
        s.framesReceived = received;
        return std::optional(s);
    };
    struct Case {
        const char* name;
        PalomirRecorderState recorder;
        std::optional<RecorderEngine::ChannelSnapshot> snapshot;
        bool finding;
    };
    // A picture needs both a frame count above zero and a health of signal or dropping; 3 frames
    // with the signal gone are not enough. While the recorder is still preparing the input is
    // passed over, since no snapshot is to be expected yet.
    const std::vector<Case> cases {
        {"preparing: passed over", PALOMIR_RECORDER_PREPARING, std::nullopt, false},
        {"signal with frames", PALOMIR_RECORDER_READY, snapshot(PALOMIR_HEALTH_SIGNAL, 3), false},
        {"dropping with frames", PALOMIR_RECORDER_READY, snapshot(PALOMIR_HEALTH_DROPPING, 3), false},
        {"signal, no frame yet", PALOMIR_RECORDER_READY, snapshot(PALOMIR_HEALTH_SIGNAL, 0), true},
        {"no signal", PALOMIR_RECORDER_READY, snapshot(PALOMIR_HEALTH_NO_SIGNAL, 3), true},
        {"in use", PALOMIR_RECORDER_READY, snapshot(PALOMIR_HEALTH_IN_USE, 3), true},
        {"no snapshot, ready", PALOMIR_RECORDER_READY, std::nullopt, true},
        {"no snapshot, idle", PALOMIR_RECORDER_IDLE, std::nullopt, true},
        {"failed prepare", PALOMIR_RECORDER_FAILED, snapshot(PALOMIR_HEALTH_DEVICE_ERROR, 0), true},
    };
    setDisk(freeSpace(1'000'000'000'000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<PreflightFakeState>();
        fresh->sources[3] = VideoSource::deckLink(1);
        fresh->recorder = c.recorder;
        if (c.snapshot)
            fresh->snapshots[3] = *c.snapshot;
        RecordingPreflight watcher(scheduler, ProbeAnswer::probe(probe));
        watcher.start(fresh);
        // The findings are read straight after the start, because the first pass already judges
        // sources and needs no disk answer for it. The label counts from one, so device index 1
        // reads as "DeckLink 2".
        EXPECT_EQ(watcher.findings(),
                  c.finding ? std::vector<Finding> {noPicture(3, "DeckLink 2")} : std::vector<Finding> {});
        quiet(watcher);
    }
}

TEST_F(RecordingPreflightTest, FreeSpaceDuringATake)
{
    // The limits are exclusive: 5,000,000,000 bytes raise nothing, one byte less is tight, and
    // 1,000,000,000 is still tight while one byte less is almost full. The full-disk finding
    // replaces the almost-full one instead of joining it. Unknown space raises nothing.
    const std::vector<std::pair<std::optional<std::int64_t>, std::vector<Finding>>> cases {
        {5'000'000'000, {}},
        {4'999'999'999, {spaceTight()}},
        {1'000'000'000, {spaceTight()}},
        {999'999'999, {spaceOut()}},
        {DiskSpace::kFullBelow, {spaceOut()}},
        {DiskSpace::kFullBelow - 1, {spaceFull()}},
        {0, {spaceFull()}},
        {std::nullopt, {}},
    };
    // A take is running but no channel is marked as recording, so no stall can mix with the disk
    // incidents. The readiness list stays empty although no source is set up, because it does not
    // apply during a take.
    state->recording = true;
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes.value_or(-1));
        setDisk({true, true, bytes});
        RecordingPreflight watcher(scheduler, ProbeAnswer::probe(probe));
        watcher.start(state);
        ASSERT_TRUE(pumpUntil([&] { return !watcher.diskCheckInFlight(); }));
        scheduler.advance(RecordingPreflight::kRefreshInterval);
        EXPECT_EQ(watcher.incidents(), expected);
        EXPECT_TRUE(watcher.findings().empty());
        quiet(watcher);
    }
}

TEST_F(RecordingPreflightTest, AChannelStallsAfterSixSecondsWithoutAFrameAndRecoversAtOnce)
{
    setDisk(freeSpace(1'000'000'000'000));
    state->recording = true;
    recordingNDI(0, 40);
    start(); // t: first seen, never a stall in its first pass
    EXPECT_TRUE(preflight.incidents().empty());
    pass(); // t + 3: the stall starts here
    pass(); // t + 6: 3 s without progress
    EXPECT_TRUE(preflight.incidents().empty());
    pass(); // t + 9: 6 s
    EXPECT_EQ(preflight.incidents(), std::vector<Finding> {stall(0, "Source cam 0")});
    pass();
    EXPECT_EQ(ids(preflight.incidents()), std::vector<std::string> {"stall-0"});
    state->written[0] = 41;
    pass();
    EXPECT_TRUE(preflight.incidents().empty());
    // A count that goes back is progress too; the next stall counts from its own start.
    state->written[0] = 2;
    // The first of these passes sees the changed count, the second starts the stall and the third
    // is 3 seconds in. The fourth reaches 6 seconds and raises it.
    passes(3);
    EXPECT_TRUE(preflight.incidents().empty());
    pass();
    EXPECT_EQ(ids(preflight.incidents()), std::vector<std::string> {"stall-0"});
}

TEST_F(RecordingPreflightTest, AnInputStalledByAFullDiskIsSaidAsTheDiskAndEachChangeIsLoggedOnce)
{
    palomir::test::TempHome home;
    int diskChanges = 0;
    QObject::connect(&preflight, &RecordingPreflight::diskFullChanged, [&] { ++diskChanges; });
    setDisk(freeSpace(1'000'000'000'000));
    state->recording = true;
    recordingNDI(0, 40);
    start();
    pass();
    // The writer finds the disk full between two looks: said at once, before the stall.
    setDisk(freeSpace(4096));
    // The last check that landed still reported plenty of room, so the incident asserted next
    // comes from this call and not from the probe.
    preflight.diskFilled();
    EXPECT_TRUE(preflight.diskFull());
    EXPECT_EQ(preflight.incidents(), std::vector<Finding> {spaceFull()});
    settle();
    // These passes are 6 and 9 seconds after the start. The stall began at 3, so the second one
    // completes its six seconds, and it is worded by the full disk.
    passes(2);
    EXPECT_EQ(preflight.incidents(), (std::vector<Finding> {stallOnAFullDisk(0, "Source cam 0"), spaceFull()}));
    passes(2);
    // Room again (a take removed): what stopped the input is still said as the disk, not its source,
    // until the channel writes and the stall goes.
    setDisk(freeSpace(1'000'000'000'000));
    // Two passes are needed: the check of the first one reads the new answer and the second one
    // acts on it.
    passes(2);
    EXPECT_FALSE(preflight.diskFull());
    EXPECT_EQ(preflight.incidents(), std::vector<Finding> {stallAfterTheDiskFilled(0, "Source cam 0")});
    state->written[0] = 41;
    pass();
    EXPECT_FALSE(preflight.diskFull());
    EXPECT_TRUE(preflight.incidents().empty());
    // One change to full and one back to having room. The passes in between, with the disk still
    // full, must not signal again.
    EXPECT_EQ(diskChanges, 2);
    EXPECT_EQ(palomir::test::logLinesContaining("disk-full folder="), 1u);
    EXPECT_EQ(palomir::test::logLinesContaining("disk-has-room folder="), 1u);
    // The log counts channels from one, so channel 0 of the state is channel 1 here. The stall
    // lasted over several passes and changed its advice, but it is still one line.
    EXPECT_EQ(palomir::test::logLinesContaining("input-stalled channel=1 cause=disk-full"), 1u);
    EXPECT_EQ(palomir::test::logLinesContaining("input-writing channel=1"), 1u);
}

// A camera the channel is reconnecting to is a stall from the pass that sees it, with no count to
// wait for, and advice that does not have the operator restart the input; the log tells the stall
// and the writing again, once each.
TEST_F(RecordingPreflightTest, ACameraBeingReconnectedIsAStallAtOnceAndTheLogTellsItsStartAndEnd)
{
    palomir::test::TempHome home;
    setDisk(freeSpace(1'000'000'000'000));
    state->recording = true;
    recordingNDI(0, 40);
    state->sources[0] = VideoSource::rtsp("rtsp://door/stream");
    start();
    EXPECT_TRUE(preflight.incidents().empty());
    state->networkReconnecting.insert(0);
    // This is the first pass after the channel was seen, and its count has not moved. By the count
    // alone the stall would just begin here and be raised two passes later, so its presence now
    // comes from the reconnecting mark.
    pass();
    const Finding away {"stall-0", Severity::blocking, "Source rtsp://door/stream has stopped writing",
                        "The camera has gone away. Palomir is reconnecting; the recording carries on in the same "
                        "file when the camera is back."};
    EXPECT_EQ(preflight.incidents(), std::vector<Finding> {away});
    pass();
    EXPECT_EQ(preflight.incidents(), std::vector<Finding> {away});
    state->networkReconnecting.clear();
    state->written[0] = 41;
    pass();
    EXPECT_TRUE(preflight.incidents().empty());
    EXPECT_EQ(palomir::test::logLinesContaining("input-stalled channel=1 cause=camera-lost"), 1u);
    EXPECT_EQ(palomir::test::logLinesContaining("input-writing channel=1"), 1u);
}

TEST_F(RecordingPreflightTest, IncidentsSortBySeverityThenIdentifierDescending)
{
    struct Case {
        std::vector<int> stalled;
        std::int64_t freeBytes;
        std::vector<std::string> expected;
    };
    // Identifiers are compared as text, so "stall-9" stands before "stall-10" because 9 is greater
    // than 1 at the first differing character. By the same rule "stall" comes before "space" when
    // both are blocking.
    const std::vector<Case> cases {
        {{1, 2}, 500'000'000, {"stall-2", "stall-1", "space-out"}},
        {{9, 10}, 1'000'000'000'000, {"stall-9", "stall-10"}},
        {{0}, 2'000'000'000, {"stall-0", "space-tight"}},
    };
    for (const auto& c : cases) {
        auto fresh = std::make_shared<PreflightFakeState>();
        fresh->recording = true;
        for (int channel : c.stalled) {
            fresh->sources[channel] = VideoSource::ndi("cam");
            fresh->recordingChannels.insert(channel);
        }
        setDisk(freeSpace(c.freeBytes));
        RecordingPreflight watcher(scheduler, ProbeAnswer::probe(probe));
        watcher.start(fresh);
        // The start sees the channels for the first time, and three intervals later 9 seconds have
        // gone by, which is exactly when a stall that began at 3 seconds is raised.
        for (int n = 0; n < 3; ++n) {
            ASSERT_TRUE(pumpUntil([&] { return !watcher.diskCheckInFlight(); }));
            scheduler.advance(RecordingPreflight::kRefreshInterval);
        }
        EXPECT_EQ(ids(watcher.incidents()), c.expected);
        quiet(watcher);
    }
}

TEST_F(RecordingPreflightTest, AProgrammeRecordingAloneWatchesOnlyTheISOChannelsThatRecord)
{
    setDisk(freeSpace(1'000'000'000'000));
    state->programmeRecording = true;
    // With the programme alone recording, a set-up input without a picture is neither a finding
    // nor an incident. Channel 1 is watched because it records itself, and three passes make it a
    // stall.
    state->sources[0] = VideoSource::ndi("idle"); // no picture, not recording
    recordingNDI(1, 7);
    start();
    EXPECT_TRUE(preflight.findings().empty());
    passes(3);
    EXPECT_EQ(ids(preflight.incidents()), std::vector<std::string> {"stall-1"});
    EXPECT_TRUE(preflight.findings().empty());
}

TEST_F(RecordingPreflightTest, TheFirstPassAfterATakeClearsIncidentsAndForgetsCounts)
{
    setDisk(freeSpace(1'000'000'000'000));
    state->recording = true;
    recordingNDI(0, 40);
    start();
    passes(3);
    ASSERT_EQ(ids(preflight.incidents()), std::vector<std::string> {"stall-0"});

    // The channel stays marked as recording with its count at 40, so it is the end of the take
    // alone that clears the incident. Had the count been remembered, the next take would begin
    // with the stall already raised.
    state->recording = false;
    pass();
    EXPECT_TRUE(preflight.incidents().empty());
    EXPECT_TRUE(preflight.findings().empty());

    // The same count again in the next take: first seen anew, so three more passes to a stall.
    state->recording = true;
    passes(3);
    EXPECT_TRUE(preflight.incidents().empty());
    pass();
    EXPECT_EQ(ids(preflight.incidents()), std::vector<std::string> {"stall-0"});
}

TEST_F(RecordingPreflightTest, ListsAreAssignedOnChangeAndTheInactiveOneEveryPass)
{
    setDisk(freeSpace(1'000'000'000'000));
    state->sources[0] = VideoSource::ndi("cam");
    // During standby the findings are assigned when they differ and the incidents are reset on
    // each pass; during a take it is the other way round. The expected totals below follow from
    // adding up passes by that rule.
    start(); // one pass: findings assigned (they changed), incidents reset
    EXPECT_EQ(findingsAssigned, 1);
    EXPECT_EQ(incidentsAssigned, 1);
    pass();
    pass();
    EXPECT_EQ(findingsAssigned, 1);
    EXPECT_EQ(incidentsAssigned, 3);
    state->networkRunning.insert(0);
    // The findings change from one entry to none, which makes 2. The incidents are reset again and
    // stand at 4 when the take begins.
    pass();
    EXPECT_EQ(findingsAssigned, 2);
    EXPECT_TRUE(preflight.findings().empty());

    state->recording = true;
    state->recordingChannels.insert(0);
    pass(); // findings reset; incidents unchanged (none, channel first seen)
    pass();
    // Two passes in the take reset the findings twice, 2 + 2 = 4. The incidents stay at 4, because
    // an empty list follows an empty list.
    EXPECT_EQ(findingsAssigned, 4);
    EXPECT_EQ(incidentsAssigned, 4);
    pass();
    // Fourth pass of the take: first seen, stall begun, 3 seconds, 6 seconds. The incident list
    // changes once, and the findings have had two more resets.
    pass(); // the stall is raised
    EXPECT_EQ(incidentsAssigned, 5);
    EXPECT_EQ(findingsAssigned, 6);
}

TEST_F(RecordingPreflightTest, APassWithoutTheStateDoesNothing)
{
    setDisk(freeSpace(1'000'000'000'000));
    start();
    ASSERT_EQ(preflight.findings(), std::vector<Finding> {noSources()});
    // This drops the fixture's reference to the state. The expectations hold just as long as the
    // preflight does not keep the state alive itself; otherwise the pass would run and reset the
    // incidents a second time.
    state.reset();
    pass();
    EXPECT_EQ(preflight.findings(), std::vector<Finding> {noSources()});
    EXPECT_EQ(findingsAssigned, 1);
    EXPECT_EQ(incidentsAssigned, 1);
}

} // namespace
