#include "DeckLink/Channel.h"
#include "RecorderFixture.h"
#include "sim/SimGroupPace.h"
#include "Support/ThreadName.h"
#include "System/ThreadPriority.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MediaCore/FfmpegPictures.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

using namespace palomir;
using test::probeTake;
using test::RecorderTest;
using test::SimControl;

namespace {

constexpr std::int64_t kFrame25Microseconds = 40'000;
constexpr std::uint64_t kTakeFrames = 10;

int captureStarts(int device)
{
    return SimControl::command({{"op", "captureStarts"}, {"index", device}});
}

struct TwoInputs {
    const char* name;
    nlohmann::json first, second;
    bool grouped;
    bool genlocked;
    std::uint32_t cards;
};

TEST_F(RecorderTest, TwoInputsStartOnTheSameFrame)
{
    const TwoInputs cases[] = {
        {"one card, capture group", {{"topologicalID", 1}, {"referenceLocked", true}},
         {{"topologicalID", 1}, {"subDeviceIndex", 1}, {"referenceLocked", true}}, true, true, 1},
        {"free-running cards",
         {{"topologicalID", 1}, {"captureGroup", false}, {"clockOffsetMicroseconds", 7'000}, {"driftPpm", 40}},
         {{"topologicalID", 2}, {"captureGroup", false}, {"clockOffsetMicroseconds", 23'000}, {"driftPpm", -40}},
         false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimControl::reset();
        std::size_t threadsBefore = test::threadCount();
        SimControl::addDevice(c.first);
        SimControl::addDevice(c.second);
        std::string a = std::string(c.name) + " a", b = std::string(c.name) + " b";
        ASSERT_TRUE(prepare({config(0, a), config(1, b)})) << lastError();
        EXPECT_EQ(palomirmc_state(recorder()), PALOMIR_RECORDER_READY);

        // A capture group is started through its first member only; free-running inputs each.
        EXPECT_EQ(captureStarts(0), 1);
        EXPECT_EQ(captureStarts(1), c.grouped ? 0 : 1);
        for (std::uint32_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(SimControl::waitFor([&] { return status(i).framesReceived > 0; })) << i;
            EXPECT_EQ(status(i).synchronized, c.grouped) << i;
        }
        PalomirPixelBuffer* preview = nullptr;
        ASSERT_TRUE(SimControl::waitFor([&] { return (preview = palomirmc_copy_preview_frame(recorder(), 1)); }));
        EXPECT_EQ(palomirpb_pixel_format(preview), PALOMIR_PIXEL_FORMAT_2VUY);
        EXPECT_EQ(palomirpb_width(preview), 1920u);
        palomirpb_release(preview);

        ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
        EXPECT_EQ(palomirmc_state(recorder()), PALOMIR_RECORDER_RECORDING);
        EXPECT_EQ(palomirmc_channel_file_path(recorder(), 1), takePath(b) + ".mov");
        EXPECT_FALSE(palomirmc_start_recording(recorder()));
        EXPECT_EQ(lastError(), "Those channels are already recording.");
        EXPECT_EQ(palomirmc_state(recorder()), PALOMIR_RECORDER_RECORDING);

        PalomirSyncReport report = alignedReport();
        EXPECT_EQ(report.hardwareSynchronised, c.grouped);
        EXPECT_EQ(report.genlocked, c.genlocked);
        EXPECT_EQ(report.distinctDevices, c.cards);
        EXPECT_EQ(report.frameDurationMicroseconds, kFrame25Microseconds);
        EXPECT_EQ(report.channelsStarted, 2u);
        EXPECT_EQ(report.channelsRecording, 2u);
        EXPECT_EQ(report.reserved, 0);
        EXPECT_GE(report.firstFrameSpread, 0);
        EXPECT_LT(report.firstFrameSpread, kFrame25Microseconds);
        if (c.grouped) {
            EXPECT_EQ(report.firstFrameSpread, 0);
        }
        EXPECT_EQ(status(0).gangID, status(1).gangID);

        auto dropped = endSignalsAt(report.startTime + std::int64_t(kTakeFrames) * kFrame25Microseconds, 2);
        EXPECT_TRUE(palomirmc_stop_recording(recorder()));
        EXPECT_EQ(palomirmc_state(recorder()), PALOMIR_RECORDER_READY);
        EXPECT_STREQ(palomirmc_channel_file_path(recorder(), 0), "");

        // Grouped frames lie on one grid from the start instant: exactly the take's frames, less any
        // a starved writer dropped. Free-running cards may gain or lose one at either end.
        std::uint64_t slack = c.grouped ? 0 : 1;
        const std::string files[] = {takePath(a) + ".mov", takePath(b) + ".mov"};
        const test::TakeVideo takes[] = {probeTake(files[0]), probeTake(files[1])};
        for (std::uint32_t i = 0; i < 2; ++i) {
            EXPECT_LE(takes[i].frames, kTakeFrames + slack) << files[i];
            EXPECT_GE(takes[i].frames + dropped[i] + slack, kTakeFrames) << files[i];
            EXPECT_EQ(takes[i].startTime, takes[0].startTime) << files[i];
        }
        if (c.grouped) {
            std::string firstPicture = test::firstPictureDigest(files[0]);
            EXPECT_FALSE(firstPicture.empty());
            EXPECT_EQ(test::firstPictureDigest(files[1]), firstPicture);
        }

        // Every member's streams stop with the release, not only the one that was started.
        palomirmc_release(recorder());
        EXPECT_TRUE(SimControl::waitFor([&] { return test::threadCount() <= threadsBefore; }));
    }
}

TEST_F(RecorderTest, ChannelsStartedApartFormGangsOfTheirOwn)
{
    SimControl::addDevice();
    SimControl::addDevice();
    ASSERT_TRUE(prepare({config(0, "early"), config(1, "late")})) << lastError();
    auto* h = recorder();

    // A repeated index opens one take, not a second file beside the first.
    const std::uint32_t early[] = {0, 0};
    ASSERT_TRUE(palomirmc_start_channels(h, early, 2)) << lastError();
    EXPECT_FALSE(std::filesystem::exists(takePath("early") + "-2.mov"));
    EXPECT_FALSE(status(1).recording);

    // A new format reaches only the channel that is not recording.
    palomirmc_set_recording_format(h, PALOMIR_CODEC_H264, 0);
    const std::uint32_t late = 1;
    ASSERT_TRUE(palomirmc_start_channels(h, &late, 1)) << lastError();
    EXPECT_EQ(status(0).gangID + 1, status(1).gangID);
    PalomirSyncReport report{};
    ASSERT_TRUE(palomirmc_sync_report(h, &report));
    EXPECT_EQ(report.channelsStarted, 1u);
    EXPECT_EQ(report.channelsRecording, 2u);
    EXPECT_TRUE(report.hardwareSynchronised);
    EXPECT_FALSE(report.aligned);

    ASSERT_TRUE(SimControl::waitFor([&] { return status(1).framesWritten > 0; }));
    EXPECT_TRUE(palomirmc_stop_channels(h, early, 1));
    EXPECT_EQ(palomirmc_state(h), PALOMIR_RECORDER_RECORDING);
    ASSERT_TRUE(palomirmc_sync_report(h, &report));
    EXPECT_EQ(report.channelsRecording, 1u);
    EXPECT_TRUE(palomirmc_stop_channels(h, &late, 1));
    EXPECT_EQ(palomirmc_state(h), PALOMIR_RECORDER_READY);

    EXPECT_EQ(probeTake(takePath("early") + ".mov").codec, "apco");
    EXPECT_EQ(probeTake(takePath("late") + ".mov").codec, "avc1");
}

TEST_F(RecorderTest, AChannelWithoutALockedRateCannotStartATake)
{
    SimControl::addDevice();
    SimControl::addDevice({{"rateKnown", false}});
    ASSERT_TRUE(prepare({config(0, "good"), config(1, "unlocked")})) << lastError();
    EXPECT_EQ(status(1).frameRate, 0.0);

    EXPECT_FALSE(palomirmc_start_recording(recorder()));
    EXPECT_EQ(lastError(), "The channel has no locked video format to record.");
    EXPECT_EQ(palomirmc_state(recorder()), PALOMIR_RECORDER_READY);
    EXPECT_FALSE(status(0).recording);
    // The take already opened for the first channel was finalised, not left behind open.
    EXPECT_TRUE(std::filesystem::exists(takePath("good") + ".mov"));
    PalomirSyncReport report{};
    EXPECT_FALSE(palomirmc_sync_report(recorder(), &report));
}

TEST_F(RecorderTest, ASingleInputIsNeverGroupedButCountsAsSynchronised)
{
    SimControl::addDevice();
    ASSERT_TRUE(prepare({config(0, "solo")})) << lastError();
    EXPECT_FALSE(status(0).synchronized);
    ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
    ASSERT_TRUE(SimControl::waitFor([&] { return status(0).framesWritten > 0; }));
    PalomirSyncReport report{};
    ASSERT_TRUE(palomirmc_sync_report(recorder(), &report));
    EXPECT_TRUE(report.hardwareSynchronised);
    EXPECT_FALSE(report.aligned);
    EXPECT_EQ(report.firstFrameSpread, 0);
}

TEST_F(RecorderTest, StartsRacingReleaseAndPrepareNeverReachTornDownChannels)
{
    constexpr int kCycles = 6;
    SimControl::addDevice();
    SimControl::addDevice();
    std::vector<PalomirChannelConfig> configs = {config(0, "race a"), config(1, "race b")};
    std::atomic<bool> done{false};
    std::atomic<int> starts{0};
    std::jthread starter([&] {
        while (!done) {
            if (palomirmc_start_recording(recorder()))
                ++starts;
            palomirmc_stop_recording(recorder());
        }
    });
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        EXPECT_TRUE(prepare(configs)) << lastError();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        palomirmc_release(recorder());
    }
    done = true;
    starter.join();
    EXPECT_EQ(palomirmc_state(recorder()), PALOMIR_RECORDER_IDLE);
    EXPECT_EQ(palomirmc_channel_count(recorder()), 0u);
    EXPECT_GT(starts.load(), 0);
}

// The one long test: four 1080p inputs of one capture group recorded for three seconds, well past
// the writer's first fragments. The inputs deliver the take's frames and then none, so
// when it stops every count is final: each file holds exactly the frames its channel reports
// written, and those with the frames it reports dropped are every frame from the take's first to
// its last, as the numbers burnt into them show.
TEST_F(RecorderTest, FourInputsRecordThreeSecondsOnOneFrame)
{
    constexpr std::uint32_t kInputs = 4;
    constexpr std::uint64_t kLongTakeFrames = 75; // 3 s at 25 frames per second
    std::vector<PalomirChannelConfig> configs = groupedInputs(kInputs, "input");
    ASSERT_TRUE(prepare(configs)) << lastError();
    // The start lies a few frames after the newest frame handled; before any frame it would lie at
    // the clock's origin, and the end set from it would cut every frame. A frame is counted as it
    // arrives but its time is kept once it is handled, and an input hands over its next frame only
    // after that: a second frame received proves the first one's time is kept.
    for (std::uint32_t i = 0; i < kInputs; ++i)
        ASSERT_TRUE(test::waitFor([&] { return status(i).framesReceived > 1; }, kTakeWaitLimit));
    ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
    PalomirSyncReport report{};
    ASSERT_TRUE(palomirmc_sync_report(recorder(), &report)); // at once: the end must lie ahead of the inputs
    std::int64_t end = report.startTime + std::int64_t(kLongTakeFrames) * kFrame25Microseconds;
    for (std::uint32_t i = 0; i < kInputs; ++i)
        SimControl::set(int(i), {{"framesEndAt", end}});
    report = alignedReport();
    EXPECT_TRUE(report.hardwareSynchronised);
    EXPECT_EQ(report.firstFrameSpread, 0);
    // Once the end has passed the inputs have nothing more to give; frames their threads were late
    // with are either handed over before the stop or skipped, as a card skips what the host misses.
    ASSERT_TRUE(test::waitFor([&] { return SimControl::referenceNow() >= end; }, kTakeWaitLimit));
    EXPECT_TRUE(palomirmc_stop_recording(recorder())) << lastError();

    // One capture group: every input received the same frames, before the take and in it, and the
    // takes run from the start instant's frame to one frame, the newest any of them had.
    std::string startTime, firstPicture;
    std::uint64_t received = status(0).framesReceived;
    const std::int64_t startFrame = SimControl::frameAt(0, report.startTime);
    std::vector<std::vector<std::optional<std::int64_t>>> numbers;
    std::int64_t lastFrame = 0;
    for (std::uint32_t i = 0; i < kInputs; ++i) {
        numbers.push_back(
            test::FfmpegPictures::simulatorFrameNumbers(std::string(configs[i].outputPathWithoutExtension) + ".mov"));
        ASSERT_FALSE(numbers.back().empty() || !numbers.back().front() || !numbers.back().back()) << i;
        lastFrame = std::max(lastFrame, *numbers.back().back());
    }
    for (std::uint32_t i = 0; i < kInputs; ++i) {
        std::string file = std::string(configs[i].outputPathWithoutExtension) + ".mov";
        auto take = probeTake(file);
        PalomirChannelStatus s = status(i);
        std::string picture = test::firstPictureDigest(file);
        if (i == 0) {
            startTime = take.startTime;
            firstPicture = picture;
            EXPECT_FALSE(picture.empty());
        }
        EXPECT_EQ(take.codec, "apco") << file;
        EXPECT_EQ(take.startTime, startTime) << file;
        EXPECT_EQ(picture, firstPicture) << file;
        EXPECT_EQ(take.frames, s.framesWritten) << file;
        EXPECT_EQ(numbers[i].size(), s.framesWritten) << file;
        EXPECT_GE(*numbers[i].front(), startFrame) << file;
        std::uint64_t takeFrames = std::uint64_t(lastFrame - startFrame + 1);
        EXPECT_EQ(s.framesWritten + s.framesDropped, takeFrames) << file;
        EXPECT_LE(takeFrames, kLongTakeFrames) << file;
        EXPECT_EQ(s.framesReceived, received) << file;
    }
}

// A stop ends every take on one frame, however far behind an input's frames or its writer are:
// each file holds the frames its channel reports written, and those with the frames it reports
// dropped are the same number on every input.
TEST_F(RecorderTest, TakesStoppedTogetherEndOnTheSameFrame)
{
    constexpr std::uint64_t kFramesBeforeStop = 25;
    for (std::uint32_t inputs : {4u, 8u}) {
        SCOPED_TRACE(std::to_string(inputs) + " inputs");
        SimControl::reset();
        std::vector<PalomirChannelConfig> configs = groupedInputs(inputs, std::to_string(inputs) + " inputs");
        ASSERT_TRUE(prepare(configs)) << lastError();
        ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
        EXPECT_TRUE(test::waitFor([&] { return status(inputs - 1).framesWritten >= kFramesBeforeStop; },
                                  kTakeWaitLimit));
        EXPECT_TRUE(palomirmc_stop_recording(recorder())) << lastError();

        std::uint64_t takeFrames = 0;
        for (std::uint32_t i = 0; i < inputs; ++i) {
            std::string file = std::string(configs[i].outputPathWithoutExtension) + ".mov";
            PalomirChannelStatus s = status(i);
            EXPECT_EQ(probeTake(file).frames, s.framesWritten) << file;
            if (i == 0)
                takeFrames = s.framesWritten + s.framesDropped;
            EXPECT_EQ(s.framesWritten + s.framesDropped, takeFrames) << file;
        }
        EXPECT_GE(takeFrames, kFramesBeforeStop);
        palomirmc_release(recorder());
    }
}

// An input whose frames stop coming in mid-take (a card that stalled) cannot reach the stop frame:
// the stop waits its limit for it, and the frames it never received count as dropped, so its take
// accounts for the same frames as the others'.
TEST_F(RecorderTest, FramesAnInputNeverReceivedBeforeTheStopCountAsDropped)
{
    constexpr std::int64_t kFramesOfTheStalledInput = 10;
    ASSERT_TRUE(prepare(groupedInputs(2, "stalled"))) << lastError();
    // As in the long take: a start before any frame is handled would lie at the clock's origin.
    for (std::uint32_t i = 0; i < 2; ++i)
        ASSERT_TRUE(test::waitFor([&] { return status(i).framesReceived > 1; }, kTakeWaitLimit));
    ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
    PalomirSyncReport report{};
    ASSERT_TRUE(palomirmc_sync_report(recorder(), &report)); // at once: the end must lie ahead of the input
    SimControl::set(1, {{"framesEndAt", report.startTime + kFramesOfTheStalledInput * kFrame25Microseconds}});
    ASSERT_TRUE(test::waitFor([&] { return status(0).framesWritten >= 2 * kFramesOfTheStalledInput; },
                              kTakeWaitLimit));
    EXPECT_TRUE(palomirmc_stop_recording(recorder())) << lastError();

    PalomirChannelStatus steady = status(0), stalled = status(1);
    EXPECT_EQ(probeTake(takePath("stalled 2") + ".mov").frames, stalled.framesWritten);
    EXPECT_LE(stalled.framesWritten, std::uint64_t(kFramesOfTheStalledInput));
    EXPECT_GT(stalled.framesDropped, 0u);
    EXPECT_EQ(stalled.framesDroppedAtStop, stalled.framesDropped); // and counted as lost at the stop
    EXPECT_EQ(stalled.framesWritten + stalled.framesDropped, steady.framesWritten + steady.framesDropped);
}

// An input whose frame thread is held up across the start instant, far longer than a card holds
// frames for a late host. In a capture group its card captured on the group's clock, so its take
// still begins on the group's first frame, only later. A free-running card held up from just before
// the start still holds the start frame; held up since well before, it lost the start frame with the
// others after what it held, and those its take missed from the start on are dropped like any gap.
// Either way both takes account for the same frames.
TEST_F(RecorderTest, AnInputHeldUpAcrossTheStartBeginsOnItsStartFrameOrCountsWhatItMissed)
{
    constexpr std::int64_t kHeld = 2'000'000;
    // Past the frames a card holds (and one the held input may still have been waiting for).
    constexpr std::uint64_t kPastWhatACardHolds = sim::SimGroupPace::kLateFrames + 2;
    struct Held {
        const char* name;
        nlohmann::json card;
        std::uint64_t framesHeldBeforeStart;
        bool startFrameKept;
    };
    const Held cases[] = {
        {"capture group", {{"topologicalID", 1}}, kPastWhatACardHolds, true},
        {"free-running card held from the start", {{"captureGroup", false}}, 0, true},
        {"free-running card held since before", {{"captureGroup", false}}, kPastWhatACardHolds, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimControl::reset();
        SimControl::addDevice(c.card);
        SimControl::addDevice(c.card);
        std::string steadyName = std::string(c.name) + " steady", heldName = std::string(c.name) + " held";
        ASSERT_TRUE(prepare({config(0, steadyName), config(1, heldName)})) << lastError();
        const bool grouped = status(1).synchronized;
        for (std::uint32_t i = 0; i < 2; ++i)
            ASSERT_TRUE(test::waitFor([&] { return status(i).framesReceived > 1; }, kTakeWaitLimit));
        const std::int64_t resumed = SimControl::referenceNow() + kHeld;
        SimControl::set(1, {{"stalledUntil", resumed}});
        const std::uint64_t heldFrom = status(0).framesReceived;
        ASSERT_TRUE(test::waitFor(
            [&] { return status(0).framesReceived >= heldFrom + c.framesHeldBeforeStart; }, kTakeWaitLimit));
        ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
        PalomirSyncReport report{};
        ASSERT_TRUE(palomirmc_sync_report(recorder(), &report));
        ASSERT_LT(report.startTime, resumed - 2 * kFrame25Microseconds); // the start lies inside the hold
        report = alignedReport();
        ASSERT_TRUE(test::waitFor([&] { return status(1).framesWritten >= 5; }, kTakeWaitLimit));
        EXPECT_TRUE(palomirmc_stop_recording(recorder())) << lastError();

        PalomirChannelStatus steady = status(0), held = status(1);
        const std::uint64_t slack = grouped ? 0 : 1; // free-running grids may differ by a frame at the stop
        EXPECT_LE(held.framesWritten + held.framesDropped, steady.framesWritten + steady.framesDropped + slack);
        EXPECT_GE(held.framesWritten + held.framesDropped + slack, steady.framesWritten + steady.framesDropped);
        const std::string heldFile = takePath(heldName) + ".mov";
        EXPECT_EQ(probeTake(heldFile).frames, held.framesWritten);
        if (grouped) {
            EXPECT_EQ(report.firstFrameSpread, 0);
            EXPECT_EQ(test::firstPictureDigest(heldFile), test::firstPictureDigest(takePath(steadyName) + ".mov"));
        } else if (c.startFrameKept) {
            EXPECT_LT(report.firstFrameSpread, kFrame25Microseconds);
        } else {
            // The report tells the takes apart rather than calling them aligned.
            EXPECT_GE(report.firstFrameSpread, kFrame25Microseconds);
        }
    }
}

// The frames a take's file misses: the gaps between the numbers the simulator burnt into its
// pictures, from the take's start frame `startFrame` on, every one of which must be readable and
// later than the one before.
std::uint64_t gapsInTake(const std::string& file, std::int64_t startFrame)
{
    auto numbers = test::FfmpegPictures::simulatorFrameNumbers(file);
    EXPECT_FALSE(numbers.empty()) << file;
    std::uint64_t gaps = 0;
    std::int64_t previous = startFrame - 1;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (!numbers[i]) {
            ADD_FAILURE() << file << ": picture " << i << " shows no frame number";
            return gaps;
        }
        if (*numbers[i] <= previous) {
            ADD_FAILURE() << file << ": frame " << *numbers[i] << " follows " << previous;
            return gaps;
        }
        gaps += std::uint64_t(*numbers[i] - previous - 1);
        previous = *numbers[i];
    }
    return gaps;
}

// A channel's dropped count is what its take's file misses, nothing else: the gaps in the frame
// numbers burnt into its pictures, from the start instant's frame on. Frames the inputs lost while armed before the take, or in an
// earlier take, are no drops of this one.
TEST_F(RecorderTest, ATakesDroppedFramesAreTheGapsInItsFile)
{
    constexpr std::uint32_t kInputs = 2;
    constexpr std::uint64_t kTakeFrames = 25;
    constexpr std::int64_t kEvery = 4; // every fourth frame never arrives
    std::vector<PalomirChannelConfig> configs = groupedInputs(kInputs, "gaps");
    for (PalomirChannelConfig& config : configs)
        config.audioChannelCount = 2; // the sound must stay with the pictures across each gap
    auto loseEvery = [&](std::int64_t every) {
        for (std::uint32_t i = 0; i < kInputs; ++i)
            SimControl::set(int(i), {{"dropEvery", every}});
        // A frame already waiting for its time may go by the old setting: the next ones do not.
        std::uint64_t received = status(0).framesReceived;
        ASSERT_TRUE(test::waitFor([&] { return status(0).framesReceived >= received + 2; }, kTakeWaitLimit));
    };
    ASSERT_TRUE(prepare(configs)) << lastError();
    loseEvery(kEvery);
    ASSERT_TRUE(test::waitFor([&] { return status(0).framesReceived >= 4 * kEvery; }, kTakeWaitLimit));

    struct Take {
        const char* name;
        std::int64_t loseEvery;
    };
    for (const Take& take : {Take{"a take without losses", 0}, Take{"a take losing every fourth frame", kEvery}}) {
        SCOPED_TRACE(take.name);
        loseEvery(take.loseEvery);
        ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
        PalomirSyncReport report{};
        ASSERT_TRUE(palomirmc_sync_report(recorder(), &report));
        std::vector<std::string> files;
        for (std::uint32_t i = 0; i < kInputs; ++i)
            files.push_back(palomirmc_channel_file_path(recorder(), i));
        for (std::uint32_t i = 0; i < kInputs; ++i)
            EXPECT_TRUE(test::waitFor([&] { return status(i).framesWritten >= kTakeFrames; }, kTakeWaitLimit));
        EXPECT_TRUE(palomirmc_stop_recording(recorder())) << lastError();

        for (std::uint32_t i = 0; i < kInputs; ++i) {
            PalomirChannelStatus s = status(i);
            std::uint64_t gaps = gapsInTake(files[i], SimControl::frameAt(int(i), report.startTime));
            EXPECT_EQ(s.framesDropped, gaps) << files[i];
            EXPECT_EQ(probeTake(files[i]).frames, s.framesWritten) << files[i];
            if (take.loseEvery != 0) {
                EXPECT_GE(gaps, s.framesWritten / std::uint64_t(kEvery)) << files[i];
            }
            // Each picture stands at its own frame's slot, with the slots of those lost empty: the
            // picture track lasts from its first picture's frame to the end of its last one's, and
            // the sound, silent where frames were lost, as long.
            const auto numbers = test::FfmpegPictures::simulatorFrameNumbers(files[i]);
            ASSERT_TRUE(!numbers.empty() && numbers.front() && numbers.back()) << files[i];
            const double spanned = double(*numbers.back() - *numbers.front() + 1) / 25;
            const nlohmann::json probe = test::Ffprobe::read(files[i]);
            EXPECT_NEAR(std::stod(test::Ffprobe::stream(probe, "video").value("duration", "0")), spanned, 0.001);
            EXPECT_NEAR(std::stod(test::Ffprobe::stream(probe, "audio").value("duration", "0")), spanned, 1.0 / 25);
        }
    }
}

// The niceness of each of this process's threads with the given name.
std::vector<int> nicenessOfThreadsNamed(const std::string& name)
{
    std::vector<int> found;
    for (const auto& task : test::threadFoldersNamed(name))
        found.push_back(::getpriority(PRIO_PROCESS, id_t(std::stoi(task.filename().string()))));
    return found;
}

// The niceness a new thread ends with after asking for `niceness`: what this process may grant.
int nicenessGrantedFor(int niceness)
{
    int granted = 0;
    std::thread([&] {
        palomir::ThreadPriority::raiseCurrent(niceness);
        granted = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    }).join();
    return granted;
}

// Takes share the machine's cores: each encoder gets its share of threads, not one per core. The
// encoders are favoured over ordinary work and the capture callbacks more than the encoders, as far
// as this process may favour its threads.
TEST_F(RecorderTest, TakesShareTheCoresAndEncodersAndCaptureAreFavoured)
{
    constexpr std::uint32_t kInputs = 4;
    constexpr const char* kCaptureThread = "test capture"; // the simulator's frame threads inherit it
    std::vector<PalomirChannelConfig> configs = groupedInputs(kInputs, "shared");
    bool prepared = false;
    std::thread([&] {
        palomir::ThreadName::setCurrent(kCaptureThread);
        prepared = prepare(configs);
    }).join();
    ASSERT_TRUE(prepared) << lastError();
    ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
    for (std::uint32_t i = 0; i < kInputs; ++i)
        EXPECT_TRUE(test::waitFor([&] { return status(i).framesWritten > 0; }, kTakeWaitLimit));

    const int callerNiceness = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    const int encoderNiceness = nicenessGrantedFor(palomir::Channel::kEncoderNiceness);
    const int captureNiceness = nicenessGrantedFor(palomir::Channel::kCaptureNiceness);
    std::uint32_t share = std::max(1u, std::thread::hardware_concurrency() / kInputs);
    auto encoders = nicenessOfThreadsNamed("palomir encoder");
    auto writers = nicenessOfThreadsNamed("palomir writer");
    auto capture = nicenessOfThreadsNamed(kCaptureThread);
    EXPECT_GE(encoders.size(), kInputs); // ProRes encodes on frame threads
    EXPECT_LE(encoders.size(), kInputs * share);
    EXPECT_EQ(writers.size(), kInputs);
    EXPECT_EQ(capture.size(), kInputs);
    encoders.insert(encoders.end(), writers.begin(), writers.end());
    for (int niceness : encoders)
        EXPECT_EQ(niceness, encoderNiceness);
    for (int niceness : capture)
        EXPECT_EQ(niceness, captureNiceness);
    if (captureNiceness < callerNiceness) { // this process may favour its threads: it did, in order
        EXPECT_LT(captureNiceness, encoderNiceness);
        EXPECT_LT(encoderNiceness, callerNiceness);
    }
    EXPECT_TRUE(palomirmc_stop_recording(recorder())) << lastError();
}

// A take whose file cannot be finished (the disk refuses the rest) is reported by the stop's answer
// and stays shown as a failed writer. The file size limit is the child's own.
TEST_F(RecorderTest, ATakeThatCannotBeFinishedIsReportedByTheStopAndTheStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto stopOverTheLimit = [&] {
        fillTheDiskUnderATake("full");
        bool stopped = palomirmc_stop_recording(recorder());
        emptyTheDisk();
        PalomirChannelStatus s = status(0);
        std::string error = lastError();
        std::fprintf(stderr, "stopped=%d health=%u recording=%d reported=%d\n", int(stopped), unsigned(s.health),
                     int(s.recording), int(!error.empty() && error == s.detail));
        std::_Exit(0);
    };
    EXPECT_EXIT(stopOverTheLimit(), testing::ExitedWithCode(0), "stopped=0 health=6 recording=0 reported=1");
}

// The disk fills while the take runs: the channel shows a failed writer with the writer's sentence
// before anyone stops the take. The file size limit is the child's own.
TEST_F(RecorderTest, ADiskThatFillsMidTakeShowsAFailedWriterBeforeTheStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto fillMidTake = [&] {
        fillTheDiskUnderATake("filling");
        bool shown = test::waitFor([&] { return status(0).health == PALOMIR_HEALTH_WRITER_FAILED; }, kTakeWaitLimit);
        PalomirChannelStatus s = status(0);
        emptyTheDisk();
        std::fprintf(stderr, "shown=%d detail=%s\n", int(shown), s.detail);
        std::_Exit(0);
    };
    EXPECT_EXIT(
        fillMidTake(), testing::ExitedWithCode(0),
        "shown=1 detail=The destination volume rejected a write: the file is larger than the disk allows; choose a "
        "folder on another disk\\.");
}

// After the disk filled, the take's written count is what its file holds: the frames the muxer still
// held when the write was refused, and those that came after, count as dropped. The file size limit
// is the child's own.
TEST_F(RecorderTest, AfterADiskFullTheWrittenCountIsWhatTheFileHolds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr std::uint64_t kPastTheFirstFragment = 60; // 2.4 s at 25 frames a second
    auto fillThenStop = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        SimControl::addDevice({{"mode", "Hp25"}});
        if (!prepare({config(0, "counted")}) || !palomirmc_start_recording(recorder())
            || !test::waitFor([&] { return status(0).framesWritten >= kPastTheFirstFragment; }, kTakeWaitLimit))
            std::_Exit(1);
        // The first fragment is on the disk; the disk is full from here on.
        struct stat file {};
        ::stat((takePath("counted") + ".mov").c_str(), &file);
        rlimit limit {rlim_t(file.st_size), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        bool failed = test::waitFor([&] { return status(0).health == PALOMIR_HEALTH_WRITER_FAILED; }, kTakeWaitLimit);
        // Frames go on arriving for a while after the failure.
        std::uint64_t received = status(0).framesReceived;
        test::waitFor([&] { return status(0).framesReceived >= received + 10; }, kTakeWaitLimit);
        palomirmc_stop_recording(recorder());
        emptyTheDisk();
        PalomirChannelStatus s = status(0);
        std::uint64_t inFile = probeTake(takePath("counted") + ".mov").frames;
        std::fprintf(stderr, "failed=%d written=%llu file=%llu dropped=%llu match=%d\n", int(failed),
                     (unsigned long long)s.framesWritten, (unsigned long long)inFile,
                     (unsigned long long)s.framesDropped, int(s.framesWritten == inFile && inFile > 0 && s.framesDropped > 0));
        std::_Exit(0);
    };
    EXPECT_EXIT(fillThenStop(), testing::ExitedWithCode(0), "failed=1 .* match=1");
}

// An input whose device the driver reports removed mid-take reads no signal at once, and its file is
// finished without waiting for a stop, while the other input records on.
TEST_F(RecorderTest, AnInputRemovedMidTakeReadsNoSignalAndItsFileIsFinished)
{
    ASSERT_TRUE(prepare(groupedInputs(2, "removed"))) << lastError();
    ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
    ASSERT_TRUE(test::waitFor([&] { return status(1).framesWritten >= 10; }, kTakeWaitLimit));
    ASSERT_EQ(SimControl::command({{"op", "removeDevice"}, {"index", 1}}), 0);

    ASSERT_TRUE(test::waitFor([&] { return !status(1).recording; }, kTakeWaitLimit));
    PalomirChannelStatus gone = status(1);
    EXPECT_EQ(gone.health, PALOMIR_HEALTH_NO_SIGNAL);
    EXPECT_GE(gone.framesWritten, 10u);
    EXPECT_EQ(probeTake(takePath("removed 2") + ".mov").frames, gone.framesWritten);
    EXPECT_EQ(palomirmc_state(recorder()), PALOMIR_RECORDER_RECORDING); // the other input records on
    EXPECT_TRUE(status(0).recording);

    EXPECT_TRUE(palomirmc_stop_recording(recorder())) << lastError();
    EXPECT_EQ(palomirmc_state(recorder()), PALOMIR_RECORDER_READY);
    EXPECT_EQ(status(1).health, PALOMIR_HEALTH_NO_SIGNAL);
    EXPECT_EQ(probeTake(takePath("removed 1") + ".mov").frames, status(0).framesWritten);
}

} // namespace
