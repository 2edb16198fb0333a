// ISO recording control on the state built headless, with real peers: the capture-card simulator
// (inputs of 1080p25 with sound and timecode), a synthetic USB device, the GStreamer RTSP camera,
// a stand-in NDI sender, and ffprobe on every file written.
#include "CaptureCardStateTest.h"
#include "Core/AppPreflightState.h"
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "PalomirMediaCore.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/PacedNDISender.h"
#include "TestSupport/MediaCore/SimControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::SimControl;
using Kind = VideoSource::Kind;
namespace fs = std::filesystem;

// An address as a file name shows it: each colon and slash a hyphen.
std::string hyphenated(std::string address)
{
    std::replace(address.begin(), address.end(), ':', '-');
    std::replace(address.begin(), address.end(), '/', '-');
    return address;
}

// Shared helpers for plugging in inputs, assigning sources and finding the files written. They
// work with either clock, because the one step that depends on it, letting the automatic prepare
// come due, is a virtual method.
class IsoRecordingControlTest : public test::CaptureCardStateTest {
protected:
    // With the Qt clock the control's timers fire while a test runs the event loop; the derived
    // fixture passes the manual clock instead.
    explicit IsoRecordingControlTest(test::TestAppEnvironment::Clock clock = test::TestAppEnvironment::Clock::qt)
        : CaptureCardStateTest(clock)
    {
    }

    IsoRecordingControl& iso() { return state().isoRecording(); }
    CaptureRecordingFacet& capture() { return state().capture(); }
    fs::path takes() { return capture().destination.get(); }

    // Keeps the event loop turning for the whole span, where a plain sleep would hold up queued
    // notices. The limit is one second longer than the span, so the elapsed time ends the wait and
    // not the limit.
    void runFor(std::chrono::milliseconds span)
    {
        const auto until = std::chrono::steady_clock::now() + span;
        settle([&] { return std::chrono::steady_clock::now() >= until; }, span + 1s);
    }

    // Inputs of one card, "Sim In 1" …; `refusing` lists inputs that accept no input.
    // Inputs of one card, in 1080p25 unless a display mode is named.
    static void plugInputs(int count, std::set<int> refusing = {}, const std::string& mode = {})
    {
        // Indices count from 0 and names from 1, so the source deckLink(0) is "Sim In 1". All the
        // inputs share one topological ID, which makes them inputs of one card.
        for (int i = 0; i < count; ++i) {
            nlohmann::json device{{"topologicalID", 1},
                                  {"subDeviceIndex", i},
                                  {"displayName", "Sim In " + std::to_string(i + 1)},
                                  {"hasInput", !refusing.count(i)}};
            // Without a name the key is left out altogether, so the simulator's own mode stands.
            if (!mode.empty())
                device["mode"] = mode;
            SimControl::addDevice(device);
        }
    }

    // The id given here is the one a test passes to VideoSource::camera to assign this device.
    void connectUSB(const std::string& id, const std::string& name)
    {
        SyntheticCaptureBackend::VideoDevice device;
        device.info = {id, name, "Acme", "UVC 1", false};
        env_.capture().connect(device);
    }

    // Goes through the control, which also schedules the automatic prepare or release. Tests that
    // need a map the control would alter set the published field directly.
    void assign(std::map<int, VideoSource> sources)
    {
        state().channelSourcesControl().setChannelSources(std::move(sources));
    }

    // Assigns the sources and waits for the group to be prepared by itself.
    void assignAndPrepare(std::map<int, VideoSource> sources, std::size_t deckLinkDevices)
    {
        // A codec every writer records as asked (the network writer takes the Proxy profile as H.264).
        capture().codec.set(RecordingCodec::proRes422LT);
        // The devices must be listed before they are assigned, since a device that is not listed
        // gets no open request. A fatal failure in here ends only this helper, which is why
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        state().deckLinkWatch().rescan();
        ASSERT_TRUE(settle([&] { return capture().devices.get().size() == deckLinkDevices; }));
        assign(std::move(sources));
        letAutoPrepareRun();
        ASSERT_TRUE(settle([&] { return capture().recorderState.get() == PALOMIR_RECORDER_READY; }))
            << capture().recorderMessage.get();
    }

    std::vector<fs::path> files()
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(takes()))
            if (entry.path().extension() == ".mov")
                found.push_back(entry.path());
        // A directory is read in no particular order, so the paths are sorted to give tests a
        // stable one.
        std::sort(found.begin(), found.end());
        return found;
    }

    // The one file whose name begins with `start`, followed by a take stamp.
    fs::path fileStarting(const std::string& start)
    {
        std::vector<fs::path> matches;
        for (const auto& file : files()) {
            const std::string name = file.filename().string();
            // The prefix test comes first, so the substring is taken only from names long enough
            // for it. What follows the prefix must be a take stamp and nothing else: "Channel 2
            // Solo" does not match a file of "Channel 2 Solo (NDI)".
            if (name.rfind(start + " ", 0) == 0 &&
                std::regex_match(name.substr(start.size() + 1), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.mov)")))
                matches.push_back(file);
        }
        // A function that returns a value cannot use ASSERT, so a wrong count is recorded here and
        // the test runs on. With no match the caller gets an empty path.
        EXPECT_EQ(matches.size(), 1u) << start;
        return matches.empty() ? fs::path() : matches.front();
    }

    // The Qt clock's timer fires by itself while the test waits.
    virtual void letAutoPrepareRun() {}

    // Waits for every file the hubs and the recorder were told to finish.
    void waitForFiles()
    {
        // Each network writer is waited for in turn, up to 10 s apiece, and only then is the event
        // loop run until the take itself is over.
        for (const auto& [channel, entry] : state().networkInputs().channels())
            ASSERT_TRUE(entry->writer().waitUntilFinished(10s)) << channel;
        // The take ends once the recorder's stop has completed too.
        ASSERT_TRUE(settle([&] { return !iso().isRecording() && !capture().recordingStartedAtHostSeconds.get(); }));
    }
};

// Timers run on a clock the test moves by hand, while the engines still work in real time. Tests
// therefore advance the clock to make work fall due and pump to let its effects arrive.
class IsoRecordingVirtualTimeTest : public IsoRecordingControlTest {
protected:
    IsoRecordingVirtualTimeTest() : IsoRecordingControlTest(test::TestAppEnvironment::Clock::manual) {}

    void advance(std::chrono::milliseconds span) { env_.manualScheduler().advance(span); }
    void letAutoPrepareRun() override { advance(IsoRecordingControl::kAutoPrepareDelay); }
    // Advancing by nothing runs the work that is already due and leaves the virtual time where it
    // is.
    void runDueWork() override { advance(0ms); }
    // Real time passes here but virtual time does not, so a pump cannot bring a later deadline
    // closer.
    void pump(std::chrono::milliseconds span = 50ms) { runFor(span); }
};

TEST(IsoRecordingNameTest, PathAndWildcardCharactersBecomeOneHyphenEach)
{
    // Channel index 3 is shown as 4. The ten special characters each turn into a hyphen, while the
    // space before the last letter stays.
    EXPECT_EQ(IsoRecordingControl::unlockedChannelName(3, "a/b:c\\d?e%f*g|h\"i<j>k l"), "Channel 4 a-b-c-d-e-f-g-h-i-j-k l");
    EXPECT_EQ(IsoRecordingControl::unlockedChannelName(0, "rtsp://cam"), "Channel 1 rtsp---cam");
}

// The recorder's channels are numbered by walking the application's channels in order, and both
// the missing and the repeated device have to fit into that numbering.
TEST_F(IsoRecordingVirtualTimeTest, TheDeckLinkChannelListAndAChannelLeftOutOfIt)
{
    plugInputs(2);
    capture().channelCount.set(3);
    // Applying would drop the duplicate; the published map is what the list is built from.
    capture().channelSources.set({{0, VideoSource::deckLink(1)}, {1, VideoSource::deckLink(0)}, {2, VideoSource::deckLink(1)}});
    // Channel 0 uses device 1 and is recorder channel 0; channel 1 uses device 0 and is recorder
    // channel 1. The numbers follow the channels, not the device indices. Channel 2 repeats device
    // 1 and gets none.
    for (const auto& [channel, expected] : std::vector<std::pair<int, std::optional<std::int64_t>>> {
             {0, 0}, {1, 1}, {2, std::nullopt}}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(iso().recorderChannel(channel), expected);
    }
    // A channel without a recorder channel must answer idle and zero, not pass on the figures of
    // the channel that holds the same device.
    EXPECT_FALSE(iso().channelIsRecording(2));
    EXPECT_EQ(iso().channelFramesWritten(2), 0u);
    // The assignments are still published, but no channel lies within a count of 0, so none is
    // listed.
    capture().channelCount.set(0);
    EXPECT_EQ(iso().recorderChannel(0), std::nullopt);
    EXPECT_TRUE(iso().unlockedChannels().empty());
}

// Each change of selection restarts the 0.4 s wait, so opening hardware happens once, for the
// selection that is left when the changes stop.
TEST_F(IsoRecordingVirtualTimeTest, ABurstOfSelectionChangesPreparesOnceForTheLastOne)
{
    plugInputs(2);
    capture().codec.set(RecordingCodec::proRes422Proxy);
    state().deckLinkWatch().rescan();
    ASSERT_TRUE(settle([&] { return capture().devices.get().size() == 2; }));
    int prepares = 0;
    // A prepare shows as a change notice carrying the opening message. The comparison adds 1 for
    // such a notice and 0 for others.
    QObject::connect(&state().recorder(), &RecorderEngine::changed, [&] {
        prepares += state().recorder().message() == RecorderEngine::kOpening;
    });
    auto openedCount = [&] { return state().recorder().channels().size(); };

    assign({{0, VideoSource::deckLink(0)}});
    advance(100ms);
    assign({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}});
    advance(100ms);
    assign({{0, VideoSource::deckLink(0)}});
    // The selection itself is published at once; only the opening of the devices waits.
    EXPECT_EQ(capture().selectedDeviceIndices.get(), (std::set<std::uint32_t> {0}));
    // The changes came at 0, 100 and 200 ms, so the prepare is due at 600 ms. This step reaches
    // 599 ms, where nothing may have happened, and the next millisecond makes it due.
    advance(399ms);
    pump();
    EXPECT_EQ(prepares, 0) << "0.4 s after the last change, not before";
    advance(1ms);
    ASSERT_TRUE(settle([&] { return capture().recorderState.get() == PALOMIR_RECORDER_READY; }));
    // Leaves ample time for a prepare left over from the first two changes to show itself as a
    // second one.
    advance(2s);
    pump();
    EXPECT_EQ(prepares, 1);
    EXPECT_EQ(openedCount(), 1u) << "the requests of the selection in force";

    // No DeckLink device any more: the group is released 0.4 s later.
    assign({});
    // The release waits as long as a prepare does: one millisecond short of it the channel is
    // still open.
    advance(399ms);
    pump();
    EXPECT_EQ(openedCount(), 1u);
    advance(1ms);
    ASSERT_TRUE(settle([&] { return capture().recorderMessage.get() == RecorderEngine::kReleased; }));
    EXPECT_EQ(openedCount(), 0u);
    EXPECT_EQ(prepares, 1);
}

// Covers both reasons for not opening a group: a take already running, here on a USB camera alone,
// and a selected device that the watch does not list.
TEST_F(IsoRecordingVirtualTimeTest, NothingIsPreparedDuringATakeNorForAnAbsentDevice)
{
    plugInputs(1);
    connectUSB("usb-1:Video", "Desk Cam");
    state().deckLinkWatch().rescan();
    ASSERT_TRUE(settle([&] { return capture().devices.get().size() == 1; }));
    assign({{4, VideoSource::camera("usb-1:Video")}});
    ASSERT_TRUE(settle([&] { return state().cameraInputs().isRunning("usb-1:Video"); }));
    // The watch has to be idle before the take begins, or a scan already running would look like
    // the suspended rescan being accepted.
    ASSERT_TRUE(settle([&] { return !state().deckLinkWatch().isBusy(); }));
    iso().startUnlockedChannels({4});
    ASSERT_TRUE(iso().isRecording());
    EXPECT_TRUE(env_.recordingActivity().held);
    state().deckLinkWatch().rescan();
    EXPECT_FALSE(state().deckLinkWatch().isBusy()) << "scanning is suspended during a take";

    // The camera stays in the map beside the new input, so the change touches only the DeckLink
    // selection and leaves the running take its source.
    assign({{0, VideoSource::deckLink(0)}, {4, VideoSource::camera("usb-1:Video")}});
    // Five times the automatic prepare's delay, so a prepare that was merely late would show.
    advance(2s);
    pump();
    EXPECT_EQ(state().recorder().state(), PALOMIR_RECORDER_IDLE) << "a take runs: nothing is prepared";

    // The take lasts while the camera's file is finished; its end scans at once.
    std::optional<bool> scanningAtEnd;
    // The watch is looked at inside the notice itself, because a scan could be finished by the
    // time the test next looks. The optional stays empty if the notice never comes, which the
    // comparison with true also catches.
    env_.recordingActivity().onEnd = [&] { scanningAtEnd = state().deckLinkWatch().isBusy(); };
    iso().stopUnlockedChannels({4});
    // The control stops counting as recording straight away, while the recording activity stays
    // held until the file is done.
    EXPECT_FALSE(iso().isRecording());
    ASSERT_TRUE(settle([&] { return !env_.recordingActivity().held; }));
    EXPECT_FALSE(iso().isFinishing());
    EXPECT_EQ(scanningAtEnd, true) << "the take's end scans at once";
    ASSERT_TRUE(settle([&] { return !state().deckLinkWatch().isBusy(); }));
    // A device that is not listed gets no request: nothing is pinned and the engine says why.
    assign({{0, VideoSource::deckLink(7)}});
    // Called directly, so the answer for the absent device does not depend on the automatic delay.
    iso().prepare();
    pump();
    EXPECT_EQ(capture().recorderMessage.get(), RecorderEngine::kSelectInput);
    EXPECT_TRUE(state().recorder().channels().empty());
    // Idle first, so that being busy after the next rescan can only come from that rescan.
    ASSERT_TRUE(settle([&] { return !state().deckLinkWatch().isBusy(); }));
    state().deckLinkWatch().rescan();
    EXPECT_TRUE(state().deckLinkWatch().isBusy()) << "not pinned";
}

// Three things in one prepared state: the rhythm of the status timer, the scheduler's hooks acting
// on application channel numbers, and those hooks after the state has gone.
TEST_F(IsoRecordingVirtualTimeTest, TheStatusTimerPullsFourTimesASecondAndTheScheduleDrivesTheRightChannels)
{
    plugInputs(2);
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}}, 2));
    int pulls = 0;
    QObject::connect(&state().channelTelemetry(), &ChannelTelemetry::changed, [&] { ++pulls; });
    // In step with the timer first.
    for (int ms = 0; ms < 250 && pulls == 0; ++ms)
        advance(1ms);
    ASSERT_EQ(pulls, 1);
    pulls = 0;
    // Each round stops at 249 ms, where the count must not have moved, and then adds the last
    // millisecond. This pins the period from both sides.
    for (int tick = 1; tick <= 4; ++tick) {
        advance(249ms);
        EXPECT_EQ(pulls, tick - 1);
        advance(1ms);
        EXPECT_EQ(pulls, tick);
    }

    RecordingScheduler& scheduler = state().recordingScheduler();
    // The hook takes the application's channel: 1 is the second channel, and its file is looked
    // for below as "Channel 2 Sim In 2".
    scheduler.startChannels({1});
    ASSERT_TRUE(settle([&] { return scheduler.recordingChannels() == std::set<RecordingScheduler::ChannelID> {1}; }));
    EXPECT_TRUE(iso().channelIsRecording(1));
    EXPECT_FALSE(iso().channelIsRecording(0));
    EXPECT_TRUE(env_.recordingActivity().held);
    scheduler.stopChannels({1});
    // The stop is finished later, so the test waits for the take's start time to be cleared before
    // it expects the recording activity to be let go.
    ASSERT_TRUE(settle([&] { return !capture().recordingStartedAtHostSeconds.get(); }));
    EXPECT_TRUE(scheduler.recordingChannels().empty());
    EXPECT_FALSE(env_.recordingActivity().held);
    EXPECT_NE(fileStarting("Channel 2 Sim In 2"), fs::path());

    // Hooks that outlive the state answer empty and do nothing.
    const auto recording = scheduler.recordingChannels;
    const auto start = scheduler.startChannels;
    const auto stop = scheduler.stopChannels;
    env_.releaseState();
    EXPECT_TRUE(recording().empty());
    start({0});
    stop({0});
}

// The main-thread clock: the engines' takes run in real time.
TEST_F(IsoRecordingControlTest, RecordAllStartsEveryKindTogetherAndStopAllEndsTheTake)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    // The slash and the colon in the name have to reach the file name as hyphens: "Cam A-B- wide".
    test::PacedNDISender sender("Cam A/B: wide", 640, 360);
    // The card's inputs in standard definition, as every other channel here is smaller than 1080p:
    // a take of five kinds at once is what this proves. Under a sanitizer each 1080p frame's copy
    // into the channel's buffer, last read by the encoder's thread, costs a tenth of a second, so
    // the card's frame threads fell behind and skipped frames as a late host makes a card do.
    plugInputs(2, {}, "pal ");
    connectUSB("usb-1:Video", "Desk Cam");
    const std::string rtsp = camera.openURL("/h264aac");
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)},
                                              {1, VideoSource::deckLink(1)},
                                              {2, VideoSource::camera("usb-1:Video")},
                                              {3, VideoSource::rtsp(rtsp)},
                                              {4, VideoSource::ndi("Cam A/B: wide")}},
                                             2));
    // Preparing covers only the DeckLink group. The USB, RTSP and NDI channels must be running on
    // their own before the take, or they would have no pictures to record.
    ASSERT_TRUE(settle([&] {
        return state().cameraInputs().isRunning("usb-1:Video") && state().networkInputs().isRunning(3) &&
               state().networkInputs().isRunning(4);
    }));

    iso().startRecording();
    EXPECT_TRUE(iso().isRecording());
    EXPECT_TRUE(env_.recordingActivity().held);
    EXPECT_TRUE(capture().recordingStartedAtHostSeconds.get());
    // Kept to show later that neither the running channels nor the rescan move the start of the
    // take.
    const double started = *capture().recordingStartedAtHostSeconds.get();
    EXPECT_EQ(iso().recordAllTitle(), "Stop All Recording");
    // The group starts its files on a frame it chooses: the take's 3 s count from every first frame.
    ASSERT_TRUE(settle([&] {
        // A single channel still at zero keeps the wait going, so the 3 s below are time in which
        // all five are writing.
        for (int channel = 0; channel <= 4; ++channel)
            if (iso().channelFramesWritten(channel) == 0)
                return false;
        return true;
    }));
    runFor(3s);
    for (int channel = 0; channel <= 4; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(iso().channelIsRecording(channel));
        EXPECT_GT(iso().channelFramesWritten(channel), 0u);
        // The preflight state must give the same answer as the control for DeckLink and unlocked
        // channels alike.
        EXPECT_TRUE(state().preflightState().channelIsRecording(channel));
    }
    // Suspended: a rescan starts no scan while the take runs.
    state().deckLinkWatch().rescan();
    EXPECT_FALSE(state().deckLinkWatch().isBusy());
    EXPECT_EQ(capture().recordingStartedAtHostSeconds.get(), started) << "the take keeps its first start";

    bool stopped = false;
    iso().stopRecording([&] { stopped = true; });
    // The recorder's files are finished off the main thread: the call returns before the take ends.
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(capture().recordingStartedAtHostSeconds.get());
    ASSERT_TRUE(settle([&] { return stopped && !iso().isFinishing(); }));
    // Once the take has ended every channel's count is final: what its file holds.
    std::uint64_t counted[5];
    // Indexed by application channel, in the same order as the table of expected files further
    // down.
    for (int channel = 0; channel <= 4; ++channel)
        counted[channel] = iso().channelFramesWritten(channel);
    ASSERT_NO_FATAL_FAILURE(waitForFiles());
    EXPECT_FALSE(iso().isRecording());
    EXPECT_FALSE(env_.recordingActivity().held);
    // Five channels make one take: the activity is begun once and ended once, not once for each
    // channel.
    EXPECT_EQ(env_.recordingActivity().begun, 1);
    EXPECT_EQ(env_.recordingActivity().ended, 1);
    EXPECT_FALSE(capture().recordingStartedAtHostSeconds.get());
    EXPECT_EQ(capture().recorderMessage.get(), RecorderEngine::kStopped);
    EXPECT_EQ(iso().recordAllTitle(), "Record All");

    struct Expected {
        std::string start;
        std::string codec;
    };
    // The rows must stay in channel order, as the position of a row is used as its channel number.
    // A USB file is named after the device alone, the others begin with their channel.
    const Expected expected[] = {
        {"Channel 1 Sim In 1", "prores"},
        {"Channel 2 Sim In 2", "prores"},
        {"Desk Cam", "h264"}, // USB devices record H.264 whatever the take's codec
        {"Channel 4 " + hyphenated(rtsp) + " (RTSP)", "h264"}, // stored as the camera sent it
        {"Channel 5 Cam A-B- wide (NDI)", "prores"},
    };
    std::vector<nlohmann::json> videos;
    for (const auto& [start, codec] : expected) {
        SCOPED_TRACE(start);
        // One video is added at the end of each completed row, so the size so far is the index of
        // this row and of its channel.
        const std::size_t channel = videos.size();
        const fs::path file = fileStarting(start);
        ASSERT_FALSE(file.empty());
        const auto report = test::Ffprobe::read(file);
        const auto video = test::Ffprobe::stream(report, "video");
        ASSERT_FALSE(video.is_null());
        EXPECT_EQ(video["codec_name"], codec) << video.dump();
        // ffprobe reports the packet count as text. It must equal the count the control gave once
        // the take had ended, so no frame was counted that the file lacks, or the other way round.
        EXPECT_EQ(video["nb_read_packets"], std::to_string(counted[channel]));
        const double seconds = std::stod(report["format"]["duration"].get<std::string>());
        // About 3 s were recorded; the wide limits leave room for channels that start earlier or
        // finish later than the rest.
        EXPECT_GT(seconds, 2.0);
        EXPECT_LT(seconds, 6.0);
        videos.push_back(video);
    }
    // The two DeckLink channels started on one frame.
    EXPECT_EQ(videos[0]["nb_read_packets"], videos[1]["nb_read_packets"]);
    // Equal packet counts alone would also fit two files of the same length begun at different
    // moments, so the times of the first packets are compared as well.
    const auto first0 = test::Ffprobe::packets(fileStarting("Channel 1 Sim In 1"), "video")[0]["pts_time"];
    const auto first1 = test::Ffprobe::packets(fileStarting("Channel 2 Sim In 2"), "video")[0]["pts_time"];
    EXPECT_EQ(first0, first1);
}

// With no DeckLink input assigned, record all must start the USB and NDI channels without
// involving the recorder.
TEST_F(IsoRecordingControlTest, RecordAllWithOnlyUnlockedChannelsLeavesTheRecorderAlone)
{
    test::PacedNDISender sender("Solo", 320, 180);
    connectUSB("usb-1:Video", "Desk Cam");
    assign({{0, VideoSource::camera("usb-1:Video")}, {1, VideoSource::ndi("Solo")}});
    ASSERT_TRUE(settle([&] {
        return state().cameraInputs().isRunning("usb-1:Video") && state().networkInputs().isRunning(1);
    }));
    EXPECT_TRUE(iso().recordAllEnabled());

    // One command does both jobs: this call starts the take, and the same call further down stops
    // it.
    iso().recordAllOrStop();
    EXPECT_TRUE(iso().isRecording());
    EXPECT_EQ(state().recorder().state(), PALOMIR_RECORDER_IDLE);
    // The untouched message is the stronger check: the idle state alone would also fit a start
    // that was asked for and refused.
    EXPECT_EQ(state().recorder().message(), RecorderEngine::kNothingOpen) << "the recorder was not asked to start";
    // Waits for more than ten frames in each file, so the decoding check at the end has something
    // to work on.
    ASSERT_TRUE(settle([&] { return iso().channelFramesWritten(0) > 10 && iso().channelFramesWritten(1) > 10; }));
    iso().recordAllOrStop();
    ASSERT_NO_FATAL_FAILURE(waitForFiles());
    EXPECT_FALSE(env_.recordingActivity().held);
    for (const auto& start : {std::string("Desk Cam"), std::string("Channel 2 Solo (NDI)")})
        EXPECT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(fileStarting(start))) << start;
}

// Channels started one at a time, one of them listed twice, must each give one properly named file
// and still be reached by stop all.
TEST_F(IsoRecordingControlTest, SingleStartsNameTheirFilesAndStopAllFinishesThem)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    test::PacedNDISender sender("Cam A/B: wide", 320, 180);
    // An address no camera has, with a sign-in in it: the file name must not carry the password.
    std::string rtsp = camera.openURL("/h264aac");
    rtsp.insert(std::string("rtsp://").size(), "user:pass@");
    assign({{1, VideoSource::rtsp(rtsp)}, {3, VideoSource::ndi("Cam A/B: wide")}});
    ASSERT_TRUE(settle([&] { return state().networkInputs().isRunning(1) && state().networkInputs().isRunning(3); }));

    iso().startUnlockedChannels({3});
    iso().startUnlockedChannels({1, 1});
    EXPECT_TRUE(iso().isRecording()) << "channels started one by one count";
    // The hub's own flag does not cover channels started singly, so the control cannot rely on it
    // alone to know that a take is running.
    EXPECT_FALSE(state().networkInputs().isRecording());
    ASSERT_TRUE(settle([&] { return iso().channelFramesWritten(1) > 10 && iso().channelFramesWritten(3) > 10; }));
    // Stop all reaches channels started one by one too.
    bool stopped = false;
    iso().stopRecording([&] { stopped = true; });
    ASSERT_TRUE(settle([&] { return stopped; }));
    ASSERT_NO_FATAL_FAILURE(waitForFiles());
    EXPECT_FALSE(env_.recordingActivity().held);

    const auto all = files();
    ASSERT_EQ(all.size(), 2u) << "[1, 1] writes one file";
    const fs::path ndi = fileStarting("Channel 4 Cam A-B- wide (NDI)");
    EXPECT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(ndi));
    for (const auto& file : all) {
        EXPECT_EQ(file.filename().string().find("pass"), std::string::npos) << file;
        EXPECT_EQ(file.filename().string().find("user"), std::string::npos) << file;
    }
    // Exactly two files were found, so the one that is not the NDI file is the camera's.
    const fs::path stored = all[0] == ndi ? all[1] : all[0];
    EXPECT_EQ(stored.filename().string().rfind("Channel 2 rtsp---127.0.0.1-", 0), 0u) << stored;
    // The name built from the address without the sign-in must find this same file, so only the
    // sign-in was dropped from it.
    EXPECT_EQ(fileStarting("Channel 2 " + hyphenated(camera.openURL("/h264aac")) + " (RTSP)"), stored);
    EXPECT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(stored)) << "finished by stop all";
}

// The command for the selection looks at all selected channels: while one is idle it starts the
// idle ones, and once all are recording it stops them.
TEST_F(IsoRecordingControlTest, RecordingTheSelectionStartsWhatIsIdleThenStopsAll)
{
    plugInputs(1);
    connectUSB("usb-1:Video", "Desk Cam");
    ASSERT_NO_FATAL_FAILURE(
        assignAndPrepare({{0, VideoSource::deckLink(0)}, {4, VideoSource::camera("usb-1:Video")}}, 1));
    ASSERT_TRUE(settle([&] { return state().cameraInputs().isRunning("usb-1:Video"); }));
    // Started alone beforehand, so the selection below is mixed: channel 0 is recording and
    // channel 4 is idle.
    iso().toggleRecordingChannel(0);
    ASSERT_TRUE(settle([&] { return iso().channelIsRecording(0); }));
    iso().toggleRecordingSelection(0);
    iso().toggleRecordingSelection(4);
    iso().toggleRecordingSelection(6); // no source: not selectable
    EXPECT_EQ(capture().selectedChannelIDs.get(), (std::set<int> {0, 4}));

    // A restart would open a new file, so an unchanged path shows that channel 0 simply went on
    // recording.
    const auto fileBefore = capture().channels.get().at(0).filePath;
    iso().toggleSelectedRecording();
    EXPECT_TRUE(iso().channelIsRecording(4));
    EXPECT_TRUE(iso().channelIsRecording(0));
    EXPECT_EQ(capture().channels.get().at(0).filePath, fileBefore) << "channel 0 kept its file";
    // Channel 4 joined the take already running instead of beginning a second one.
    EXPECT_EQ(env_.recordingActivity().begun, 1);

    ASSERT_TRUE(settle([&] { return iso().channelFramesWritten(4) > 10; }));
    iso().toggleSelectedRecording();
    ASSERT_TRUE(settle([&] { return !capture().recordingStartedAtHostSeconds.get(); }));
    EXPECT_FALSE(iso().channelIsRecording(0));
    EXPECT_FALSE(iso().channelIsRecording(4));
    EXPECT_FALSE(env_.recordingActivity().held);
    EXPECT_EQ(capture().selectedChannelIDs.get(), (std::set<int> {0, 4})) << "the selection survives a stop";
}

// The middle input accepts no input, so the group holds two channels: the third channel is the
// group's second, not its third.
TEST_F(IsoRecordingControlTest, AChannelAfterAMissingInputAddressesItsOwnRecorderChannel)
{
    // Input 1 is listed as a device but reports that it has no input, so three devices appear and
    // only two can be opened.
    plugInputs(3, {1});
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare(
        {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}, {2, VideoSource::deckLink(2)}}, 3));
    ASSERT_EQ(capture().channels.get().size(), 2u);
    // Application channels 0, 1 and 2 map to recorder channel 0, none and 1. Using the channel
    // number directly would address a third recorder channel that the group does not have.
    EXPECT_EQ(iso().recorderChannel(1), std::nullopt);
    EXPECT_EQ(iso().recorderChannel(2), 1);
    ASSERT_TRUE(settle([&] { return bool(state().channelStatus().frame(2)); }));
    EXPECT_FALSE(state().channelStatus().frame(1));

    iso().toggleRecordingChannel(2);
    ASSERT_TRUE(settle([&] { return iso().channelIsRecording(2); }));
    // Channel 0 is the other member of the group, so it would be the one recording if the mapping
    // slipped by one.
    EXPECT_FALSE(iso().channelIsRecording(0));
    ASSERT_TRUE(settle([&] { return iso().channelFramesWritten(2) > 10; }));
    iso().toggleRecordingChannel(2);
    ASSERT_NO_FATAL_FAILURE(waitForFiles());
    // The file carries the application's channel number and the input's own name, not the
    // recorder's index 1.
    EXPECT_TRUE(test::Ffprobe::decodes(fileStarting("Channel 3 Sim In 3")));
    EXPECT_EQ(files().size(), 1u);
}

// Frame counters change with nearly every refresh. They go to the telemetry each time, while the
// published channel list is replaced only when a status differs, which spares whoever watches it.
TEST_F(IsoRecordingControlTest, ThePullRepublishesChannelsOnlyForStatusAndReleaseClearsTheSelection)
{
    plugInputs(2);
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}}, 2));
    iso().startRecording();
    ASSERT_TRUE(settle([&] { return iso().channelFramesWritten(0) > 0; }));
    // Pulled by hand so that the list kept as the starting point is up to date before the
    // comparison begins.
    iso().pullRecorderState();
    const auto published = capture().channels.get();
    ASSERT_EQ(published.size(), 2u);
    int pulls = 0;
    QObject::connect(&state().channelTelemetry(), &ChannelTelemetry::changed, [&] { ++pulls; });
    const auto until = std::chrono::steady_clock::now() + 2s;
    int ownPulls = 0;
    int republished = 0;
    int countersMovedAlone = 0;
    auto last = published;
    while (std::chrono::steady_clock::now() < until) {
        iso().pullRecorderState();
        ++ownPulls;
        // Set only through the filter: any difference at all is a republish.
        if (capture().channels.get() != last) {
            ++republished;
            EXPECT_TRUE(IsoRecordingControl::statusDiffers(last, capture().channels.get())) << "counters alone";
            last = capture().channels.get();
        }
        const auto written = state().channelTelemetry().channels().at(0).framesWritten;
        // The control's count comes from the telemetry, so it moves on even while the published
        // list still holds an older figure.
        EXPECT_EQ(iso().channelFramesWritten(0), written);
        // Adds 1 whenever the telemetry is ahead of the published list, which is what proves that
        // counters alone did not replace it.
        countersMovedAlone += written != capture().channels.get().at(0).framesWritten;
        runFor(20ms);
    }
    // The status timer may pull as well during these two seconds, so the telemetry can see more
    // refreshes than the test made but not fewer.
    EXPECT_GE(pulls, ownPulls) << "the telemetry sees every refresh";
    // Fewer than a quarter of the pulls may replace the list: with 80 pulls, at most 19.
    EXPECT_LT(republished * 4, ownPulls) << republished << " of " << ownPulls;
    EXPECT_GT(countersMovedAlone, 0) << "the telemetry's counters move on without the channels";

    // A full-screen channel and a selection are set up here so that the release below has
    // something to clear; the stop in between must leave the selection alone.
    capture().fullscreenChannel.set(1);
    iso().toggleRecordingSelection(1);
    bool stopped = false;
    iso().stopRecording([&] { stopped = true; });
    ASSERT_TRUE(settle([&] { return stopped; }));
    iso().pullRecorderState();
    EXPECT_EQ(capture().channels.get().size(), 2u) << "the group stays open";
    EXPECT_EQ(capture().recorderMessage.get(), RecorderEngine::kStopped);
    EXPECT_EQ(capture().selectedChannelIDs.get(), (std::set<int> {1}));

    bool released = false;
    iso().releaseDevices([&] { released = true; });
    // The selection and the full-screen channel are cleared before the call returns, while the
    // recorder's message, channels and sync summary are checked only after the devices are let go.
    EXPECT_TRUE(capture().selectedChannelIDs.get().empty());
    EXPECT_EQ(capture().fullscreenChannel.get(), std::nullopt);
    ASSERT_TRUE(settle([&] { return released; }));
    EXPECT_EQ(capture().recorderMessage.get(), RecorderEngine::kReleased);
    EXPECT_TRUE(capture().channels.get().empty());
    EXPECT_EQ(capture().syncSummary.get(), std::nullopt);
}

// An assigned USB, NDI, RTSP or HTTP source is enough to enable the command, even if the device is
// absent. A DeckLink source counts only once its group is prepared.
TEST_F(IsoRecordingControlTest, RecordAllIsEnabledWhenSomethingCanRecord)
{
    plugInputs(1);
    ASSERT_TRUE(settle([&] { return true; }));
    struct Case {
        const char* name;
        std::map<int, VideoSource> sources;
        bool enabled;
    };
    const Case cases[] = {
        {"nothing assigned", {}, false},
        {"only DeckLink, not prepared", {{0, VideoSource::deckLink(0)}}, false},
        {"USB", {{0, VideoSource::deckLink(0)}, {1, VideoSource::camera("absent")}}, true},
        {"NDI", {{1, VideoSource::ndi("absent")}}, true},
        {"RTSP", {{1, VideoSource::rtsp("rtsp://127.0.0.1:9/absent")}}, true},
        {"HTTP", {{1, VideoSource::httpCamera("127.0.0.1:9")}}, true},
    };
    for (const auto& [name, sources, enabled] : cases) {
        SCOPED_TRACE(name);
        // Published as is: the rule reads the assignment, whatever the hubs make of it.
        capture().channelSources.set(sources);
        EXPECT_EQ(iso().recordAllEnabled(), enabled);
        EXPECT_EQ(iso().recordAllTitle(), "Record All");
    }
    // The same assignment that left the command disabled in the table enables it here, because the
    // group has now been opened.
    ASSERT_NO_FATAL_FAILURE(assignAndPrepare({{0, VideoSource::deckLink(0)}}, 1));
    EXPECT_TRUE(iso().recordAllEnabled()) << "ready";
    iso().recordAllOrStop();
    EXPECT_EQ(iso().recordAllTitle(), "Stop All Recording");
    // The command must stay enabled during a take, since it is then the one that stops it.
    EXPECT_TRUE(iso().recordAllEnabled());
    iso().recordAllOrStop();
    ASSERT_TRUE(settle([&] { return !iso().isRecording(); }));
}

} // namespace
} // namespace palomir
