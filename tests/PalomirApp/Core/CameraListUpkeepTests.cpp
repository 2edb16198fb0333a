// Editing, removing, reordering and saving the camera list, and the re-probe an address edit starts,
// on the application state built over fake cameras in virtual time.
#include "CameraListFixture.h"

#include "Camera/CameraControlCentre.h"
#include "Camera/CameraCredentials.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "Engines/Capture/PresetThumbnails.h"

#include <filesystem>
#include <fstream>
#include <future>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::CameraListTest;
using test::makeCamera;

TEST_F(CameraListTest, AnUpdateOfAnUnknownCameraChangesNothing)
{
    seed({makeCamera("A", "127.0.0.2")});
    const auto before = cameras();
    const auto generation = state().cameras().changeGeneration();
    const auto waiting = environment.manualScheduler().pendingCount();
    upkeep().update(makeCamera("Stranger", "127.0.0.3"));
    EXPECT_EQ(cameras(), before);
    EXPECT_EQ(state().cameras().changeGeneration(), generation);
    EXPECT_FALSE(upkeep().hasPendingPersist());
    EXPECT_EQ(environment.manualScheduler().pendingCount(), waiting) << "no save and no re-probe waits";
}

struct EditRow {
    const char* name;
    std::function<void(Camera&)> edit;
    bool dropsFeed;
    bool reprobes;
};

TEST_F(CameraListTest, OnlyAddressEditsReprobeAndOnlyAddressOrUserEditsDropTheFeed)
{
    const std::vector<EditRow> rows {
        {"user name alone", [](Camera& c) { c.username = "operator"; }, true, false},
        {"name", [](Camera& c) { c.name = "Renamed"; }, false, false},
        {"inverted axes", [](Camera& c) { c.invertedAxes = {PTZAxis::pan}; }, false, false},
        {"picture source", [](Camera& c) { c.video = CameraVideo::channel(2); }, false, false},
        {"port from absent to the default 80", [](Camera& c) { c.port = 80; }, true, true},
        {"host", [](Camera& c) { c.host = "127.0.0.3"; }, true, true},
        {"protocol", [](Camera& c) { c.protocolKind = CameraProtocol::sonyCGI; }, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = makeCamera(row.name, test::FakeCameras::kFirst);
        state().setCameras({camera});
        const auto token = state().feeds().retain(camera, CameraFeedHub::Tier::thumbnail);
        ASSERT_NE(token, CameraFeedHub::kNoFeed);

        row.edit(camera);
        upkeep().update(camera);
        EXPECT_EQ(cameras().front(), camera);
        EXPECT_TRUE(upkeep().hasPendingPersist()) << "every edit saves";
        EXPECT_EQ(!state().feeds().isCurrent(camera.id, token), row.dropsFeed);
        EXPECT_EQ(upkeep().hasReprobe(camera.id), row.reprobes);
        state().feeds().forget(camera.id);
    }
}

// The session refresh of an edit reaches the running session: its next drive is inverted.
TEST_F(CameraListTest, AnInvertedPanReachesTheCameraAtTheNextDrive)
{
    auto camera = makeCamera("A", test::FakeCameras::kFirst, CameraProtocol::panasonicAW, fakes.port());
    seed({camera});
    auto session = std::async(std::launch::async, [&] { return state().control().session(camera); });
    ASSERT_EQ(session.wait_for(10s), std::future_status::ready);

    camera.invertedAxes = {PTZAxis::pan};
    upkeep().update(camera);
    const auto refreshed = session.get();
    ASSERT_TRUE(test::waitFor([&] { return refreshed->camera().invertedAxes.count(PTZAxis::pan) == 1; }, 10s));
    refreshed->drive(PTZAxis::pan, 1.0);
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (const auto& target : fakes.requestsAt(test::FakeCameras::kFirst))
                if (target.find("%23PTS01") != std::string::npos || target.find("%23P01") != std::string::npos)
                    return true;
            return false;
        },
        10s))
        << "a full right pan inverted is a full left pan (speed 01)";
}

TEST_F(CameraListTest, TwoHostEditsInQuickSuccessionProbeOnlyTheSecondHost)
{
    auto camera = makeCamera("A", "127.0.0.2", CameraProtocol::panasonicAW, fakes.port(), CameraVideo::none());
    seed({camera});
    fakes.servePicture("127.0.0.3");
    fakes.servePicture("127.0.0.4");
    camera.host = "127.0.0.3";
    upkeep().update(camera);
    advance(300ms);
    camera.host = "127.0.0.4";
    upkeep().update(camera);
    advance(599ms);
    EXPECT_EQ(fakes.hostsAsked(), 0u);
    advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return !upkeep().hasReprobe(camera.id); }));
    EXPECT_EQ(cameras().front().video, CameraVideo::builtIn());
    EXPECT_TRUE(fakes.requestsAt("127.0.0.3").empty());
    EXPECT_EQ(fakes.requestsAt("127.0.0.4"), std::vector<std::string> {test::kAWSnapshot});
    EXPECT_EQ(playCheck.asked(), std::vector<std::string> {"rtsp://127.0.0.4/MediaInput/h264/stream_1"});
}

TEST_F(CameraListTest, AReprobeWhoseCameraMovedOnMeanwhileAppliesNothing)
{
    auto camera = makeCamera("A", "127.0.0.2", CameraProtocol::panasonicAW, fakes.port(), CameraVideo::none());
    seed({camera});
    fakes.servePicture("127.0.0.3");
    fakes.hold();
    camera.host = "127.0.0.3";
    upkeep().update(camera);
    advance(600ms);
    ASSERT_TRUE(test::waitFor([&] { return fakes.gauge().current() == 1; }, 10s)) << "the probe asks for the picture";

    // Edited away while its probe runs, then the answer comes: the picture it found is not applied.
    camera.host = "127.0.0.5";
    upkeep().update(camera);
    fakes.release();
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(cameras().front().video, CameraVideo::none());
    EXPECT_EQ(cameras().front().host, "127.0.0.5");
}

struct MoveRow {
    int from;
    int to;
    std::vector<std::string> expected;
};

TEST_F(CameraListTest, MoveCameraMovesOneCameraAndSavesNothing)
{
    const std::vector<MoveRow> rows {
        {0, 2, {"B", "C", "A"}}, {2, 0, {"C", "A", "B"}}, {0, 3, {"A", "B", "C"}},
        {1, 1, {"A", "B", "C"}}, {-1, 0, {"A", "B", "C"}},
    };
    seed({makeCamera("A", "10.0.0.1"), makeCamera("B", "10.0.0.2"), makeCamera("C", "10.0.0.3")});
    const auto original = cameras();
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " to " << row.to);
        state().setCameras(original);
        upkeep().moveCamera(row.from, row.to);
        EXPECT_EQ(test::namesOf(cameras()), row.expected);
        EXPECT_FALSE(upkeep().hasPendingPersist());
    }
    EXPECT_EQ(test::namesOf(saved()), (std::vector<std::string> {"A", "B", "C"}));
}

// A new camera has no address until one is typed, so nothing is contacted for it, and a name no
// other camera has, so cameras added after a removal or a rename can still be told apart.
TEST_F(CameraListTest, AddCameraAppendsACameraWithNoAddressAndAnUnusedNameSelectedAndSavedAtOnce)
{
    seed({makeCamera("A", "10.0.0.1"), makeCamera("Camera 4", "10.0.0.2"), makeCamera("C", "10.0.0.3")});
    upkeep().addCamera();
    upkeep().addCamera();
    EXPECT_EQ(test::namesOf(cameras()), (std::vector<std::string> {"A", "Camera 4", "C", "Camera 5", "Camera 6"}));
    const Camera& added = cameras().back();
    EXPECT_NE(added.id, cameras()[3].id);
    for (const Camera& each : {cameras()[3], added}) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(each.host, "");
        EXPECT_EQ(each.protocolKind, CameraProtocol::panasonicAW);
        EXPECT_EQ(each.port, std::nullopt);
        EXPECT_EQ(each.video, CameraVideo::builtIn());
    }
    EXPECT_EQ(state().cameras().selectedCameraID.get(), added.id);
    EXPECT_EQ(saved(), cameras());
}

// An address typed and cleared again before its probe: nothing is probed, and the camera keeps its
// picture source, waiting for the next address.
TEST_F(CameraListTest, AnAddressClearedBeforeItsProbeProbesNothingAndKeepsThePictureSource)
{
    auto camera = makeCamera("A", "", CameraProtocol::panasonicAW, fakes.port(), CameraVideo::builtIn());
    seed({camera});
    fakes.servePicture("127.0.0.3");
    camera.host = "127.0.0.3";
    upkeep().update(camera);
    advance(300ms);
    camera.host = "";
    upkeep().update(camera);
    advance(1s);
    ASSERT_TRUE(pumpUntil([&] { return !upkeep().hasReprobe(camera.id); }));
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(cameras().front().video, CameraVideo::builtIn());
    EXPECT_EQ(fakes.hostsAsked(), 0u);
    EXPECT_TRUE(playCheck.asked().empty());
}

TEST_F(CameraListTest, RemovingACameraDropsItsSignInAndPresetPicturesAndMovesTheSelection)
{
    const auto a = makeCamera("A", "10.0.0.1");
    const auto b = makeCamera("B", "10.0.0.2");
    seed({a, b});
    CameraCredentials::store("operator", "secret", a.id);
    std::filesystem::create_directories(PresetThumbnails::directory());
    for (int preset : {0, 63})
        std::ofstream(PresetThumbnails::directory() / PresetThumbnails::presetKey(a.id, preset)) << "picture";
    ASSERT_EQ(state().cameras().selectedCameraID.get(), a.id);

    upkeep().remove(a);
    EXPECT_EQ(test::namesOf(cameras()), std::vector<std::string> {"B"});
    EXPECT_EQ(state().cameras().selectedCameraID.get(), b.id) << "the first remaining camera";
    EXPECT_EQ(test::namesOf(saved()), std::vector<std::string> {"B"});
    for (int preset : {0, 63})
        EXPECT_FALSE(std::filesystem::exists(PresetThumbnails::directory() / PresetThumbnails::presetKey(a.id, preset)));
    EXPECT_TRUE(test::waitFor([&] { return !CameraCredentials::credential(a.id); }, 10s));

    upkeep().remove(b);
    EXPECT_TRUE(cameras().empty());
    EXPECT_EQ(state().cameras().selectedCameraID.get(), std::nullopt);
    EXPECT_TRUE(saved().empty());
}

TEST_F(CameraListTest, ABurstOfEditsSavesOnceHalfASecondAfterTheLast)
{
    auto camera = makeCamera("A", "10.0.0.1");
    seed({camera});
    for (const char* name : {"B", "C", "D"}) {
        camera.name = name;
        upkeep().update(camera);
        advance(200ms);
    }
    advance(299ms);
    EXPECT_EQ(test::namesOf(saved()), std::vector<std::string> {"A"});
    advance(1ms);
    EXPECT_EQ(test::namesOf(saved()), std::vector<std::string> {"D"});
    EXPECT_EQ(test::namesOf(CameraStore(storeFolder()).load()), std::vector<std::string> {"D"});
    EXPECT_FALSE(upkeep().hasPendingPersist());
}

TEST_F(CameraListTest, AFailedSaveShowsTheStoresSentenceAndKeepsTheList)
{
    seed({makeCamera("A", "10.0.0.1")});
    state();
    // A folder where the list file should be: the store cannot replace it.
    std::filesystem::remove(storeFolder() / CameraStore::kFileName);
    std::filesystem::create_directories(storeFolder() / CameraStore::kFileName / "blocker");
    upkeep().addCamera();
    EXPECT_EQ(test::namesOf(cameras()), (std::vector<std::string> {"A", "Camera 2"}));
    // The save fails off the main thread; its sentence follows there.
    EXPECT_TRUE(test::runEventsUntil([&] { return !state().settings().errorAlerts.get().empty(); }));
    EXPECT_EQ(state().settings().errorAlerts.get(),
              std::vector {"The camera list could not be saved in \u201C" + storeFolder().string() + "\u201D."});
}

} // namespace
} // namespace palomir
