/*
 * These tests hold the recorder engine to its promises, from text and path helpers up to whole
 * takes. The first half gives hand-built device lists, status structs and sync reports to static
 * functions and compares exact results. The second half runs an engine on simulated capture
 * inputs: a fixture plugs them in, prepares, starts and stops, and the written files are then read
 * back. Outcomes land on the main thread, so the fixture's helpers keep its event loop turning
 * while they wait. Inputs must be plugged in before a prepare, and a prepare must succeed before a
 * start can record.
 */
#include "Engines/Capture/RecorderEngine.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/ThreadRunDelay.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <regex>

using palomir::RecorderEngine;
using palomir::test::Ffprobe;
using palomir::test::pumpUntil;
using palomir::test::SimControl;
using palomir::test::threadRunDelay;
using Device = RecorderEngine::Device;
using Snapshot = RecorderEngine::ChannelSnapshot;
using Request = RecorderEngine::ChannelRequest;
namespace fs = std::filesystem;

namespace {

// The sentences are written out in full, so a change of wording in the engine fails the tests that
// compare against them.
constexpr const char* kFrameAccurate = "Frame-accurate: every channel started on the same frame.";
constexpr const char* kStartedSeparately =
    "These channels were started separately, so they are not aligned to each other. Only channels started together "
    "share an instant — stop everything and start as one group if the files must match.";
constexpr const char* kNotHardwareSynchronised =
    "Started together, but not hardware-synchronised: this hardware does not support DeckLink capture groups, so "
    "the channels are aligned only as closely as the cards free-run.";
constexpr const char* kNotSameFrame = "Warning: the channels did not start on the same frame. Treat this take as "
                                      "unsynchronised and check the reference feed.";
// The stamp is 19 bytes, 20 with the space in front of it. The path budgets further down are
// counted from that length, so a stamp of another length shifts how much of a channel name
// survives.
constexpr const char* kStamp = "2025-03-03 14-05-09";
// Takes encode 1080p pictures; a machine shared with other builds (or a sanitizer build) may fall
// far behind the signal.
constexpr std::chrono::seconds kTakeWaitLimit{60};

// Builds a device whose card number is still empty. Numbering is expected to fill in that one
// field, so a result with the number cleared again must equal what this function made.
Device device(std::uint32_t id, std::string name, std::int64_t cardID)
{
    return Device{id, std::move(name), "DeckLink Duo 2", true, true, cardID, std::nullopt};
}

TEST(RecorderEngineCards, NumbersGoOnlyToRepeatedNames)
{
    using Numbers = std::vector<std::optional<int>>;
    struct Case {
        const char* name;
        std::vector<Device> devices;
        Numbers numbers;
    };
    // The expected numbers come from grouping by occurrence: the first device of each name forms
    // one group, the second of each name another, and the groups rank by their lowest card
    // identifier. In the first case the groups have 10 and 5 as lowest, so the pair listed later
    // is card 1 and the result is 2, 2, 1, 1. In the last case the first group holds A on 7 and X
    // on 1. Its lowest is 1, so it ranks before the A on 3 although 7 is greater than 3.
    const Case cases[] = {
        {"A B A B, the second card first by identifier",
         {device(0, "A", 10), device(1, "B", 11), device(2, "A", 5), device(3, "B", 6)}, {2, 2, 1, 1}},
        {"A B A B in card order", {device(0, "A", 5), device(1, "B", 6), device(2, "A", 10), device(3, "B", 11)},
         {1, 1, 2, 2}},
        {"all names unique", {device(0, "A", 3), device(1, "B", 1), device(2, "C", 2)}, {{}, {}, {}}},
        // The first of each name sits on the card holding identifier 1, whatever the name.
        {"a unique name among repeats", {device(0, "A", 7), device(1, "X", 1), device(2, "A", 3)}, {1, {}, 2}},
    };
    for (const auto& c : cases) {
        auto numbered = RecorderEngine::uniquelyNamed(c.devices);
        Numbers numbers;
        for (std::size_t i = 0; i < numbered.size(); ++i) {
            numbers.push_back(numbered[i].cardNumber);
            // Comparing whole devices after clearing the number also catches a changed order,
            // identifier or flag, which a comparison of names would miss.
            auto unnumbered = numbered[i];
            unnumbered.cardNumber.reset();
            EXPECT_EQ(unnumbered, c.devices[i]) << c.name << ": nothing but the number changes";
        }
        EXPECT_EQ(numbers, c.numbers) << c.name;
    }
}

PalomirChannelStatus status(std::uint32_t width, std::uint32_t height, double rate, bool interlaced)
{
    // The struct is cleared as a whole before four fields are set. The snapshot also reads
    // counters, level count, timecode flag and detail text, and these would be indeterminate
    // without the clearing.
    PalomirChannelStatus status;
    std::memset(&status, 0, sizeof status);
    status.width = width;
    status.height = height;
    status.frameRate = rate;
    status.interlaced = interlaced;
    return status;
}

TEST(RecorderEngineSnapshot, FormatDescriptions)
{
    struct Case {
        PalomirChannelStatus status;
        const char* text;
    };
    // The letter follows the interlaced flag and the rate is the frame rate with two decimals, so
    // 30000 / 1001 = 29.970… prints as 29.97 and an interlaced 25 stays 25.00, not 50. A zero in
    // either dimension means no signal, even when a frame rate is present.
    const Case cases[] = {
        {status(1920, 1080, 25, false), "1920×1080p25.00"},
        {status(720, 576, 25, true), "720×576i25.00"},
        {status(1920, 1080, 30000.0 / 1001, false), "1920×1080p29.97"},
        {status(0, 1080, 25, false), "No signal"},
        {status(1920, 0, 25, false), "No signal"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Snapshot::from(0, c.status, "").formatDescription(), c.text);
}

TEST(RecorderEngineSnapshot, CopiesTheStatusWithLevelsAndTimecode)
{
    PalomirChannelStatus raw = status(1920, 1080, 25, false);
    // Sixteenths are exact in binary floating point and differ from slot to slot, so the vectors
    // can be compared with plain equality, and a shifted or repeated level shows up.
    for (int i = 0; i < 16; ++i)
        raw.audioLevels[i] = float(i) / 16;
    // The counters get values that differ from one another, so two fields swapped in the copy
    // cannot cancel out.
    raw.health = PALOMIR_HEALTH_DROPPING;
    raw.framesReceived = 300;
    raw.framesWritten = 250;
    raw.framesDropped = 7;
    raw.framesDroppedByWriter = 4;
    raw.framesDroppedInGaps = 2;
    raw.framesDroppedAtStop = 1;
    raw.audioPeak = 0.5f;
    raw.recording = true;
    raw.gangID = 3;
    raw.synchronized = true;
    std::memcpy(raw.timecode, "\x01\x02\x03\x04", 4);
    std::memset(raw.detail, 'd', sizeof raw.detail); // no terminating zero: read to the field's end

    // Each case changes just the level count and the timecode flag of the same raw status. The
    // other expectations are repeated per case, which shows that neither of the two disturbs the
    // rest of the copy.
    struct Case {
        std::uint32_t levelCount;
        bool timecodeValid;
        std::size_t levels;
        std::optional<std::string> timecode;
    };
    // A reported count of 20 exceeds the 16 slots of the array and must be held to 16, or the copy
    // would read past its end. With the timecode flag off, the bytes are still 1, 2, 3, 4 but must
    // be ignored. A count of 2 copies just the first two levels.
    const Case cases[] = {{20, true, 16, "01:02:03:04"}, {0, false, 0, std::nullopt}, {2, true, 2, "01:02:03:04"}};
    for (const auto& c : cases) {
        raw.audioLevelCount = c.levelCount;
        raw.timecodeValid = c.timecodeValid;
        Snapshot snapshot = Snapshot::from(4, raw, "/takes/Cam 1 2025-03-03 14-05-09.mov");
        EXPECT_EQ(snapshot.audioLevels, std::vector<float>(raw.audioLevels, raw.audioLevels + c.levels));
        EXPECT_EQ(snapshot.timecode, c.timecode);
        EXPECT_EQ(snapshot.id, 4);
        EXPECT_EQ(snapshot.health, PALOMIR_HEALTH_DROPPING);
        EXPECT_EQ(snapshot.framesReceived, 300u);
        EXPECT_EQ(snapshot.framesWritten, 250u);
        EXPECT_EQ(snapshot.framesDropped, 7u);
        EXPECT_EQ(snapshot.framesDroppedByWriter, 4u);
        EXPECT_EQ(snapshot.framesDroppedInGaps, 2u);
        EXPECT_EQ(snapshot.framesDroppedAtStop, 1u);
        EXPECT_EQ(snapshot.audioPeak, 0.5f);
        EXPECT_TRUE(snapshot.recording && snapshot.synchronized);
        EXPECT_EQ(snapshot.gangID, 3u);
        // The expected text is as long as the field itself, since the field was filled without a
        // terminator. A copy that looked for a zero byte would run on into whatever follows the
        // field.
        EXPECT_EQ(snapshot.detail, std::string(sizeof raw.detail, 'd'));
        EXPECT_EQ(snapshot.filePath, "/takes/Cam 1 2025-03-03 14-05-09.mov");
    }
}

// Defaults describe a good take on one card: hardware start, aligned, no spread, and a frame of
// 40,000 microseconds, which is 25 frames a second. A case then names just what departs from that.
// Value initialisation zeroes whatever the function does not set.
PalomirSyncReport report(std::uint32_t started, std::uint32_t recording, bool hardware = true, bool aligned = true,
                         std::int64_t spread = 0, std::int64_t frame = 40'000, bool genlocked = false,
                         std::uint32_t devices = 1)
{
    PalomirSyncReport report{};
    report.channelsStarted = started;
    report.channelsRecording = recording;
    report.hardwareSynchronised = hardware;
    report.aligned = aligned;
    report.firstFrameSpread = spread;
    report.frameDurationMicroseconds = frame;
    report.genlocked = genlocked;
    report.distinctDevices = devices;
    return report;
}

TEST(RecorderEngineSyncSummary, OneSentencePerCase)
{
    struct Case {
        const char* name;
        PalomirSyncReport report;
        std::optional<std::string> sentence;
    };
    // The cases also fix which condition wins. A report with 1 started and 2 recording gets the
    // started-separately sentence although its hardware and alignment flags are good. Past that, a
    // lone channel has nothing to be aligned with, and an unmeasured spread yields no sentence
    // rather than a guess. The frame limit is inclusive: 40,000 against a frame of 40,000 is a
    // warning, 39,999 is not. Genlock matters once more than one card took part, so four channels
    // on a single card are accurate without it.
    const Case cases[] = {
        {"fewer started together than recording", report(1, 2), kStartedSeparately},
        {"a single channel", report(1, 1), std::nullopt},
        {"no capture group", report(2, 2, false), kNotHardwareSynchronised},
        {"spread not measured yet", report(2, 2, true, false), std::nullopt},
        {"a whole frame apart", report(2, 2, true, true, 40'000), kNotSameFrame},
        {"under a frame apart", report(2, 2, true, true, 39'999), kFrameAccurate},
        {"no frame duration, any spread", report(2, 2, true, true, 1, 1), kNotSameFrame},
        {"no frame duration, no spread", report(2, 2, true, true, 0, 0), kFrameAccurate},
        {"one card, not genlocked", report(4, 4, true, true, 0, 40'000, false, 1), kFrameAccurate},
        {"two cards genlocked", report(2, 2, true, true, 0, 40'000, true, 2), kFrameAccurate},
        {"three cards free-running", report(3, 3, true, true, 0, 40'000, false, 3),
         "Frame-accurate for this take, but the cards are not genlocked — 3 cards with no reference signal. Feed "
         "reference into each card's REF IN to make this reliable."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecorderEngine::syncSummary(c.report), c.sentence) << c.name;
}

TEST(RecorderEngineConfig, BitRatesAreHeldToThirtyTwoBits)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // The values sit on both sides of each limit. The one above the maximum is 4,294,967,296,
    // which a plain cast to 32 bits would turn into 0, so a very high rate would become none at
    // all. Negative rates are held at 0 instead of wrapping to a huge number.
    const std::pair<std::int64_t, std::uint32_t> cases[] = {
        {-1, 0}, {0, 0}, {12'000'000, 12'000'000}, {kMax, std::uint32_t(kMax)}, {kMax + 1, std::uint32_t(kMax)},
        {std::numeric_limits<std::int64_t>::min(), 0}, {std::numeric_limits<std::int64_t>::max(), std::uint32_t(kMax)}};
    for (auto [rate, clamped] : cases)
        EXPECT_EQ(RecorderEngine::clampedBitRate(rate), clamped) << rate;
}

// A folder path of exactly `bytes` bytes including its final "/", made of short components.
std::string folderOf(std::size_t bytes)
{
    // The path grows by components of up to 100 letters, each closed by a slash, and the last
    // component takes what is left. For 998 bytes that is the root slash, nine components of 101
    // bytes with their slashes, and a final one of 87 letters and a slash: 1 + 909 + 88. The lower
    // bound of one letter keeps an empty component out of the path.
    std::string folder = "/";
    while (folder.size() < bytes) {
        std::size_t component = std::min<std::size_t>(100, bytes - folder.size() - 1);
        folder += std::string(std::max<std::size_t>(component, 1), 'f') + "/";
    }
    return folder;
}

TEST(RecorderEngineConfig, FileNameAndTexts)
{
    // The slash in the name would open a subfolder if it reached the path, so the file name has a
    // hyphen there, while the channel name keeps the text as given. The bit rate of 20,000,000,000
    // lies above the 32-bit range and is expected at its maximum.
    Request request{7, "Cam 1/2", PALOMIR_CODEC_H264, 20'000'000'000, 2};
    // A folder with and without its closing slash must give the same path, with one slash between
    // folder and name.
    for (const char* folder : {"/srv/takes", "/srv/takes/"}) {
        auto config = RecorderEngine::channelConfig(request, folder, kStamp);
        ASSERT_TRUE(config);
        EXPECT_STREQ(config->outputPathWithoutExtension, "/srv/takes/Cam 1-2 2025-03-03 14-05-09");
        EXPECT_STREQ(config->channelName, "Cam 1/2");
        EXPECT_EQ(config->deviceIndex, 7u);
        EXPECT_EQ(config->codec, PALOMIR_CODEC_H264);
        EXPECT_EQ(config->videoBitRate, std::numeric_limits<std::uint32_t>::max());
        EXPECT_EQ(config->audioChannelCount, 2u);
    }
}

TEST(RecorderEngineConfig, OnlyTheNamePartGivesWay)
{
    // Two-byte and three-byte characters make a cut at an arbitrary byte visible: most cut points
    // would fall inside a character.
    const std::string e = "\xC3\xA9";           // é, two bytes
    const std::string decomposed = "e\xCC\x81"; // e + combining acute: one character of three bytes
    std::string longName;
    for (int i = 0; i < 150; ++i)
        longName += e;
    // The stamp plus the space before it, 20 bytes. This part is kept whole, so whatever exceeds a
    // limit has to come off the channel name.
    const std::size_t suffix = std::strlen(kStamp) + 1;

    struct Case {
        const char* name;
        std::string folder;
        std::string channel;
        std::optional<std::string> path; // none: the prepare is refused
        std::string channelName;
    };
    std::string shortNamed;
    // The channel name field holds 127 bytes of text. 63 characters make 126, and a 64th would
    // need 128, so the cut leaves one byte unused rather than half a character.
    for (int i = 0; i < 63; ++i)
        shortNamed += e;
    std::string fileNamed;
    for (int i = 0; i < 113; ++i)
        fileNamed += e; // 226 bytes: the most of the name a 255-byte file name with "-999.mov" holds
    // Of the 1023 bytes a path may have, 20 go to the suffix and 5 are left for the name, which
    // makes this folder 998 bytes long.
    const std::string deep = folderOf(1023 - suffix - 5);
    // With five bytes left, "Camera One" becomes "Camer" in the path while the separate channel
    // name stays complete. Two decomposed characters need 3 + 3 bytes, so just one fits; keeping a
    // bare e as the fourth byte would be valid text but would lose its accent. With no byte left,
    // an empty name is accepted, since nothing was cut, but "Cam 1" is refused rather than
    // recorded under a bare stamp.
    const Case cases[] = {
        {"a long name: channel name cut to 127 bytes, file name to 255 with its suffix", "/srv/takes", longName,
         "/srv/takes/" + fileNamed + " " + kStamp, shortNamed},
        {"a deep folder: five bytes of the name remain", deep, "Camera One", deep + "Camer " + kStamp, "Camera One"},
        {"never half a character", deep, decomposed + decomposed, deep + decomposed + " " + kStamp,
         decomposed + decomposed},
        {"an unnamed channel still fits", folderOf(1023 - suffix), "", folderOf(1023 - suffix) + " " + kStamp, ""},
        {"the folder leaves no room for the name", folderOf(1023 - suffix), "Cam 1", std::nullopt, ""},
        {"the folder alone is too long", folderOf(1100), "Cam 1", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto config = RecorderEngine::channelConfig(Request{0, c.channel, PALOMIR_CODEC_PRORES_422, 0, 0},
                                                    c.folder, kStamp);
        // Whether a configuration exists is asserted first, so the lines below can read both
        // optionals. A refused case has no path or name to compare and ends here.
        ASSERT_EQ(config.has_value(), c.path.has_value()) << c.name;
        if (!config)
            continue;
        EXPECT_EQ(std::string(config->outputPathWithoutExtension), *c.path) << c.name;
        EXPECT_LE(c.path->size(), 1023u) << c.name;
        EXPECT_EQ(std::string(config->channelName), c.channelName) << c.name;
    }
}

// The engine on the capture-card simulator, writing into a folder of a temporary home.
class RecorderEngineSimTest : public ::testing::Test {
protected:
    // The simulator keeps its devices outside the fixture, so it is emptied before a test as well
    // as after it. The folder for takes has to exist before a recording is started into it.
    void SetUp() override
    {
        SimControl::reset();
        fs::create_directories(takes());
    }

    void TearDown() override
    {
        // The engine goes first, because it may still have simulated devices open when the
        // simulator is reset.
        engine_.reset();
        SimControl::reset();
    }

    fs::path takes() const { return home_.root() / "Takes"; }
    RecorderEngine& engine() { return *engine_; }

    // Plugs in `count` inputs of one card.
    void plugInputs(int count, bool captureGroup = true)
    {
        // A shared topological identifier with different sub-device indexes makes the inputs
        // appear as one card. The capture group flag decides whether a joint start can count as
        // hardware-synchronised.
        for (int i = 0; i < count; ++i)
            SimControl::addDevice({{"topologicalID", 1},
                                   {"subDeviceIndex", i},
                                   {"displayName", "Sim In " + std::to_string(i + 1)},
                                   {"captureGroup", captureGroup}});
    }

    static Request request(std::uint32_t device, std::string name)
    {
        return Request{device, std::move(name), PALOMIR_CODEC_PRORES_422_PROXY, 0, 0};
    }

    // Prepares and waits for the outcome on the main thread.
    void prepare(std::vector<Request> requests, const fs::path& folder)
    {
        bool done = false;
        engine().prepare(std::move(requests), folder, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }, kTakeWaitLimit));
    }

    // Runs an operation whose outcome lands on the main thread, and waits for it.
    static void await(const std::function<void(std::function<void()>)>& operation)
    {
        bool done = false;
        operation([&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }, kTakeWaitLimit));
    }
    void stopAll()
    {
        await([&](auto done) { engine().stopRecording(done); });
    }
    void stop(std::vector<RecorderEngine::ChannelID> ids)
    {
        await([&](auto done) { engine().stopChannels(ids, done); });
    }
    void release()
    {
        await([&](auto done) { engine().releaseDevices(done); });
    }

    // Refreshes until every recording channel has written `frames` frames.
    bool recordFrames(std::uint64_t frames)
    {
        return pumpUntil([&] {
            engine().refresh();
            return std::all_of(engine().channels().begin(), engine().channels().end(),
                               [&](const Snapshot& s) { return !s.recording || s.framesWritten >= frames; });
        }, kTakeWaitLimit);
    }

    std::vector<std::string> takeNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(takes()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no set order. Sorting lets tests address a file by position,
        // which works where the channel names sort in the order of the channels.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The home is declared before the engine, so it is created first and outlives the engine,
    // whose files lie inside it. The engine is built with the fixture, before SetUp runs and
    // before a test plugs in its inputs.
    palomir::test::TempHome home_;
    std::unique_ptr<RecorderEngine> engine_ = std::make_unique<RecorderEngine>();
};

TEST_F(RecorderEngineSimTest, TwoInputsStartOnOneFrameUnderOneStamp)
{
    plugInputs(2);
    prepare({request(0, "Cam 1/2"), request(1, "Cam 3")}, takes());
    EXPECT_EQ(engine().state(), PALOMIR_RECORDER_READY);
    EXPECT_EQ(engine().message(), RecorderEngine::kPrepared);
    ASSERT_EQ(engine().channels().size(), 2u);
    EXPECT_EQ(engine().channels()[1].formatDescription(), "1920×1080p25.00");

    engine().startRecording(takes(), kStamp);
    EXPECT_EQ(engine().message(), RecorderEngine::kRecording);
    EXPECT_EQ(engine().state(), PALOMIR_RECORDER_RECORDING);
    ASSERT_TRUE(recordFrames(10));
    // The summary can be empty at first, because the spread between first frames is reported once
    // it has been measured. The loop therefore refreshes until the sentence appears instead of
    // checking once.
    ASSERT_TRUE(pumpUntil([&] {
        engine().refresh();
        return engine().lastSyncSummary() == kFrameAccurate;
    }, kTakeWaitLimit)) << engine().lastSyncSummary().value_or("no sentence");
    // A shared gang identifier shows that both channels were started by one call as one group.
    EXPECT_EQ(engine().channels()[0].gangID, engine().channels()[1].gangID);
    EXPECT_TRUE(engine().channels()[0].filePath.starts_with((takes() / "Cam 1-2 ").string()));
    stopAll();
    EXPECT_EQ(engine().message(), RecorderEngine::kStopped);
    EXPECT_EQ(engine().state(), PALOMIR_RECORDER_READY);

    auto names = takeNames();
    ASSERT_EQ(names.size(), 2u);
    std::smatch first, second;
    // The first group takes the name, the second the stamp. The extension must follow the stamp
    // directly, so a file that was given a counter such as "-2" would not match.
    const std::regex stamped(R"(^(.*) (\d{4}-\d\d-\d\d \d\d-\d\d-\d\d)\.mov$)");
    ASSERT_TRUE(std::regex_match(names[0], first, stamped)) << names[0];
    ASSERT_TRUE(std::regex_match(names[1], second, stamped)) << names[1];
    EXPECT_EQ(first[1], "Cam 1-2");
    EXPECT_EQ(second[1], "Cam 3");
    EXPECT_EQ(first[2], kStamp) << "named by the start";
    EXPECT_EQ(second[2], kStamp);

    auto probe1 = Ffprobe::read(takes() / names[0]);
    auto probe2 = Ffprobe::read(takes() / names[1]);
    // The title inside the file keeps the slash that the file name had to give up.
    EXPECT_EQ(probe1["format"]["tags"].value("com.apple.quicktime.title", ""), "Cam 1/2");
    auto video1 = Ffprobe::stream(probe1, "video");
    auto video2 = Ffprobe::stream(probe2, "video");
    ASSERT_TRUE(video1.is_object() && video2.is_object());
    // The two fallbacks differ on purpose: if neither file reported a start time, equal fallbacks
    // would let the comparison pass. The durations below use 0 and 1 for the same reason, a full
    // second apart against a tolerance of about one frame.
    EXPECT_EQ(video1.value("start_time", "?"), video2.value("start_time", "!"));
    EXPECT_GE(std::stol(video1.value("nb_read_packets", "0")), 10);
    // Both end on the same frame, give or take the one the stop reached first; a busy machine may
    // drop a picture inside either take, which leaves its slot empty and moves neither end.
    const std::string rate = video1.value("r_frame_rate", "1/1");
    // The rate is a fraction in text, and reading it as a number stops at the slash. For "25/1"
    // this gives 1 / 25 = 0.04 seconds, so the files may differ by 0.0404: one frame and a little
    // for rounding.
    const double frame = std::stod(rate.substr(rate.find('/') + 1)) / std::stod(rate);
    EXPECT_NEAR(std::stod(video1.value("duration", "0")), std::stod(video2.value("duration", "1")), frame * 1.01);
}

// The main thread goes on while a take is stopped. Four inputs record; one stalls mid-take, so the
// stop waits its limit for that input's stop frame. A 10 ms heartbeat and the 0.25 s status poll run
// on the main thread meanwhile, and no beat is held up by more than 100 ms: the gap between beats
// less the time the thread waited for a CPU, which a loaded machine adds and the engine cannot (a
// thread blocked on a lock, a join or a disk is not waiting for a CPU, so a block is counted whole).
// Every file is whole afterwards, and the inputs still delivering end on the same frame.
TEST_F(RecorderEngineSimTest, StoppingATakeWithAStalledInputNeverHoldsUpTheMainThread)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kLongestBeatGap = std::chrono::milliseconds(100);
    plugInputs(4);
    prepare({request(0, "A"), request(1, "B"), request(2, "C"), request(3, "Stalled")}, takes());
    ASSERT_EQ(engine().state(), PALOMIR_RECORDER_READY) << engine().message();
    engine().startRecording(takes(), kStamp);
    ASSERT_TRUE(recordFrames(5));
    SimControl::set(3, {{"framesEndAt", 1}}); // its frames stop coming from here on
    // The last channel is left out of this wait, since its count no longer rises and the condition
    // would never be met. Fifteen frames put the others well past the point where the fourth went
    // quiet.
    ASSERT_TRUE(pumpUntil([&] {
        engine().refresh();
        return std::all_of(engine().channels().begin(), engine().channels().end() - 1,
                           [](const Snapshot& s) { return s.framesWritten >= 15; });
    }, kTakeWaitLimit));

    QTimer heartbeat, poll;
    Clock::time_point lastBeat = Clock::now();
    std::chrono::nanoseconds lastRunDelay = threadRunDelay();
    Clock::duration longestGap{}, longestWallGap{};
    // Two gaps are kept, the plain one and the one without time spent waiting for a CPU. Beats 130
    // ms apart, of which 60 ms were such a wait, count as 70 ms for the limit and as 130 ms for
    // the wall figure. Both baselines move forward together, or a wait would be subtracted twice.
    auto beat = [&] {
        const auto now = Clock::now();
        const auto runDelay = threadRunDelay();
        longestWallGap = std::max(longestWallGap, now - lastBeat);
        longestGap = std::max(longestGap, now - lastBeat - (runDelay - lastRunDelay));
        lastBeat = now;
        lastRunDelay = runDelay;
    };
    QObject::connect(&heartbeat, &QTimer::timeout, beat);
    QObject::connect(&poll, &QTimer::timeout, [&] { engine().refresh(); });
    heartbeat.start(10);
    poll.start(250);
    QEventLoop loop;
    bool stopped = false;
    const auto begun = Clock::now();
    // The baselines are set again right before the stop, so the time spent setting up timers is
    // not counted, while time spent inside the stop call itself is.
    lastBeat = begun;
    lastRunDelay = threadRunDelay();
    engine().stopRecording([&] {
        stopped = true;
        loop.quit();
    });
    // This ends the loop if the outcome never comes, and the assertion on the flag then reports
    // it. With the loop as context object, the timer has no effect once the loop is gone.
    QTimer::singleShot(kTakeWaitLimit, &loop, &QEventLoop::quit);
    loop.exec();
    // One last beat closes the interval since the latest timer tick. Without it, a block just
    // before the stop completed would go unmeasured.
    beat();
    const auto stopTook = Clock::now() - begun;
    heartbeat.stop();
    poll.stop();
    ASSERT_TRUE(stopped);
    const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count();
    const auto wallGapMs = std::chrono::duration_cast<std::chrono::milliseconds>(longestWallGap).count();
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(stopTook).count();
    RecordProperty("longest_main_thread_gap_ms", std::to_string(gapMs));
    RecordProperty("longest_wall_gap_ms", std::to_string(wallGapMs));
    RecordProperty("stop_ms", std::to_string(stopMs));
    std::printf("longest main-thread gap %lld ms (%lld ms with the waits for a CPU) during a stop of %lld ms\n",
                (long long)gapMs, (long long)wallGapMs, (long long)stopMs);
    EXPECT_LE(longestGap, kLongestBeatGap);
    EXPECT_EQ(engine().state(), PALOMIR_RECORDER_READY);
    EXPECT_EQ(engine().message(), RecorderEngine::kStopped);

    // Each file holds what its channel reports written. The inputs still delivering end on one
    // frame: their files hold the same frames, less any a writer starved of CPU had to drop (counted).
    std::uint64_t takeFrames = 0;
    for (const auto& channel : engine().channels()) {
        // Position stands for channel here: A, B, C and Stalled sort in the order of their channel
        // numbers, and one file per channel is expected in the folder.
        const fs::path file = takes() / takeNames()[std::size_t(channel.id)];
        const auto video = Ffprobe::stream(Ffprobe::read(file), "video");
        ASSERT_TRUE(video.is_object()) << file;
        EXPECT_TRUE(Ffprobe::decodes(file)) << file;
        EXPECT_EQ(std::stoull(video.value("nb_read_packets", "0")), channel.framesWritten) << file;
        if (channel.id == 3)
            continue; // the stalled input
        // Dropped frames are added back, so a file that lost pictures is still compared by how far
        // its take ran. Channel 0 comes first and sets the figure; the others may be one frame
        // above or below. The checks add 1 on either side instead of subtracting, because the
        // counts are unsigned.
        const std::uint64_t accounted = channel.framesWritten + channel.framesDropped;
        if (channel.id == 0)
            takeFrames = accounted;
        EXPECT_LE(accounted, takeFrames + 1) << file;
        EXPECT_GE(accounted + 1, takeFrames) << file;
        EXPECT_GE(channel.framesWritten, 15u) << file;
    }
}

// Calls made while a stop runs wait their turn: a start and a prepare made right behind a stop run
// after it, in the order they were made.
TEST_F(RecorderEngineSimTest, CallsBehindAStopWaitTheirTurn)
{
    plugInputs(2);
    prepare({request(0, "A"), request(1, "B")}, takes());
    engine().startRecording(takes(), kStamp);
    ASSERT_TRUE(recordFrames(5));
    std::vector<std::string> outcomes;
    // The event loop does not turn between these three calls, so the start and the prepare are
    // made while the stop is outstanding. The first callback must still read the stopped message,
    // which shows that the queued start had not yet run by then.
    engine().stopRecording([&] { outcomes.push_back(engine().message()); });
    engine().startRecording(takes(), kStamp); // a second take of both, once the first is finished
    engine().prepare({request(0, "C")}, takes(), [&] { outcomes.push_back(engine().message()); });
    ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 2; }, kTakeWaitLimit));
    EXPECT_EQ(outcomes, (std::vector<std::string>{std::string(RecorderEngine::kStopped),
                                                  std::string(RecorderEngine::kPrepared)}));
    ASSERT_EQ(engine().channels().size(), 1u);
    // The first takes of A and B, finished, and beside them the second takes the queued start
    // opened (the prepare that replaced the channels ended them, maybe before their first frame).
    auto names = takeNames();
    // Two takes of two channels make four files. The second takes share the stamp of the first and
    // so get "-2" before the extension, and C adds no file because it is prepared but not started.
    ASSERT_EQ(names.size(), 4u);
    for (const auto& name : names)
        if (!name.ends_with("-2.mov")) {
            EXPECT_TRUE(Ffprobe::decodes(takes() / name)) << name;
        }
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& n) { return n.ends_with("-2.mov"); }), 2);
}

TEST_F(RecorderEngineSimTest, CardsWithoutCaptureGroupsAreNotHardwareSynchronised)
{
    // Without capture groups the sentence depends on the hardware flag alone, so one written frame
    // is enough and no spread has to be measured.
    plugInputs(2, false);
    prepare({request(0, "Wide"), request(1, "Close")}, takes());
    engine().startRecording(takes(), kStamp);
    ASSERT_TRUE(recordFrames(1));
    EXPECT_EQ(engine().lastSyncSummary(), kNotHardwareSynchronised);
}

TEST_F(RecorderEngineSimTest, MessageFollowsEachOperation)
{
    plugInputs(2);
    int changes = 0;
    // The counter shows whether a step announced a change. It is set to zero before each step and
    // compared just with zero, since one operation may announce several.
    QObject::connect(&engine(), &RecorderEngine::changed, [&] { ++changes; });
    using Engine = RecorderEngine;
    struct Step {
        const char* name;
        std::function<void(Engine&)> action;
        std::string message;
        PalomirRecorderState state;
        std::optional<std::string> summary;
        bool changes;
    };
    const std::string absent = "The selected capture device is no longer present.";
    // The steps run on one engine and build on each other, so their order matters. One missing
    // input fails the whole prepare, and the next prepare recovers from that state. Starting or
    // stopping an empty set leaves message and state alone and announces nothing, yet the stop
    // still reports completion, or its wait would time out. "Start the rest" starts 1 channel
    // while 2 are then recording, which brings up the started-separately sentence; stopping one of
    // them clears it.
    const Step steps[] = {
        {"constructed", [](Engine&) {}, "No capture devices are open.", PALOMIR_RECORDER_IDLE, {}, false},
        {"empty prepare", [&](Engine&) { prepare({}, takes()); }, "Select at least one input before preparing.",
         PALOMIR_RECORDER_IDLE, {}, true},
        {"prepare of a missing input", [&](Engine&) { prepare({request(0, "A"), request(5, "Gone")}, takes()); },
         absent, PALOMIR_RECORDER_FAILED, {}, true},
        {"prepare", [&](Engine&) { prepare({request(0, "A"), request(1, "B")}, takes()); },
         "Every channel is locked and streaming. Previews are live.", PALOMIR_RECORDER_READY, {}, true},
        {"start nothing", [&](Engine& e) { e.startChannels({}, takes(), kStamp); },
         "Every channel is locked and streaming. Previews are live.", PALOMIR_RECORDER_READY, {}, false},
        {"stop nothing", [&](Engine&) { stop({}); },
         "Every channel is locked and streaming. Previews are live.", PALOMIR_RECORDER_READY, {}, false},
        {"start one", [&](Engine& e) { e.startChannels({0}, takes(), kStamp); }, "Recording 1 of 2 channels.",
         PALOMIR_RECORDER_RECORDING, {}, true},
        {"start the rest", [&](Engine& e) { e.startRecording(takes(), kStamp); }, "Recording.", PALOMIR_RECORDER_RECORDING,
         kStartedSeparately, true},
        {"start again", [&](Engine& e) { e.startRecording(takes(), kStamp); }, "Those channels are already recording.",
         PALOMIR_RECORDER_RECORDING, kStartedSeparately, true},
        {"stop one", [&](Engine&) { stop({1}); }, "Stopped 1; 1 still recording.",
         PALOMIR_RECORDER_RECORDING, {}, true},
        {"stop the last", [&](Engine&) { stop({0}); }, "Recording stopped. Previews are still live.",
         PALOMIR_RECORDER_READY, {}, true},
        {"release", [&](Engine&) { release(); }, "Capture devices released.", PALOMIR_RECORDER_IDLE, {},
         true},
    };
    for (const auto& step : steps) {
        changes = 0;
        step.action(engine());
        EXPECT_EQ(engine().message(), step.message) << step.name;
        EXPECT_EQ(engine().state(), step.state) << step.name;
        EXPECT_EQ(engine().lastSyncSummary(), step.summary) << step.name;
        EXPECT_EQ(changes > 0, step.changes) << step.name;
        // Waiting for a written frame makes sure the next step acts on channels that are really
        // recording. The refreshes inside may announce changes too, which is harmless because the
        // counter was already checked.
        if (step.state == PALOMIR_RECORDER_RECORDING) {
            ASSERT_TRUE(recordFrames(1)) << step.name;
        }
    }
    EXPECT_TRUE(engine().channels().empty());
}

TEST_F(RecorderEngineSimTest, StopOneOfThreeLeavesTwoRecording)
{
    plugInputs(3);
    prepare({request(0, "A"), request(1, "B"), request(2, "C")}, takes());
    engine().startRecording(takes(), kStamp);
    ASSERT_TRUE(recordFrames(1));
    stop({2});
    // The message counts channels of this stop and channels left, 3 - 1 = 2, and not the numbers
    // of the channels.
    EXPECT_EQ(engine().message(), "Stopped 1; 2 still recording.");
    stopAll();
}

TEST_F(RecorderEngineSimTest, DeepFolderShortensTheNameAndTooDeepOpensNothing)
{
    plugInputs(1);
    const std::size_t suffix = std::strlen(kStamp) + 1;
    // Leaves eight bytes of the name: "Camera O".
    const std::size_t folderBytes = 1023 - suffix - 8; // with its final "/"
    fs::path deep = takes();
    // A component adds 101 bytes with its slash, and at least 3 more must remain for the last one:
    // a slash, one letter and the closing slash. That makes the 104. The final component then
    // fills the rest, its two slashes accounted for by the 2 that is subtracted, and the assertion
    // below confirms the length.
    while (deep.string().size() + 104 <= folderBytes)
        deep /= std::string(100, 'd');
    deep /= std::string(folderBytes - deep.string().size() - 2, 'e');
    ASSERT_EQ(deep.string().size() + 1, folderBytes);
    ASSERT_TRUE(fs::create_directories(deep));

    // The prepare uses a short folder and the start a deep one, so the shortened name has to come
    // from the folder given to the start.
    prepare({request(0, "Camera One")}, takes());
    ASSERT_EQ(engine().state(), PALOMIR_RECORDER_READY) << engine().message();
    engine().startRecording(deep, kStamp);
    ASSERT_TRUE(recordFrames(1));
    stopAll();
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(deep))
        written.push_back(entry.path().filename().string());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(std::regex_match(written[0], std::regex(R"(^Camera O \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.mov$)")))
        << written[0];

    // A take started into a folder too deep for any name is not started.
    fs::path tooDeep = deep / std::string(20, 'x');
    ASSERT_TRUE(fs::create_directories(tooDeep));
    engine().startRecording(tooDeep, kStamp);
    EXPECT_EQ(engine().message(), RecorderEngine::kFolderTooDeep);
    EXPECT_EQ(engine().state(), PALOMIR_RECORDER_READY);
    EXPECT_TRUE(fs::is_empty(tooDeep));

    release();
    // The devices were released, so the counter of capture starts can be compared before and
    // after. An equal count and the idle state, rather than the failed one, show that the path is
    // judged before a device is opened.
    int startsBefore = SimControl::command({{"op", "captureStarts"}, {"index", 0}});
    prepare({request(0, "Camera One")}, tooDeep);
    EXPECT_EQ(engine().message(), RecorderEngine::kFolderTooDeep);
    EXPECT_EQ(engine().state(), PALOMIR_RECORDER_IDLE);
    EXPECT_EQ(SimControl::command({{"op", "captureStarts"}, {"index", 0}}), startsBefore) << "no device touched";
    EXPECT_TRUE(fs::is_empty(tooDeep));
}

TEST_F(RecorderEngineSimTest, DevicesAreListedWithCardNumbers)
{
    EXPECT_TRUE(RecorderEngine::scanDevices().empty());
    // Card 2 is plugged in first. The list must keep the order of plugging in, while the numbers
    // follow the card identifiers, so positions 0 and 1 carry number 2 and positions 2 and 3
    // number 1. The display names repeat across the cards, which is why numbers are given at all.
    for (int card : {2, 1})
        for (int input : {0, 1})
            SimControl::addDevice({{"topologicalID", card},
                                   {"subDeviceIndex", input},
                                   {"displayName", "DeckLink Duo (" + std::to_string(input + 1) + ")"},
                                   {"modelName", "DeckLink Duo 2"},
                                   {"captureGroup", card == 1}});
    auto devices = RecorderEngine::scanDevices();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0], (Device{0, "DeckLink Duo (1)", "DeckLink Duo 2", true, false, 2, 2}));
    EXPECT_EQ(devices[3], (Device{3, "DeckLink Duo (2)", "DeckLink Duo 2", true, true, 1, 1}));
    EXPECT_EQ(devices[1].cardNumber, 2);
    EXPECT_EQ(devices[2].cardNumber, 1);
}

TEST_F(RecorderEngineSimTest, PreviewsAndFrameCountsBeyondTheChannels)
{
    plugInputs(1);
    EXPECT_FALSE(engine().previewFrame(0));
    EXPECT_EQ(engine().framesReceived(0), 0u);
    prepare({request(0, "A")}, takes());
    // Frames and previews arrive after the prepare without a refresh, so the wait asks for both
    // directly.
    ASSERT_TRUE(pumpUntil([&] { return engine().framesReceived(0) > 0 && engine().previewFrame(0); }));
    auto frame = engine().previewFrame(0);
    EXPECT_EQ(palomirpb_width(frame.get()), 1920u);
    EXPECT_FALSE(engine().previewFrame(1));
    EXPECT_FALSE(engine().previewFrame(-1));
    EXPECT_EQ(engine().framesReceived(1), 0u);
    // One shifted by 32 bits has zero in its lower half. If the index were narrowed to 32 bits
    // before the range check, this call would return the count of channel 0, which is above zero
    // by now.
    EXPECT_EQ(engine().framesReceived(std::int64_t(1) << 32), 0u);
}

} // namespace
