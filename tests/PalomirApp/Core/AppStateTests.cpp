/*
 * Builds the whole application state inside a temporary environment and checks how it starts,
 * reports changes, records and shuts down. A test first stores cameras, sign-ins or probes, then
 * calls state(), because what is read at start-up must be in place by then. Changes reach the
 * tests as queued Qt notices, so they have to run events before counting them. Tests that depend
 * on timers or real-time pictures ask for the Qt clock, while the settings test advances a manual
 * one. The last tests release the state with work still running and look for threads left behind.
 */
#include "Core/AppState.h"

#include "Camera/CameraCredentials.h"
#include "Camera/CameraStore.h"
#include "Models/MediaSlotStore.h"
#include "System/PalomirSecretVault.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Panels/AW/PanelListener.h"
#include "Panels/Network/IPCardDiscoveryResponder.h"
#include "Panels/Network/PanelAnnouncer.h"
#include "Panels/Pelco/PelcoPanelListener.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "Panels/VISCA/ViscaPanelListener.h"
#include "Router/VideohubClient.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/MediaCore/ProgramTestPictures.h"
#include "TestSupport/PCMSignals.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>

namespace palomir {
namespace {

using test::TestAppEnvironment;

constexpr std::uint32_t kPictureWidth = 320;
constexpr std::uint32_t kPictureHeight = 180;
// 40 ms a picture is 25 pictures a second, the rate the recorder is started with below.
constexpr auto kPicturePeriod = std::chrono::milliseconds(40);

// Sockets this process holds now, as the kernel lists its descriptors.
int openSockets()
{
    int sockets = 0;
    // The listing's own descriptor appears among the entries too, but it links to a directory and
    // so is not counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        // A descriptor closed between the listing and the read gives an error here and is passed
        // over.
        if (!error && target.string().starts_with("socket:"))
            ++sockets;
    }
    return sockets;
}

// Parsing runs with exceptions off, so a missing or malformed file gives a discarded value instead
// of throwing.
nlohmann::json readJSON(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
}

// The random id makes two cameras distinct even when name and host are equal.
Camera camera(std::string name, std::string host)
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = std::move(name);
    camera.host = std::move(host);
    return camera;
}

// A facet's changed() notices, counted once the queued ones have been delivered.
class NoticeCount {
public:
    explicit NoticeCount(StateFacet& facet) : facet_(facet), spy_(&facet, &StateFacet::changed)
    {
        // Notices queued by earlier changes are delivered and thrown away first; otherwise they
        // would be counted as new ones.
        QCoreApplication::sendPostedEvents();
        spy_.clear();
        generation_ = facet.changeGeneration();
    }
    // Compares the facet's own counter, so it can tell of a change before the queued notice has
    // been delivered.
    bool moved() const { return facet_.changeGeneration() != generation_; }
    // Counts from construction, not from the previous call.
    int notices()
    {
        QCoreApplication::sendPostedEvents();
        return static_cast<int>(spy_.count());
    }

private:
    StateFacet& facet_;
    QSignalSpy spy_;
    std::uint64_t generation_ = 0;
};

TEST(AppStateTest, BuildsHeadlessOnTheStoredCamerasAndOpensNoSocket)
{
    TestAppEnvironment environment;
    const Camera first = camera("Stage left", "127.0.0.1");
    const Camera second = camera("Stage right", "127.0.0.2");
    CameraStore().save({first, second});
    // Removed so that the folder found at the end must have been made while the state was built.
    std::filesystem::remove_all(environment.home() / "Videos");

    // Taken after the environment is set up, so sockets it may hold itself do not count against
    // the state.
    const int socketsBefore = openSockets();
    AppState& state = environment.state();

    EXPECT_EQ(openSockets(), socketsBefore);
    ASSERT_EQ(state.cameras().cameras.get().size(), 2u);
    EXPECT_EQ(state.cameras().cameras.get()[1].name, "Stage right");
    EXPECT_EQ(state.cameras().selectedCameraID.get(), first.id);
    EXPECT_EQ(state.panelDriveTarget().selectedID(), first.id);
    EXPECT_TRUE(std::filesystem::is_directory(state.capture().destination.get()));
    EXPECT_EQ(state.capture().destination.get(), environment.home() / "Videos");
}

TEST(AppStateTest, AnEmptyCameraListSelectsNothing)
{
    TestAppEnvironment environment;
    AppState& state = environment.state();
    EXPECT_TRUE(state.cameras().cameras.get().empty());
    EXPECT_EQ(state.cameras().selectedCameraID.get(), std::nullopt);
    EXPECT_EQ(state.panelDriveTarget().selectedID(), std::nullopt);
}

TEST(AppStateTest, TheCameraListAndSelectionMirrorIntoThePanelDriveTarget)
{
    TestAppEnvironment environment;
    AppState& state = environment.state();
    const Camera first = camera("First", "127.0.0.1");
    const Camera second = camera("Second", "127.0.0.2");
    state.setCameras({first, second});
    // Filling the list selects nothing by itself; the target follows the explicit selection below.
    EXPECT_EQ(state.panelDriveTarget().selectedID(), std::nullopt);
    state.setSelectedCameraID(second.id);
    EXPECT_EQ(state.panelDriveTarget().selectedID(), second.id);

    // The target keeps its selection only while that camera is still in the list.
    state.setCameras({first});
    state.setSelectedCameraID(first.id);
    EXPECT_EQ(state.panelDriveTarget().selectedID(), first.id);
}

TEST(AppStateTest, ABurstOfSetsInOneIterationGivesOneNoticePerFacet)
{
    TestAppEnvironment environment;
    AppState& state = environment.state();
    NoticeCount streaming(state.streaming());
    NoticeCount routing(state.routing());

    state.streaming().monitorProgram.set(true);
    state.streaming().programAudioLeftChannel.set(2);
    state.streaming().programAudioRightChannel.set(3);
    state.routing().routerScanSettle.set(2.5);

    EXPECT_TRUE(streaming.moved());
    // Three sets on this facet fold into one notice, and the single set on the routing facet gives
    // its own.
    EXPECT_EQ(streaming.notices(), 1);
    EXPECT_EQ(routing.notices(), 1);
}

// Each service whose changes a page shows is repeated as a notice of the facet that shows it.
TEST(AppStateTest, ServiceChangesBecomeNoticesOfTheirFacet)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    const CaptureHardware::Card card {CaptureHardware::Vendor::blackmagic, 0xA14B, true, "blackmagic_io"};
    const RecorderEngine::Device input {.id = 0, .displayName = "Input 1", .supportsInput = true};
    // The probes have to be replaced before state() is called, since the card watch begins its
    // first scan from there.
    environment.deckLinkProbes() = DeckLinkWatch::Probes {
        [card] { return std::vector<CaptureHardware::Card> {card}; },
        [input] { return std::vector<RecorderEngine::Device> {input}; },
    };
    AppState& state = environment.state();

    // The capture-card watch's first scan, and the preflight's first pass, arrive after start-up.
    NoticeCount watch(state.capture());
    ASSERT_TRUE(test::runEventsUntil([&] { return !state.capture().devices.get().empty(); }));
    EXPECT_EQ(state.capture().devices.get().front().displayName, "Input 1");
    // The number of scans and notices during the wait is not fixed, so at least one is enough.
    EXPECT_GE(watch.notices(), 1);
    ASSERT_TRUE(test::runEventsUntil([&] { return !state.preflight().findings().empty(); }));

    NoticeCount device(state.capture());
    environment.capture().connect(SyntheticCaptureBackend::VideoDevice {.info = {.id = "usb-1", .name = "Desk"}});
    ASSERT_TRUE(test::runEventsUntil([&] { return device.moved(); }));
    EXPECT_GE(device.notices(), 1);

    NoticeCount surfaces(state.surfaces());
    state.keyboard().start();
    state.keyboard().setEnabled(true);
    state.keyboard().handleKey({.key = KeyboardDriver::Key::w, .isPress = true});
    EXPECT_TRUE(surfaces.moved());
    // Starting, enabling and the key press happen without events running in between, so together
    // they give one notice.
    EXPECT_EQ(surfaces.notices(), 1);
    state.keyboard().stop();
}

// The sign-ins are read from the keyring ahead of first use, and a keyring slow to answer never
// holds up the main thread.
TEST(AppStateTest, SignInsAreWarmedWithoutTheMainThreadWaiting)
{
    TestAppEnvironment environment;
    const Camera signedIn = camera("Signed in", "127.0.0.1");
    CameraStore().save({signedIn});
    CameraCredentials::store("operator", "s3cret", signedIn.id);
    // Both caches are emptied so that the sign-in has to come from the keyring, as it would in a
    // new process.
    CameraCredentials::discardCache();
    PalomirSecretVault::discardCache();

    // Held before the state is built, so a start-up that waited for the keyring on this thread
    // would not return from state().
    environment.secrets().holdLookups();
    environment.state();
    // Built while the warm-up still waits for the keyring.
    ASSERT_TRUE(test::waitFor([&] { return environment.secrets().heldLookups() > 0; }, std::chrono::seconds(10)));
    environment.secrets().releaseLookups();
    ASSERT_TRUE(test::waitFor([&] { return environment.secrets().heldLookups() == 0; }, std::chrono::seconds(10)));

    // With the keyring held again, the sign-in comes from memory.
    environment.secrets().holdLookups();
    auto answer = CameraCredentials::credentialOffActor(signedIn.id);
    // If the answer needed the keyring it would stay stuck on the held lookup, and the time limit
    // turns that into a false.
    const bool answeredFromMemory = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Released before the assertion, because a failing ASSERT leaves the test at once and would
    // leave a lookup held during teardown.
    environment.secrets().releaseLookups();
    ASSERT_TRUE(answeredFromMemory);
    const auto credential = answer.get();
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->password, "s3cret");
}

// What the first launch on an empty store writes back, the second reads and writes unchanged. The
// first starts no listener, bridge or router connection, also once every delayed start was due.
TEST(AppStateTest, ASecondLaunchWritesBackWhatTheFirstWrote)
{
    TestAppEnvironment environment;
    const auto file = environment.settings().file();
    const int socketsBefore = openSockets();
    AppState& state = environment.state();
    // Moves the manual clock ten seconds on without waiting, so that delayed starts due by then
    // have run.
    environment.manualScheduler().advance(std::chrono::seconds(10));
    EXPECT_EQ(openSockets(), socketsBefore);
    const auto mediaSlots = state.slideStore().load();
    // Equal sizes are required first, as the loop indexes both lists.
    ASSERT_EQ(mediaSlots.size(), MediaSlotStore::defaultSlots().size());
    for (std::size_t index = 0; index < mediaSlots.size(); ++index) {
        EXPECT_EQ(mediaSlots[index].index, MediaSlotStore::defaultSlots()[index].index);
        EXPECT_FALSE(mediaSlots[index].fileName);
    }
    // The state is released before the file is read, so settings written on the way down are
    // included.
    environment.releaseState();
    const nlohmann::json first = readJSON(file);
    // The bridge's own pairing code besides.
    const nlohmann::json expected = {
        {"channelCount", 8},
        {"routerScanChannel", 0},
        {"atemPanelEnabled", false},
        {"streamDeckEnabled", false},
        {"migratedFromPreviousBundle", true},
        {"panelFollowAddress", ""},
        {"routerAddress", ""},
        {"programAudioDeviceName", ""},
        {"routerRecordOutputs", nlohmann::json::array()},
        {"switcherChannels", nlohmann::json::array()},
    };
    nlohmann::json written = first;
    EXPECT_TRUE(written.contains(StreamDeckBridge::kPairingCodeKey));
    // Erased from the copy alone. The first launch's document keeps the code, so the second launch
    // must write back the same one.
    written.erase(StreamDeckBridge::kPairingCodeKey);
    EXPECT_EQ(written, expected);
    environment.state();
    environment.releaseState();

    EXPECT_EQ(readJSON(file), first);
}

// Pictures paced in real time, as the frame loop hands them on.
void appendPictures(ProgramRecorder& recorder, int count, const std::function<void()>& eachPicture = [] {})
{
    // Each picture's due time is counted from this start and not from the previous picture, so
    // delays do not add up: picture 10 is due at 400 ms however late picture 9 was.
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < count; ++frame) {
        // Waiting runs the event loop, so timers and queued calls go on between pictures.
        test::runEventsUntil([&] { return std::chrono::steady_clock::now() >= start + frame * kPicturePeriod; });
        recorder.append(test::ProgramTestPictures::paint(kPictureWidth, kPictureHeight, frame), 1);
        eachPicture();
    }
}

TEST(AppStateTest, ProgrammeSoundReachesTheProgrammeRecording)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    AppState& state = environment.state();
    const auto folder = environment.home() / "Programme";
    std::filesystem::create_directories(folder);
    ProgramRecorder& recorder = state.programRecorder();
    recorder.start(folder, "Programme take", PALOMIR_CODEC_H264, 0, {kPictureWidth, kPictureHeight}, 25, true);
    ASSERT_TRUE(recorder.isRecording()) << recorder.error().value_or("");

    // Channel 0's sound is on programme; the synthetic driver mixes it into the programme.
    ProgramSourceAudio& lanes = environment.environment().sourceAudio;
    const auto channel = ProgramSourceAudio::SourceKey::channel(0);
    lanes.setSource(channel);
    state.programAudio().startSynthetic();
    // 1920 samples at 48000 a second last 40 ms, the length of one picture, so 25 rounds supply
    // one second of sound.
    appendPictures(recorder, 25, [&] { lanes.submit(*test::constantBuffer(48000, {0.5f, 0.5f}, 1920), channel); });
    // The sound is stopped before the recorder shuts down, and the file is read after both, once
    // it is finished.
    state.programAudio().stopSynthetic();
    recorder.shutDown();

    const auto audio = test::Ffprobe::stream(test::Ffprobe::read(folder / "Programme take.mov"), "audio");
    ASSERT_TRUE(audio.is_object());
    // The driver runs in real time beside the pictures, so half of the second supplied is enough.
    EXPECT_GT(std::stod(audio.value("duration", "0")), 0.5);
    const std::vector<float> sound = test::Ffprobe::sound(folder / "Programme take.mov");
    // Far below the 0.5 put in, so it tells sound from silence without depending on the exact
    // level after mixing and encoding.
    EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](float sample) { return std::abs(sample) > 0.01f; }));
}

// The audio thread keeps the three engines it hands to, so releasing the state mid-buffer is safe.
TEST(AppStateTest, ReleasingTheStateWhileProgrammeSoundRunsIsClean)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    AppState& state = environment.state();
    const auto folder = environment.home() / "Programme";
    std::filesystem::create_directories(folder);
    state.programRecorder().start(folder, "Cut short", PALOMIR_CODEC_H264, 0, {kPictureWidth, kPictureHeight}, 25,
                                  true);
    state.programAudio().startSynthetic();
    appendPictures(state.programRecorder(), 5);
    // Neither the sound nor the recording is stopped first; the release has to end both by itself.
    environment.releaseState();
    EXPECT_FALSE(environment.hasState());
}

void buildAndRelease()
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    CameraStore().save({camera("One", "127.0.0.1")});
    environment.state();
    // The condition is never met, so events run for the full 50 ms and work begun at start-up gets
    // under way. The environment's destructor then releases the state.
    test::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
}

// Every listener, the bridge, the announcement and the router connection run; releasing the state
// must end their threads, or the process would end with them.
void buildRunEveryListenerAndRelease()
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    AppState& state = environment.state();
    const PortPlan& ports = environment.environment().ports;
    // Counted once the state exists, so the comparison below sees just what the listeners add.
    const std::size_t threadsBuilt = test::threadCount();
    state.panel().start(test::LoopbackUDPSocket::freePort(), {}, {});
    state.viscaPanel().start(ports.viscaPanelPort, {}, {});
    state.pelcoPanel().start(ports.pelcoPanelPort, {}, {});
    state.atemPanel().start(test::LoopbackUDPSocket::freePort(), {}, {});
    state.streamDeck().start(ports.streamDeckPort);
    state.ipCardResponder().start([] { return std::nullopt; }, {});
    state.panelAnnouncer().start("02:00:00:00:00:01", std::chrono::milliseconds(50));
    state.router().connect("127.0.0.1", {});
    test::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_GT(test::threadCount(), threadsBuilt) << "the listeners run threads of their own";
}

TEST(AppStateTest, BuildingAndReleasingTheStateLeavesNoThreadBehind)
{
    // The pools the whole process shares start their workers on first use and keep them: the
    // first rounds start them, the later ones must add nothing.
    buildAndRelease();
    buildRunEveryListenerAndRelease();
    // The baseline follows one round of both functions, when the shared pools have their workers.
    const std::size_t threadsBefore = test::threadCount();
    for (int round = 0; round < 2; ++round) {
        buildAndRelease();
        buildRunEveryListenerAndRelease();
    }
    // An ended thread can stay listed for a moment, hence the wait. Fewer threads than before also
    // pass, since a pool may let idle workers go.
    EXPECT_TRUE(test::waitFor([&] { return test::threadCount() <= threadsBefore; }, std::chrono::seconds(10)))
        << test::threadCount() << " threads, " << threadsBefore << " before";
}

} // namespace
} // namespace palomir
