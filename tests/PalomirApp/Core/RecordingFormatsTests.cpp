// The two recording formats on the state built headless: the setters' reactions against the
// settings file and every push to the recorder engine, what start-up restores over two launches,
// the bit rates, the saved presets, the space estimate, and one real take per codec change through
// the capture-card simulator, read back with ffprobe.
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Core/RecordingFormats.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecordingPreflightState.h"
#include "Engines/Program/StreamEngine.h"
#include "Support/FileUtil.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <set>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::SimControl;
using test::TestAppEnvironment;
namespace fs = std::filesystem;
using json = nlohmann::json;

// The cap on waits for the simulator and the recorder. A wait returns as soon as its condition
// holds, so a generous limit costs time only when a test fails.
constexpr auto kSettleLimit = 30s;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One call of formatPush. Equality by value lets a test compare the whole log, order and repeats
// included, with an expected list.
struct Push {
    RecordingCodec codec;
    std::int64_t bitRate;
    bool operator==(const Push&) const = default;
};

// Found by GoogleTest when a comparison fails. The codec is printed as its number because some
// tests use codes that have no enumerator.
std::ostream& operator<<(std::ostream& out, const Push& push)
{
    return out << "{codec " << static_cast<std::uint32_t>(push.codec) << ", " << push.bitRate << "}";
}

// Makes codecs from raw codes, among them ones without a name here, such as 99 or 4'294'967'295,
// to show how unknown codes are stored and estimated.
RecordingCodec codecNumber(std::uint32_t raw)
{
    return static_cast<RecordingCodec>(raw);
}

// Sets only picture size and frame rate, the three values the bit rate tests vary; the other
// fields keep their defaults.
RecorderEngine::ChannelSnapshot snapshot(std::uint32_t width, std::uint32_t height, double frameRate)
{
    RecorderEngine::ChannelSnapshot made;
    made.width = width;
    made.height = height;
    made.frameRate = frameRate;
    return made;
}

// Flushes first, since a setting may still be waiting to be written, and then reads the file
// itself and not the store's memory. With exceptions off, a missing or broken file gives a
// discarded value that fails the comparisons instead of throwing.
json storedIn(TestAppEnvironment& env)
{
    EXPECT_TRUE(env.settings().flush());
    std::ifstream in(env.settings().file());
    return json::parse(in, nullptr, false);
}

// Holds one application state per test. On the manual clock, scheduled work stays pending until a
// test advances the scheduler, so it can be counted; the tests that record real takes pass the Qt
// clock instead.
class RecordingFormatsTest : public ::testing::Test {
protected:
    explicit RecordingFormatsTest(TestAppEnvironment::Clock clock = TestAppEnvironment::Clock::manual) : env_(clock) {}

    AppState& state() { return env_.state(); }
    RecordingFormats& formats() { return state().recordingFormats(); }
    CaptureRecordingFacet& capture() { return state().capture(); }
    StreamingFacet& streaming() { return state().streaming(); }

    // Every push from now on is logged, and still reaches the recorder engine.
    void observePushes()
    {
        // The init capture copies the present callback before the assignment replaces it, so the
        // wrapper forwards to the engine and not to itself. Call this once per test: a second call
        // would wrap the wrapper and log each push twice.
        formats().formatPush = [this, engine = formats().formatPush](RecordingCodec codec, std::int64_t bitRate) {
            pushes_.push_back({codec, bitRate});
            engine(codec, bitRate);
        };
    }

    // settings.json as it is on disk.
    json stored() { return storedIn(env_); }

    // Writes straight to the store, past the setters, so nothing is pushed or checked. To count as
    // settings from an earlier run, it must come before the first use of state(), because start-up
    // is what reads them.
    void seed(const json& settings)
    {
        for (const auto& [key, value] : settings.items())
            env_.settings().setJSON(key, value);
    }

    TestAppEnvironment env_;
    // In call order. Tests clear it, or look only at its last entry, when earlier pushes do not
    // matter.
    std::vector<Push> pushes_;
};

TEST_F(RecordingFormatsTest, ChoosingANamedPresetStoresAndPushesEachOfItsValues)
{
    // The state starts on fullResolution, and choosing the preset already in force does nothing.
    // Moving to custom first makes the later choice a real change.
    formats().setRecordingPreset(RecordingPreset::custom);
    formats().setCodec(RecordingCodec::h264);
    formats().setRecordingBitRateOverrideMbps(40);
    // Proves that the override reached the file, so its absence further down means it was removed
    // and not that it was never written.
    ASSERT_EQ(stored()[RecordingFormats::kOverrideKey], 40.0);
    observePushes();

    // The pushes happen while the values are being replaced one by one. ProRes takes no bit rate,
    // so even the first two, made while the 40 Mbps override is still set, carry 0.
    formats().setRecordingPreset(RecordingPreset::fullResolution);

    const json file = stored();
    EXPECT_EQ(file[RecordingFormats::kPresetKey], "fullResolution");
    // Codecs are stored as their raw number, and 0 is ProRes 422; quality and preset are stored by
    // name.
    EXPECT_EQ(file[RecordingFormats::kCodecKey], 0);
    EXPECT_EQ(file[RecordingFormats::kQualityKey], "delivery");
    EXPECT_FALSE(file.contains(RecordingFormats::kOverrideKey));
    EXPECT_EQ(capture().recordingBitRateOverrideMbps.get(), std::nullopt);
    // Codec, quality, then override: each reaction pushes what is in force by then.
    EXPECT_EQ(pushes_, (std::vector<Push> {{RecordingCodec::proRes422, 0}, {RecordingCodec::proRes422, 0},
                                           {RecordingCodec::proRes422, 0}}));
}

TEST_F(RecordingFormatsTest, CustomStoresOnlyItselfAndTheChosenPresetNothing)
{
    formats().setCodec(RecordingCodec::hevc);
    formats().setRecordingQuality(RecordingQuality::archive);
    formats().setRecordingBitRateOverrideMbps(25);
    observePushes();
    // The whole file is kept for comparison, so a change to any key besides the preset's would
    // fail the test.
    json before = stored();

    formats().setRecordingPreset(RecordingPreset::custom);
    before[RecordingFormats::kPresetKey] = "custom";
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(capture().codec.get(), RecordingCodec::hevc);
    EXPECT_EQ(capture().recordingQuality.get(), RecordingQuality::archive);
    EXPECT_EQ(capture().recordingBitRateOverrideMbps.get(), 25.0);

    // Taking the key out behind the setter's back makes a write visible: if choosing custom again
    // stored anything, the key would return.
    env_.settings().remove(RecordingFormats::kPresetKey);
    formats().setRecordingPreset(RecordingPreset::custom);
    EXPECT_FALSE(stored().contains(RecordingFormats::kPresetKey)) << "the preset already chosen stores nothing";
    formats().setCodec(RecordingCodec::hevc);
    EXPECT_TRUE(pushes_.empty()) << "neither an unchanged preset nor an unchanged codec pushes";

    // The quality reacts to every set, its current value included.
    env_.settings().remove(RecordingFormats::kQualityKey);
    // The override of 25 Mbps outranks the archive level, so the push carries 25 × 1'000'000 bits
    // a second although the quality is what was set.
    formats().setRecordingQuality(RecordingQuality::archive);
    EXPECT_EQ(stored()[RecordingFormats::kQualityKey], "archive");
    EXPECT_EQ(pushes_, (std::vector<Push> {{RecordingCodec::hevc, 25'000'000}}));
}

// The automatic prepare waits on the scheduler; only a real change while idle with devices chosen
// adds it.
TEST_F(RecordingFormatsTest, RecordAudioPreparesTheChosenGroupAgainOnlyWhileIdle)
{
    // One row per condition: the first meets both, and each of the others breaks exactly one of
    // them.
    struct Case {
        const char* name;
        std::set<std::uint32_t> devices;
        bool recording;
        bool schedules;
    };
    const Case cases[] = {
        {"idle, devices chosen", {0}, false, true},
        {"no devices", {}, false, false},
        {"recording", {0}, true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        capture().selectedDeviceIndices.set(row.devices);
        capture().recorderState.set(row.recording ? PALOMIR_RECORDER_RECORDING : PALOMIR_RECORDER_IDLE);
        const bool audio = capture().recordAudio.get();
        // Taken anew for each row, as the prepare scheduled by the first row stays pending while
        // the manual clock stands still.
        const std::size_t pending = env_.manualScheduler().pendingCount();
        formats().setRecordAudio(!audio);
        // The same value a second time is no change. An idle row with devices must therefore end
        // with one more pending entry, not two.
        formats().setRecordAudio(!audio);
        EXPECT_EQ(capture().recordAudio.get(), !audio);
        EXPECT_EQ(env_.manualScheduler().pendingCount(), pending + (row.schedules ? 1 : 0));
        // The audio choice lives only in the state; toggling it leaves no key in the settings.
        EXPECT_FALSE(env_.settings().contains("recordAudio"));
    }
    // The one scheduled prepare runs: the chosen device is not there, and the engine says so.
    capture().recorderState.set(PALOMIR_RECORDER_IDLE);
    // The last row left the recorder recording, so the idle state and the device are put back
    // before the pending prepare is allowed to run.
    capture().selectedDeviceIndices.set({0});
    // Moves the manual clock by exactly the delay, which makes the prepare due. Its outcome
    // arrives through the event loop, hence the wait on the next line.
    env_.manualScheduler().advance(IsoRecordingControl::kAutoPrepareDelay);
    EXPECT_TRUE(test::runEventsUntil([&] { return state().recorder().message() == RecorderEngine::kSelectInput; }));
}

// Checks how level, picture, override and codec combine into a rate. The rows run in order on one
// state and build on each other: the 2160p50 row keeps the delivery level of the row before it, so
// reordering them changes the results.
TEST_F(RecordingFormatsTest, BitRates)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<std::int64_t()> measure;
        // Without an override the figures fit the level's 1080p25 rate times the ratio of pixels
        // per second to the power 0.75, cut to a whole number. 2160p50 has 8 times the pixels per
        // second: 12'000'000 × 8^0.75 gives 57'081'941. A 1×1 picture at 1 frame a second leaves 9
        // of social's 6'000'000.
        std::int64_t expected;
    };
    auto iso = [this] { return formats().recordingBitRate(); };
    // This is the rate the programme's codec will really use: it is 0 for ProRes, whatever
    // override or level is set.
    auto programme = [this] { return formats().programVideoBitRate(); };
    const Case cases[] = {
        {"delivery at 1080p25",
         [&] {
             // Set on the facet directly, past the setter, so that only the calculation is
             // exercised and nothing is stored or pushed.
             capture().recordingQuality.set(RecordingQuality::delivery);
             capture().channels.set({snapshot(1920, 1080, 25)});
         },
         iso, 12'000'000},
        {"delivery at 2160p50", [&] { capture().channels.set({snapshot(3840, 2160, 50)}); }, iso, 57'081'941},
        {"social without a snapshot",
         [&] {
             // Without a channel there is no picture to scale by, and the level's plain 1080p25
             // rate applies.
             capture().channels.set({});
             capture().recordingQuality.set(RecordingQuality::social);
         },
         iso, 6'000'000},
        {"a DeckLink channel without signal is 1×1 at 1 frame a second",
         [&] { capture().channels.set({snapshot(0, 0, 0)}); }, iso, 9},
        {"programme override 12.5",
         [&] {
             formats().setProgramCodec(RecordingCodec::h264);
             formats().setProgramBitRateOverrideMbps(12.5);
         },
         programme, 12'500'000},
        {"programme ProRes 422 HQ with an override",
         [&] { formats().setProgramCodec(RecordingCodec::proRes422HQ); }, programme, 0},
        {"programme ProRes 422 HQ at maximum",
         [&] {
             // The override goes first, so that the 0 expected here comes from the codec at
             // maximum quality and not from the case already covered above.
             formats().setProgramBitRateOverrideMbps(std::nullopt);
             formats().setProgramQuality(RecordingQuality::maximum);
         },
         programme, 0},
        {"override removed: delivery at the stream's 1080p50",
         [&] {
             formats().setProgramCodec(RecordingCodec::hevc);
             formats().setProgramQuality(RecordingQuality::delivery);
             formats().setProgramBitRateOverrideMbps(20);
             // The programme has no capture channel; its rate follows the stream's settings.
             // Doubling 25 frames to 50 gives 12'000'000 × 2^0.75, or 20'181'513, once the
             // override of 20 is gone.
             state().streamEngine().settings.frameRate = 50;
             formats().setProgramBitRateOverrideMbps(std::nullopt);
         },
         programme, 20'181'513},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        row.arrange();
        EXPECT_EQ(row.measure(), row.expected);
    }
    // The last row removed the override, and removing it deletes the key instead of storing a
    // null.
    EXPECT_FALSE(stored().contains(RecordingFormats::kProgramOverrideKey));

    // The recording preflight reads the same ISO rate.
    formats().setCodec(RecordingCodec::hevc);
    // The level is still social from the third row, so with no channels the preflight and the
    // formats must both arrive at 6'000'000.
    capture().channels.set({});
    const RecordingPreflightState& preflight = state().preflightState();
    EXPECT_TRUE(preflight.codecUsesBitRate());
    EXPECT_EQ(preflight.recordingBitRate(), 6'000'000);
    EXPECT_EQ(formats().videoBitRate(), 6'000'000);
}

// Overrides that are not numbers never enter; a huge stored one is held to what the encoders take.
TEST_F(RecordingFormatsTest, OverridesWithoutABitRateAreRefusedOrHeld)
{
    // Seeded before the state exists, so the values come in through start-up. 1e300 Mbps is a
    // finite number and is accepted, but in bits a second it is far beyond a 64-bit integer and
    // has to be held at the limit before the conversion.
    seed({{RecordingFormats::kCodecKey, 4},
          {RecordingFormats::kOverrideKey, 1e300},
          {RecordingFormats::kProgramOverrideKey, 1e300},
          {RecordingFormats::kProgramCodecKey, 5}});
    EXPECT_EQ(formats().recordingBitRate(), RecordingFormats::kMaxBitRate);
    EXPECT_EQ(formats().programBitRate(), RecordingFormats::kMaxBitRate);
    EXPECT_EQ(formats().programVideoBitRate(), RecordingFormats::kMaxBitRate);
    observePushes();
    formats().setRecordingQuality(RecordingQuality::social);
    // The new level makes the push happen, but the override still decides the rate, so the limit
    // is pushed and not social's 6'000'000.
    EXPECT_EQ(pushes_, (std::vector<Push> {{RecordingCodec::h264, RecordingFormats::kMaxBitRate}}));

    pushes_.clear();
    const json before = stored();
    // These are refused outright, unlike a large finite number: JSON has no form for them, and
    // none converts to a rate. The value in force, the file and the engine must all stay as they
    // were.
    for (const double refused : {kNaN, kInfinity, -kInfinity}) {
        SCOPED_TRACE(refused);
        formats().setRecordingBitRateOverrideMbps(refused);
        formats().setProgramBitRateOverrideMbps(refused);
        EXPECT_EQ(capture().recordingBitRateOverrideMbps.get(), 1e300);
        EXPECT_EQ(streaming().programBitRateOverrideMbps.get(), 1e300);
    }
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(pushes_.empty());

    // A preset with such an override applies as one without; a list holding one is not stored.
    CustomRecordingPreset infinite;
    infinite.codecRawValue = 4;
    infinite.bitRateOverrideMbps = kInfinity;
    formats().applyCustomRecordingPreset(infinite);
    EXPECT_EQ(capture().recordingBitRateOverrideMbps.get(), std::nullopt);
    // 12'000'000 is the delivery rate, the level a new preset has when none is given. The social
    // level set above would have given 6'000'000, so the preset's own level is in force and its
    // override is gone.
    EXPECT_EQ(pushes_.back(), (Push {RecordingCodec::h264, 12'000'000}));
    formats().saveCustomRecordingPreset("Kept");
    // Puts the unstorable preset into the list directly, past the saving method. Persisting must
    // then leave the file alone: it still holds the single entry saved as Kept, where a write
    // would have made two or none.
    capture().customRecordingPresets.modify([&](auto& presets) { presets.push_back(infinite); });
    formats().persistCustomRecordingPresets();
    EXPECT_EQ(stored()[RecordingFormats::kPresetsKey].size(), 1u);

    // Both are finite, so the setter takes them, but neither yields a usable rate: the negative
    // one is held at 0, and 1e-300 Mbps is far below one bit a second and is cut to 0.
    for (const double wild : {-5.0, 1e-300}) {
        formats().setRecordingBitRateOverrideMbps(wild);
        EXPECT_EQ(formats().recordingBitRate(), 0) << wild;
    }
}

// Each case seeds a store of its own, launches, checks, and launches again: the second launch
// restores the same and writes nothing new.
TEST(RecordingFormatsStartUpTest, WhatEachLaunchRestores)
{
    struct Case {
        const char* name;
        // The keys are spelled out here and not taken from the constants, so a renamed constant
        // that would orphan existing settings files fails these cases.
        json seeded;
        // Runs after both launches, so what it expects must also be true of a state restored from
        // what the first launch wrote.
        std::function<void(AppState&, const json& stored)> check;
    };
    const Case cases[] = {
        {"a codec without a preset stays in force",
         {{"codec", 5}},
         [](AppState& state, const json& stored) {
             // Turning to custom is what protects the codec: under a named preset the display
             // would claim a format that is not in force.
             EXPECT_EQ(state.capture().recordingPreset.get(), RecordingPreset::custom);
             EXPECT_EQ(state.capture().codec.get(), RecordingCodec::hevc);
             EXPECT_EQ(stored["recordingPreset"], "custom");
         }},
        {"a named preset overrules the stored format",
         {{"recordingPreset", "streamingAndSocial"}, {"codec", 0}, {"recordingBitRateOverrideMbps", 40}},
         [](AppState& state, const json& stored) {
             // Restoring a named preset other than the initial one counts as a change and applies
             // its values: the stored codec 0 becomes 4, H.264, and the override of 40 disappears
             // from state and file alike.
             EXPECT_EQ(state.capture().codec.get(), RecordingCodec::h264);
             EXPECT_EQ(state.capture().recordingQuality.get(), RecordingQuality::social);
             EXPECT_EQ(state.capture().recordingBitRateOverrideMbps.get(), std::nullopt);
             EXPECT_FALSE(stored.contains("recordingBitRateOverrideMbps"));
             EXPECT_EQ(stored["codec"], 4);
             EXPECT_EQ(stored["recordingQuality"], "social");
         }},
        {"the initial preset changes nothing",
         {{"recordingPreset", "fullResolution"},
          {"codec", 5},
          {"recordingQuality", "archive"},
          {"recordingBitRateOverrideMbps", 40}},
         [](AppState& state, const json& stored) {
             // The state already starts on this preset, so restoring it is no change and its
             // values are not applied. The differing codec, level and override from the file
             // therefore survive.
             EXPECT_EQ(state.capture().recordingPreset.get(), RecordingPreset::fullResolution);
             EXPECT_EQ(state.capture().codec.get(), RecordingCodec::hevc);
             EXPECT_EQ(state.capture().recordingQuality.get(), RecordingQuality::archive);
             EXPECT_EQ(state.capture().recordingBitRateOverrideMbps.get(), 40.0);
             EXPECT_EQ(stored["recordingBitRateOverrideMbps"], 40.0);
         }},
        {"any 32-bit codec code passes; others and unknown names are ignored",
         {{"codec", 4'294'967'295u}, {"programCodec", 4'294'967'296}, {"recordingQuality", "Delivery"}},
         [](AppState& state, const json& stored) {
             // 4'294'967'295 is the largest 32-bit value and is kept even without a name. One more
             // no longer fits, so the programme codec stays at H.264. Names are matched with their
             // case, so "Delivery" is unknown.
             EXPECT_EQ(state.capture().codec.get(), codecNumber(4'294'967'295u));
             EXPECT_EQ(state.streaming().programCodec.get(), RecordingCodec::h264);
             EXPECT_EQ(state.capture().recordingQuality.get(), RecordingQuality::delivery);
             // Ignored values are left in the file as they were, not replaced by the default in
             // force.
             EXPECT_EQ(stored["recordingQuality"], "Delivery");
             EXPECT_EQ(stored["programCodec"], 4'294'967'296);
         }},
        {"the programme format, its folder read and never written back",
         // Stored as a number, which reads as its text: a write-back would store a string.
         {{"programQuality", "maximum"},
          {"programBitRateOverrideMbps", 12.5},
          {"programCodec", 1},
          {"recordProgramAudio", false},
          {"programDestination", 2026}},
         [](AppState& state, const json& stored) {
             EXPECT_EQ(state.streaming().programQuality.get(), RecordingQuality::maximum);
             EXPECT_EQ(state.streaming().programBitRateOverrideMbps.get(), 12.5);
             EXPECT_EQ(state.streaming().programCodec.get(), RecordingCodec::proRes422HQ);
             EXPECT_FALSE(state.streaming().recordProgramAudio.get());
             EXPECT_EQ(state.streaming().programDestination.get(), fs::path("2026"));
             EXPECT_EQ(state.recordingFormats().programRecordingDirectory(), fs::path("2026"));
             EXPECT_EQ(stored["programDestination"], 2026);
         }},
        {"a preset list with one bad element is ignored whole",
         {{"customRecordingPresets",
           json::array({{{"id", "6F1C2B9A-1D2E-4F60-8A7B-9C0D1E2F3A4B"},
                         {"name", "Good"},
                         {"codecRawValue", 4},
                         {"quality", "social"}},
                        {{"id", "6F1C2B9A-1D2E-4F60-8A7B-9C0D1E2F3A4C"},
                         {"name", "Bad"},
                         {"codecRawValue", 4},
                         {"quality", "best"}}})},
          {"customProgramRecordingPresets",
           json::array({{{"id", "6F1C2B9A-1D2E-4F60-8A7B-9C0D1E2F3A4B"},
                         {"name", "Good"},
                         {"codecRawValue", 1},
                         {"quality", "archive"},
                         {"bitRateOverrideMbps", 30}}})}},
         [](AppState& state, const json&) {
             // The level "best" is unknown, and that costs the valid neighbour too. The
             // programme's list is read on its own, so it still loads.
             EXPECT_TRUE(state.capture().customRecordingPresets.get().empty());
             ASSERT_EQ(state.streaming().customProgramRecordingPresets.get().size(), 1u);
             const CustomRecordingPreset& loaded = state.streaming().customProgramRecordingPresets.get().front();
             EXPECT_EQ(loaded.name, "Good");
             EXPECT_EQ(loaded.codec(), RecordingCodec::proRes422HQ);
             EXPECT_EQ(loaded.bitRateOverrideMbps, 30.0);
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh environment for each row, so no setting of one case can leak into the next.
        TestAppEnvironment env;
        for (const auto& [key, value] : row.seeded.items())
            env.settings().setJSON(key, value);
        AppState& first = env.state();
        row.check(first, storedIn(env));
        // Ends the first launch while the settings remain. The file is read only after this, so
        // anything written while the state is taken down is part of the comparison below.
        env.releaseState();
        const json written = storedIn(env);
        AppState& second = env.state();
        row.check(second, storedIn(env));
        env.releaseState();
        // Compares the whole file, which catches a start-up that rewrites its settings a little
        // differently each time even when the restored state looks right.
        EXPECT_EQ(storedIn(env), written);
    }
}

TEST_F(RecordingFormatsTest, SavedPresetsAreTrimmedStoredAndApplied)
{
    // The archive preset brings H.264 at the archive level without an override; those are the
    // values the first saved preset must hold.
    formats().setRecordingPreset(RecordingPreset::archive);
    formats().saveCustomRecordingPreset("  Evening show \n");
    formats().saveCustomRecordingPreset(" \t\n ");
    formats().setRecordingBitRateOverrideMbps(32.5);
    formats().saveCustomRecordingPreset("Evening show");

    const auto& saved = capture().customRecordingPresets.get();
    ASSERT_EQ(saved.size(), 2u) << "a blank name saves nothing; names may repeat";
    EXPECT_EQ(saved[0].name, "Evening show");
    EXPECT_NE(saved[0].id, saved[1].id);
    const json list = stored()[RecordingFormats::kPresetsKey];
    ASSERT_EQ(list.size(), 2u);
    // Identifiers are stored in upper case; the pattern accepts no lower-case digits.
    const std::regex upperUUID("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(list[0]["id"].get<std::string>(), upperUUID)) << list[0]["id"];
    // The whole object is compared, so a preset without an override must leave that key out
    // entirely. The id is random and is therefore taken from the entry itself.
    EXPECT_EQ(list[0], (json {{"id", list[0]["id"]}, {"name", "Evening show"}, {"codecRawValue", 4}, {"quality", "archive"}}));
    EXPECT_EQ(list[1]["bitRateOverrideMbps"], 32.5);

    // Applying the one without override clears the override and shows the preset as custom.
    CustomRecordingPreset chosen = saved[0];
    // Edits a copy: the saved entry stays as it is, and the changed codec and level show that
    // applying reads the preset handed in and does not look it up in the list.
    chosen.codecRawValue = 5;
    chosen.quality = RecordingQuality::broadcast;
    observePushes();
    formats().applyCustomRecordingPreset(chosen);
    EXPECT_EQ(capture().recordingPreset.get(), RecordingPreset::custom);
    EXPECT_EQ(capture().codec.get(), RecordingCodec::hevc);
    EXPECT_EQ(capture().recordingQuality.get(), RecordingQuality::broadcast);
    EXPECT_EQ(capture().recordingBitRateOverrideMbps.get(), std::nullopt);
    const json file = stored();
    EXPECT_EQ(file[RecordingFormats::kPresetKey], "custom");
    EXPECT_FALSE(file.contains(RecordingFormats::kOverrideKey));
    // Only the last push matters here, once all values have been replaced: broadcast without a
    // channel gives 20'000'000, where the old override would have given 32'500'000.
    EXPECT_EQ(pushes_.back(), (Push {RecordingCodec::hevc, 20'000'000}));

    // The programme's list is its own and stored under its own key; the page's deletion persists.
    formats().setProgramBitRateOverrideMbps(8);
    // A no-break space in front and a Unicode line separator behind: trimming has to cover more
    // than ASCII white space.
    formats().saveCustomProgramRecordingPreset("\u00a0Programme\u2028");
    formats().saveCustomProgramRecordingPreset("   ");
    ASSERT_EQ(streaming().customProgramRecordingPresets.get().size(), 1u);
    EXPECT_EQ(streaming().customProgramRecordingPresets.get()[0].name, "Programme");
    json programme = stored()[RecordingFormats::kProgramPresetsKey];
    ASSERT_EQ(programme.size(), 1u);
    // H.264 is the programme's own codec. The ISO side was just set to HEVC, so a 5 here would
    // mean that the wrong facet was read.
    EXPECT_EQ(programme[0]["codecRawValue"], 4);
    EXPECT_EQ(programme[0]["bitRateOverrideMbps"], 8.0);
    // Does what the page does to delete: it replaces the list and then asks for it to be stored.
    // An emptied list is kept as an empty array, not as a missing key.
    streaming().customProgramRecordingPresets.set({});
    formats().persistCustomProgramRecordingPresets();
    EXPECT_EQ(stored()[RecordingFormats::kProgramPresetsKey], json::array());
    EXPECT_EQ(stored()[RecordingFormats::kPresetsKey].size(), 2u);
}

// A recalled programme preset sets codec, level and override together, and only its own id goes
// when one of two same-named presets is deleted.
TEST_F(RecordingFormatsTest, ProgrammePresetsAreRecalledWholeAndRemovedByTheirId)
{
    formats().setProgramQuality(RecordingQuality::broadcast);
    formats().setProgramBitRateOverrideMbps(8);
    formats().saveCustomProgramRecordingPreset("Show");
    formats().saveCustomProgramRecordingPreset("Show");
    formats().setProgramCodec(RecordingCodec::proRes422HQ);
    formats().setProgramQuality(RecordingQuality::delivery);
    formats().setProgramBitRateOverrideMbps(std::nullopt);
    formats().saveCustomProgramRecordingPreset("Master");
    // A copy, not a reference, because the removal below changes the list while the saved entries
    // and their ids are still needed.
    const auto saved = streaming().customProgramRecordingPresets.get();
    ASSERT_EQ(saved.size(), 3u);

    // The state now holds ProRes 422 HQ, delivery and no override, so the first preset differs in
    // all three values and none can match by chance.
    formats().applyCustomProgramRecordingPreset(saved[0]);
    EXPECT_EQ(streaming().programCodec.get(), RecordingCodec::h264);
    EXPECT_EQ(streaming().programQuality.get(), RecordingQuality::broadcast);
    EXPECT_EQ(streaming().programBitRateOverrideMbps.get(), 8.0);
    EXPECT_EQ(stored()[RecordingFormats::kProgramOverrideKey], 8.0);
    // This preset was saved without an override. Recalling it must clear the 8 Mbps left by the
    // previous one, in the state and in the file.
    formats().applyCustomProgramRecordingPreset(saved[2]);
    EXPECT_EQ(streaming().programCodec.get(), RecordingCodec::proRes422HQ);
    EXPECT_EQ(streaming().programBitRateOverrideMbps.get(), std::nullopt);
    EXPECT_FALSE(stored().contains(RecordingFormats::kProgramOverrideKey));

    formats().removeCustomProgramRecordingPreset(saved[0].id);
    const auto& left = streaming().customProgramRecordingPresets.get();
    ASSERT_EQ(left.size(), 2u);
    // The survivor has the same name as the removed preset, so only its id shows that the right
    // one went and that the order was kept.
    EXPECT_EQ(left[0].id, saved[1].id);
    EXPECT_EQ(left[1].id, saved[2].id);
    const json file = stored()[RecordingFormats::kProgramPresetsKey];
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0]["name"], "Show");

    // The ISO list goes through its own save and remove; the programme's two presets must be
    // untouched by it.
    formats().saveCustomRecordingPreset("ISO");
    formats().removeCustomRecordingPreset(capture().customRecordingPresets.get()[0].id);
    EXPECT_TRUE(capture().customRecordingPresets.get().empty());
    EXPECT_EQ(stored()[RecordingFormats::kPresetsKey], json::array());
    EXPECT_EQ(streaming().customProgramRecordingPresets.get().size(), 2u);
}

TEST_F(RecordingFormatsTest, ProgrammeSettersStoreAndTheFolderFallsBackToTheISOFolder)
{
    // A codec code without a name is stored as given and treated as one that uses no bit rate.
    formats().setProgramCodec(codecNumber(99));
    formats().setProgramQuality(RecordingQuality::delivery);
    formats().setRecordProgramAudio(true);
    json file = stored();
    EXPECT_EQ(file[RecordingFormats::kProgramCodecKey], 99);
    EXPECT_EQ(file[RecordingFormats::kProgramQualityKey], "delivery") << "stored even when unchanged";
    EXPECT_EQ(file[RecordingFormats::kRecordProgramAudioKey], true);
    EXPECT_FALSE(formats().programCodecUsesBitRate());

    // No programme folder has been chosen yet, so the ISO folder is used. Clearing the choice
    // further down deletes the key and returns to the same fallback.
    EXPECT_EQ(formats().programRecordingDirectory(), capture().destination.get());
    formats().setProgramDestination(fs::path("/srv/programme"));
    EXPECT_EQ(formats().programRecordingDirectory(), fs::path("/srv/programme"));
    EXPECT_EQ(stored()[RecordingFormats::kProgramDestinationKey], "/srv/programme");
    formats().setProgramDestination(std::nullopt);
    EXPECT_FALSE(stored().contains(RecordingFormats::kProgramDestinationKey));
    EXPECT_EQ(formats().programRecordingDirectory(), capture().destination.get());
}

// Time left is free bytes divided by the codec's bytes a second times the channels.
// 500'000'000'000 over 2 × 18'000'000 is 13'888 seconds, or 3h 51m. Gigabytes are decimal, and
// both figures are rounded down: 1'499'999'999 bytes read as 1 GB, and 93 seconds as one minute.
// With no channels the time is left out.
TEST(RecordingFormatsSpaceTest, TheRemainingTimeLine)
{
    struct Case {
        std::int64_t freeBytes;
        RecordingCodec codec;
        std::size_t channels;
        const char* expected;
    };
    const Case cases[] = {
        {500'000'000'000, RecordingCodec::proRes422HQ, 2, "500 GB free — about 3h 51m on 2 channels"},
        {500'000'000'000, RecordingCodec::proRes422HQ, 0, "500 GB free"},
        {500'000'000'000, RecordingCodec::proRes422HQ, 1, "500 GB free — about 7h 42m on 1 channel"},
        {500'000'000'000, codecNumber(99), 1, "500 GB free — about 11h 34m on 1 channel"},
        {500'000'000'000, codecNumber(4'294'967'295u), 1, "500 GB free — about 11h 34m on 1 channel"},
        {1'499'999'999, RecordingCodec::h264, 8, "1 GB free — about 0h 01m on 8 channels"},
        {2'620'000'000, RecordingCodec::h264, 0, "2 GB free"}, // never more than there is
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(RecordingFormats::remainingDescription(row.freeBytes, row.codec, row.channels), row.expected);
    }
    // Raw codec codes with their assumed bytes a second. Code 8 has the same 12'000'000 that
    // unknown codes get, as the 11h 34m rows above show.
    const std::pair<std::uint32_t, std::int64_t> rates[] = {{0, 12'000'000}, {1, 18'000'000}, {2, 8'000'000},
                                                           {3, 27'000'000}, {4, 2'000'000},  {5, 2'000'000},
                                                           {6, 5'000'000},  {7, 52'000'000}, {8, 12'000'000}};
    for (const auto& [raw, rate] : rates)
        EXPECT_EQ(RecordingFormats::bytesPerSecond(codecNumber(raw)), rate) << raw;
}

TEST_F(RecordingFormatsTest, FreeSpaceOfTheISOFolder)
{
    // A fixed disk makes the text predictable; the probe ignores the folder it is asked about.
    env_.environment().diskProbe = [](const fs::path&) {
        return RecordingPreflight::DiskState {true, true, 500'000'000'000};
    };
    formats().setCodec(RecordingCodec::proRes422HQ);
    capture().selectedDeviceIndices.set({0, 1});
    capture().channels.set({snapshot(1920, 1080, 25)});
    EXPECT_EQ(formats().destinationFreeBytes(), 500'000'000'000);
    EXPECT_EQ(formats().destinationRemainingDescription(), "500 GB free — about 3h 51m on 2 channels");
    // A network camera's channel records to the same disk.
    capture().channelSources.set({{0, VideoSource::deckLink(0)}, {2, VideoSource::rtsp("rtsp://127.0.0.1/cam")}});
    // Device 0 is both selected and a channel source but counts once: devices 0 and 1 plus the
    // network camera make three. 500'000'000'000 over 54'000'000 is 9'259 seconds, or 2h 34m.
    EXPECT_EQ(formats().destinationRemainingDescription(), "500 GB free — about 2h 34m on 3 channels");

    // The system's own probe: a real folder has a figure, a missing one none.
    env_.environment().diskProbe = &RecordingPreflight::systemDiskProbe;
    // The free space of a real disk is not known in advance, so only its presence and sign are
    // checked.
    capture().destination.set(env_.home());
    const auto free = formats().destinationFreeBytes();
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0);
    capture().destination.set(env_.home() / "missing");
    EXPECT_EQ(formats().destinationFreeBytes(), std::nullopt);
    EXPECT_EQ(formats().destinationRemainingDescription(), std::nullopt);
}

// The capture-card simulator's 1080p25 input, prepared once: each codec change reaches the open
// group through the push alone, and the next take is written in it.
class RecordingFormatsTakeTest : public RecordingFormatsTest {
protected:
    // Recording needs real time: on the Qt clock the automatic prepare runs by itself as the event
    // loop turns.
    RecordingFormatsTakeTest() : RecordingFormatsTest(TestAppEnvironment::Clock::qt) {}

    void SetUp() override
    {
        // Clears devices left by an earlier test before the state is first built.
        SimControl::reset();
        // Points the device probe at the recorder's real scan, so that a card added to the
        // simulator is found the way hardware would be.
        env_.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    }

    void TearDown() override
    {
        // The state goes first, while the simulated card still exists; resetting earlier would
        // take the device away from an engine that may have it open.
        env_.releaseState();
        SimControl::reset();
    }

    // Looks only at the top level of the ISO folder and ignores everything that is not a .mov
    // file.
    std::set<fs::path> movies()
    {
        std::set<fs::path> found;
        for (const auto& entry : fs::directory_iterator(capture().destination.get()))
            if (entry.path().extension() == ".mov")
                found.insert(entry.path());
        return found;
    }

    // About 2 s from the first frame written; the one new file.
    fs::path take()
    {
        // The file name is not known in advance, so the new take is found as the difference
        // between the folder before and after.
        const auto before = movies();
        state().isoRecording().startRecording();
        // Timing starts at the first written frame and not at the call, so a slow encoder start
        // does not shorten the take.
        if (!test::runEventsUntil([&] { return state().isoRecording().channelFramesWritten(0) > 0; }, kSettleLimit))
            return {};
        const auto until = std::chrono::steady_clock::now() + 2s;
        // The condition is the clock itself: this keeps the event loop running for two seconds
        // where a plain sleep would block it. The 5 s is only a cap.
        test::runEventsUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
        bool stopped = false;
        // Stopping finishes later, through the callback. The folder is read only after that, when
        // the movie has been completed.
        state().isoRecording().stopRecording([&] { stopped = true; });
        if (!test::runEventsUntil([&] { return stopped; }, kSettleLimit))
            return {};
        std::vector<fs::path> added;
        for (const auto& file : movies())
            if (!before.count(file))
                added.push_back(file);
        EXPECT_EQ(added.size(), 1u);
        return added.empty() ? fs::path() : added.front();
    }
};

TEST_F(RecordingFormatsTakeTest, EachPresetChangeReachesTheNextTake)
{
    // The order matters: the card must exist before the scan, the scan must list it before it can
    // be a source, and choosing the source is what leads to the automatic prepare awaited below.
    SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}});
    state().deckLinkWatch().rescan();
    ASSERT_TRUE(test::runEventsUntil([&] { return capture().devices.get().size() == 1; }, kSettleLimit));
    state().channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}});
    ASSERT_TRUE(test::runEventsUntil([&] { return capture().recorderState.get() == PALOMIR_RECORDER_READY; },
                                     kSettleLimit))
        << capture().recorderMessage.get();
    // Begins after the group is ready, so the log holds only the pushes of the preset changes.
    observePushes();

    formats().setRecordingPreset(RecordingPreset::streamingAndSocial);
    // The simulator's input is 1080p25, the base of the rate table, so social comes out at exactly
    // 6'000'000.
    EXPECT_EQ(pushes_.back(), (Push {RecordingCodec::h264, 6'000'000}));
    const fs::path social = take();
    ASSERT_FALSE(social.empty());
    const auto socialVideo = test::Ffprobe::stream(test::Ffprobe::read(social), "video");
    ASSERT_TRUE(socialVideo.is_object());
    EXPECT_EQ(socialVideo["codec_name"], "h264");
    // The encoder names its rate in the settings it writes into the stream (kbit/s); the rate is a
    // ceiling, so the simulator's plain picture comes out below it.
    const std::string written = FileUtil::readFile(social).value_or("");
    // The trailing space ends the number, so that 60000 would not match.
    EXPECT_NE(written.find("bitrate=6000 "), std::string::npos);
    EXPECT_NE(written.find("vbv_maxrate=6000 "), std::string::npos);
    // The tenth on top allows for the measured average of a short take differing a little from the
    // rate that was set.
    EXPECT_LE(std::stod(socialVideo.value("bit_rate", "0")), 6'000'000 * 1.1) << socialVideo.dump();

    // The second change is made with the same group still open; nothing is prepared again by the
    // test, so the new codec can only have arrived through the push.
    formats().setRecordingPreset(RecordingPreset::fullResolution);
    EXPECT_EQ(pushes_.back(), (Push {RecordingCodec::proRes422, 0}));
    const fs::path full = take();
    ASSERT_FALSE(full.empty());
    const auto fullVideo = test::Ffprobe::stream(test::Ffprobe::read(full), "video");
    ASSERT_TRUE(fullVideo.is_object());
    EXPECT_EQ(fullVideo["codec_name"], "prores");
    // ProRes variants share one codec name in ffprobe; the tag tells them apart, and apcn is
    // ProRes 422, not HQ or LT.
    EXPECT_EQ(fullVideo["codec_tag_string"], "apcn");
}

} // namespace
} // namespace palomir
