// Camera selection, driving and presets on a real application state, against loopback AW cameras
// that log every command they receive.
#include "Camera/CameraControlCentre.h"
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/PresetNames.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Support/FileUtil.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/WaitFor.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::FakeAWCamera;

// Long enough for a request that was wrongly sent to reach a loopback camera.
constexpr auto kQuietSpell = 300ms;

struct JPEGSize {
    int width = 0;
    int height = 0;
    bool operator==(const JPEGSize&) const = default;
};

// What the file's JPEG header states; none when it is missing or no JPEG.
std::optional<JPEGSize> jpegSize(const std::filesystem::path& file)
{
    auto bytes = FileUtil::readFile(file);
    if (!bytes)
        return std::nullopt;
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    std::optional<JPEGSize> size;
    if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), &width,
                            &height, &subsampling, &colourspace)
        == 0)
        size = JPEGSize {width, height};
    tjDestroy(handle);
    return size;
}

// A small grey JPEG, as a camera's snapshot.
std::string snapshotJPEG(int width, int height)
{
    std::vector<unsigned char> pixels(std::size_t(width * height * 4), 128);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels.data(), width, width * 4, height, TJPF_BGRX, &out, &size, TJSAMP_420, 80, 0);
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

class CameraDrivingTest : public ::testing::Test {
protected:
    CameraDrivingTest()
    {
        state.setCameras({stage, pulpit});
        driving.select(stage.id);
        // The selection's stop of every camera has run: none of it arrives in the middle of a test.
        driving.driveQueue().drain();
    }

    // Everything asked of the cameras so far has been carried out or sent.
    void settle()
    {
        driving.driveQueue().drain();
        test::pumpUntil([] { return false; }, kQuietSpell);
    }

    // Drives the stage camera until it has moved, then stops it and waits for the stop.
    void moveAndStop(FakeAWCamera& camera)
    {
        driving.drivePanTilt(0.5, -0.5);
        ASSERT_TRUE(test::waitFor([&] { return camera.moved(PTZAxis::pan); }, 5s));
        driving.drivePanTilt(0, 0);
        ASSERT_TRUE(test::waitFor([&] { return camera.lastWord(PTZAxis::pan) == "stop"; }, 5s));
    }

    // Runs virtual time in small steps, with the main thread's queued work, until `done` holds.
    bool runVirtualTimeUntil(const std::function<bool()>& done)
    {
        return test::pumpUntil([&] {
            environment.manualScheduler().advance(10ms);
            return done();
        });
    }

    // The camera commands of /cgi-bin/aw_cam (auto focus, auto exposure, power) the camera received,
    // sorted: one-shot commands each take their own way to the camera.
    static std::vector<std::string> lensCommands(const FakeAWCamera& camera)
    {
        std::vector<std::string> lens;
        for (const auto& command : camera.commands())
            if (command.starts_with("O"))
                lens.push_back(command);
        std::sort(lens.begin(), lens.end());
        return lens;
    }

    std::optional<std::string> note() const { return state.cameras().presetNote.get(); }

    test::TestAppEnvironment environment;
    AppState& state = environment.state();
    CameraDriving& driving = state.cameraDriving();
    FakeAWCamera stageCamera;
    FakeAWCamera pulpitCamera;
    const Camera stage = stageCamera.record("Stage");
    const Camera pulpit = pulpitCamera.record("Pulpit");
};

TEST_F(CameraDrivingTest, SelectingTheSelectedCameraSendsAndStopsNothing)
{
    moveAndStop(stageCamera);
    settle();
    const auto before = stageCamera.commands().size();
    driving.select(stage.id);
    settle();
    EXPECT_EQ(stageCamera.commands().size(), before);
    EXPECT_TRUE(pulpitCamera.commands().empty());
}

TEST_F(CameraDrivingTest, AnotherCameraIsSelectedAfterEveryCameraStopsAndGetsAutoFocusBack)
{
    driving.setAutoFocus(false);
    ASSERT_TRUE(test::waitFor([&] { return !lensCommands(stageCamera).empty(); }, 5s));
    EXPECT_EQ(lensCommands(stageCamera), (std::vector<std::string> {"OAF:0"}));
    // An AW panel reads the operator's lens state back.
    EXPECT_EQ(state.panel().inquiryAnswer("QAF"), "OAF:0");
    driving.setAutoIris(false);
    EXPECT_EQ(state.panel().inquiryAnswer("#D3"), "d30");
    driving.drive(PTZAxis::zoom, 0.7);
    ASSERT_TRUE(test::waitFor([&] { return stageCamera.moved(PTZAxis::zoom); }, 5s));

    driving.select(pulpit.id);
    EXPECT_EQ(state.cameras().selectedCameraID.get(), pulpit.id);
    EXPECT_EQ(state.panelDriveTarget().selectedID(), pulpit.id);
    EXPECT_TRUE(state.cameras().autoFocus.get());
    EXPECT_TRUE(state.cameras().autoIris.get());
    EXPECT_EQ(state.panel().inquiryAnswer("QAF"), "OAF:1");
    EXPECT_EQ(state.panel().inquiryAnswer("#D3"), "d31");
    ASSERT_TRUE(test::waitFor([&] { return stageCamera.lastWord(PTZAxis::zoom) == "stop"; }, 5s))
        << "the old camera stops";
    ASSERT_TRUE(test::waitFor([&] { return lensCommands(pulpitCamera).size() == 2; }, 5s));
    settle();
    EXPECT_EQ(lensCommands(pulpitCamera), (std::vector<std::string> {"OAF:1", "ORS:1"}));
    EXPECT_EQ(lensCommands(stageCamera), (std::vector<std::string> {"OAF:0", "ORS:0"}));

    // With both already on, selecting sends no lens command.
    driving.select(stage.id);
    settle();
    EXPECT_EQ(lensCommands(pulpitCamera), (std::vector<std::string> {"OAF:1", "ORS:1"}));
    EXPECT_EQ(lensCommands(stageCamera), (std::vector<std::string> {"OAF:0", "ORS:0"}));
}

TEST_F(CameraDrivingTest, SelectingNoneStopsEveryCameraAndLeavesLaterRequestsWithoutEffect)
{
    driving.drive(PTZAxis::pan, 0.6);
    ASSERT_TRUE(test::waitFor([&] { return stageCamera.moved(PTZAxis::pan); }, 5s));
    driving.select(std::nullopt);
    EXPECT_EQ(state.cameras().selectedCameraID.get(), std::nullopt);
    ASSERT_TRUE(test::waitFor([&] { return stageCamera.lastWord(PTZAxis::pan) == "stop"; }, 5s));
    settle();
    const auto before = stageCamera.commands().size();

    driving.drive(PTZAxis::pan, 0.6);
    driving.drivePanTilt(0.3, 0.3);
    driving.recallPreset(2);
    driving.storePreset(2);
    driving.send(CameraCommand::oneTouchFocus());
    environment.manualScheduler().advance(6s); // no store note either, however long
    settle();
    EXPECT_EQ(stageCamera.commands().size(), before);
    EXPECT_TRUE(pulpitCamera.commands().empty());
    EXPECT_EQ(note(), std::nullopt);
}

TEST_F(CameraDrivingTest, ADriveForACameraNoLongerInTheListDoesNothing)
{
    state.setCameras({pulpit});
    state.setSelectedCameraID(stage.id);
    EXPECT_FALSE(driving.canDrive(stage));
    EXPECT_EQ(driving.cameraNumber(pulpit.id), 1);
    driving.drive(PTZAxis::tilt, 0.4);
    driving.drivePanTilt(0.4, 0.4);
    settle();
    EXPECT_TRUE(stageCamera.commands().empty());
    EXPECT_TRUE(pulpitCamera.commands().empty());
}

TEST_F(CameraDrivingTest, PanAndTiltDrivenToZeroAfterMotionStopBothAxes)
{
    driving.drivePanTilt(0.5, -0.5);
    ASSERT_TRUE(test::waitFor([&] { return stageCamera.moved(PTZAxis::pan) && stageCamera.moved(PTZAxis::tilt); }, 5s));
    driving.drivePanTilt(0, 0);
    ASSERT_TRUE(test::waitFor([&] { return stageCamera.commands().back() == "#PTS5050"; }, 5s));
    settle();
    EXPECT_EQ(stageCamera.lastWord(PTZAxis::pan), "stop");
    EXPECT_EQ(stageCamera.lastWord(PTZAxis::tilt), "stop");
}

// Hundreds of speeds pile up behind a camera slow to answer moves; whatever ends them, a zero or
// a stop of all movement, is the camera's last word on every axis.
TEST(CameraDrivingRoad, AStopAfterHundredsOfSpeedsIsTheCameraLastWord)
{
    for (bool stopAllMovement : {false, true}) {
        SCOPED_TRACE(stopAllMovement ? "ending with Stop All Movement" : "ending with a zero speed");
        test::TestAppEnvironment environment;
        FakeAWCamera fake([](const std::string& command) { return command == "#PTS5050" ? 0ms : 3ms; });
        AppState& state = environment.state();
        auto& driving = state.cameraDriving();
        state.setCameras({fake.record()});
        driving.select(state.cameras().cameras.get().front().id);
        for (int i = 0; i < 400; ++i) {
            const double speed = i % 2 ? 0.8 : -0.6;
            driving.drivePanTilt(speed, -speed);
            // A move is on its way before the rest pile up behind it.
            if (i == 0) {
                ASSERT_TRUE(test::waitFor([&] { return fake.moved(PTZAxis::pan); }, 5s));
            }
        }
        if (stopAllMovement)
            driving.stopAllMovement();
        else
            driving.drivePanTilt(0, 0);
        driving.driveQueue().drain();
        const auto& camera = state.cameras().cameras.get().front();
        ASSERT_TRUE(test::waitFor([&] { return !state.control().session(camera)->flushRunning(); }, 10s));
        EXPECT_EQ(fake.lastWord(PTZAxis::pan), "stop");
        EXPECT_EQ(fake.lastWord(PTZAxis::tilt), "stop");
    }
}

TEST_F(CameraDrivingTest, ARecallReachesTheSelectedCamera)
{
    driving.recallPreset(4);
    ASSERT_TRUE(test::waitFor(
        [&] {
            const auto commands = stageCamera.commands();
            return std::find(commands.begin(), commands.end(), "#R04") != commands.end();
        },
        5s));
    EXPECT_TRUE(pulpitCamera.commands().empty());
}

TEST_F(CameraDrivingTest, AStoreKeepsTheCameraSnapshotAsItsThumbnailAndSaysSo)
{
    stageCamera.serveSnapshot(snapshotJPEG(64, 36));
    driving.storePreset(3);
    ASSERT_TRUE(runVirtualTimeUntil([&] { return note().has_value(); }));
    EXPECT_EQ(note(), "Preset 3 stored on Stage.");
    EXPECT_EQ(jpegSize(PresetThumbnails::directory() / (stage.id.string() + "-3.jpg")), (JPEGSize {64, 36}));
    const auto commands = stageCamera.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "#M03"), commands.end());
}

TEST_F(CameraDrivingTest, WithoutSnapshotOrFeedTheStoreLooksEightTimesThenSaysStoredWithoutAThumbnail)
{
    auto& scheduler = environment.manualScheduler();
    settle(); // what start-up left running has reported back, so only the store schedules from now on
    auto waiting = scheduler.pendingCount();
    driving.storePreset(5);
    // The store returns, then its snapshot waits 0.25 s.
    ASSERT_TRUE(test::pumpUntil([&] { return scheduler.pendingCount() > waiting; }));
    scheduler.advance(250ms);
    waiting = scheduler.pendingCount();
    // The refused snapshot comes back; the first look at the feed finds none and waits.
    ASSERT_TRUE(test::pumpUntil([&] { return scheduler.pendingCount() > waiting; }));
    for (int look = 1; look < 8; ++look) {
        scheduler.advance(100ms);
        EXPECT_EQ(note(), std::nullopt) << "after look " << look;
    }
    scheduler.advance(100ms);
    EXPECT_EQ(note(), "Preset 5 stored on Stage.");
    EXPECT_FALSE(std::filesystem::exists(PresetThumbnails::directory() / (stage.id.string() + "-5.jpg")));
}

TEST_F(CameraDrivingTest, WithTheFeedOpenTheThumbnailComesFromItAndAReloadEndsTheFeed)
{
    test::FfmpegMjpegServer server(10);
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(test::waitFor([&] { return server.listening(); }, 10s));
    // The stage camera's pictures, as a view holds them, come from the MJPEG server.
    Camera pictures = stage;
    pictures.port = server.port();
    const auto token = state.feeds().retain(pictures, CameraFeedHub::Tier::thumbnail);
    ASSERT_TRUE(test::waitFor([&] { return bool(driving.feedFrame(stage.id)); }, 15s));

    driving.storePreset(6);
    ASSERT_TRUE(runVirtualTimeUntil([&] { return note().has_value(); }));
    EXPECT_EQ(note(), "Preset 6 stored on Stage.");
    EXPECT_EQ(jpegSize(PresetThumbnails::directory() / (stage.id.string() + "-6.jpg")), (JPEGSize {320, 180}));

    driving.reloadFeed(stage);
    EXPECT_FALSE(state.feeds().isCurrent(stage.id, token));
    EXPECT_FALSE(driving.feedFrame(stage.id));
}

TEST_F(CameraDrivingTest, AFailedStoreSaysWhyAndANewerNoteLastsItsFullFourSeconds)
{
    auto& scheduler = environment.manualScheduler();
    driving.storePreset(0);
    ASSERT_TRUE(test::pumpUntil([&] { return note().has_value(); }));
    EXPECT_EQ(note(), "Preset 0 was not stored \u2014 Preset 0 is outside the range this camera accepts.");
    scheduler.advance(2s);
    driving.storePreset(100);
    ASSERT_TRUE(test::pumpUntil([&] { return note() != std::nullopt && note()->starts_with("Preset 100"); }));
    scheduler.advance(3900ms);
    EXPECT_EQ(note(), "Preset 100 was not stored \u2014 Preset 100 is outside the range this camera accepts.");
    scheduler.advance(200ms);
    EXPECT_EQ(note(), std::nullopt);
}

TEST_F(CameraDrivingTest, PresetNamesAreStoredByTheirRulesAndPersistedAsOneObject)
{
    driving.setPresetName("  Wide shot ", stage.id, 1);
    driving.setPresetName("Lectern", stage.id, 7);
    driving.setPresetName(" 7 ", stage.id, 7);
    driving.setPresetName(std::string(70, 'n'), pulpit.id, 2);
    driving.setPresetName("Ignored", std::nullopt, 3);
    EXPECT_EQ(driving.presetName(stage.id, 1), "Wide shot");
    EXPECT_EQ(driving.presetName(stage.id, 7), "7");
    EXPECT_EQ(driving.presetName(pulpit.id, 2), std::string(64, 'n'));
    EXPECT_EQ(driving.presetName(std::nullopt, 5), "5");
    nlohmann::json expected {{PresetNames::key(stage.id, 1), "Wide shot"},
                             {PresetNames::key(pulpit.id, 2), std::string(64, 'n')}};
    EXPECT_EQ(environment.settings().json(PresetNames::kSettingsKey), expected);
}

TEST(CameraDrivingNames, StartUpLoadsStoredNamesAndIgnoresAnUndecodableValue)
{
    for (const auto& [stored, names] : std::vector<std::pair<nlohmann::json, PresetNames::Names>> {
             {{{"A-1", "Wide"}}, {{"A-1", "Wide"}}}, {{{"A-1", 4}}, {}}, {"{\"A-1\": \"Wide\"}", {}}}) {
        SCOPED_TRACE(stored.dump());
        test::TestAppEnvironment environment;
        environment.settings().setJSON(PresetNames::kSettingsKey, stored);
        EXPECT_EQ(environment.state().cameras().presetNames.get(), names);
    }
}

} // namespace
} // namespace palomir
