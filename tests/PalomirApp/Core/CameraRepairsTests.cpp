// The repairs of stored camera records, the fallback from a failing RTSP picture, the re-probe with
// a sign-in just entered, and their trace lines.
#include "CameraListFixture.h"

#include "Camera/CameraCredentials.h"

#include "Engines/Capture/NDISources.h"
#include "NDIStandinSender.h"
#include "TestSupport/HeldKeyringSaves.h"
#include "TestSupport/StandardErrorCapture.h"

#include <fstream>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::CameraListTest;
using test::makeCamera;

// The lines of a trace opened by the tag, each with its line feed.
std::string linesTagged(const std::string& text, const std::string& tag)
{
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size() - 1);
        if (text.compare(start, tag.size(), tag) == 0)
            kept += text.substr(start, end - start + 1);
        start = end + 1;
    }
    return kept;
}

struct PortRow {
    const char* name;
    CameraProtocol protocol;
    std::int64_t stored;
    std::optional<std::int64_t> kept;
};

// Only what a change of protocol leaves behind is cleared: another protocol's default. A port the
// operator typed stays.
TEST_F(CameraListTest, StartUpClearsPortsLeftByAnotherProtocolAndReprobesThoseCameras)
{
    const std::vector<PortRow> rows {
        {"VISCA 52381", CameraProtocol::viscaIP, 52381, 52381},
        {"VISCA 80", CameraProtocol::viscaIP, 80, std::nullopt},
        {"VISCA 1259", CameraProtocol::viscaIP, 1259, 1259},
        {"AW 554", CameraProtocol::panasonicAW, 554, 554},
        {"AW 52381", CameraProtocol::panasonicAW, 52381, std::nullopt},
        {"AW 80", CameraProtocol::panasonicAW, 80, 80},
        {"Sony 8080", CameraProtocol::sonyCGI, 8080, 8080},
    };
    std::vector<Camera> seeded;
    for (const auto& row : rows)
        seeded.push_back(makeCamera(row.name, "10.0.0.1", row.protocol, row.stored));
    seed(seeded);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto camera = cameraNamed(row.name);
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->port, row.kept);
        EXPECT_EQ(upkeep().hasReprobe(camera->id), !row.kept.has_value());
    }
    advance(500ms);
    EXPECT_EQ(saved(), cameras()) << "the repair is saved";
}

TEST_F(CameraListTest, StartUpFillsEmptyRTSPAddressesTheUsualOneWithoutTrafficElseProbedLive)
{
    if (!startRTSPCamera())
        GTEST_SKIP() << "GStreamer RTSP server could not start: " << rtspCamera->failure();
    playCheck.play("127.0.0.6");
    auto sony = makeCamera("Sony", "127.0.0.5", CameraProtocol::sonyCGI, std::nullopt, CameraVideo::rtsp());
    sony.streamURL = "";
    const auto onvif = makeCamera("ONVIF", "127.0.0.6", CameraProtocol::onvif, std::nullopt, CameraVideo::rtsp());
    const auto filled = makeCamera("Filled", "127.0.0.7", CameraProtocol::onvif, std::nullopt, CameraVideo::rtsp());
    auto kept = filled;
    kept.streamURL = "rtsp://127.0.0.7/own";
    seed({sony, onvif, kept});

    ASSERT_TRUE(pumpUntil([&] { return cameraNamed("ONVIF")->streamURL.has_value(); }, 30s));
    EXPECT_EQ(cameraNamed("Sony")->streamURL, "rtsp://127.0.0.5/video1");
    EXPECT_EQ(cameraNamed("ONVIF")->streamURL, "rtsp://127.0.0.6/video1");
    EXPECT_EQ(cameraNamed("Filled")->streamURL, "rtsp://127.0.0.7/own");
    EXPECT_EQ(playCheck.asked(), std::vector<std::string> {"rtsp://127.0.0.6/video1"})
        << "only the ONVIF camera is probed";
    EXPECT_EQ(fakes.hostsAsked(), 0u);
}

TEST_F(CameraListTest, TheSettingsPageRepairsPlaceholderNDIHostsFromTheSourceOfThatName)
{
    ASSERT_TRUE(palomirndi_available()) << "stand-in runtime not on the search list";
    environment.ndiRuntime = true;
    auto sender = test::ndiStandinSender("Studio (Cam 7)", "127.0.0.7:5961");
    const auto ndiCamera = [](const char* name, const char* host, const char* source) {
        auto camera = makeCamera(name, host, CameraProtocol::panasonicAW, std::nullopt, CameraVideo::ndi());
        camera.streamURL = source;
        return camera;
    };
    seed({ndiCamera("Placeholder", "192.168.0.10", "Studio (Cam 7)"), ndiCamera("Empty", "", "Studio (Cam 7)"),
          ndiCamera("Spaced", "studio cam", "Studio (Cam 7)"), ndiCamera("Real", "10.0.0.9", "Studio (Cam 7)"),
          ndiCamera("Unknown", "", "Nobody")});

    // The Settings page shows: NDI discovery is wanted by its pickers and started, then the repair.
    auto& ndi = environment.environment().ndiSources;
    ndi.pickerActive = true;
    ndi.start();
    upkeep().repairBrokenNDIControlAddresses();
    advance(2999ms);
    EXPECT_EQ(cameraNamed("Placeholder")->host, "192.168.0.10") << "the repair waits 3 s";
    advance(1ms);
    const std::vector<std::pair<const char*, const char*>> expected {
        {"Placeholder", "127.0.0.7"}, {"Empty", "127.0.0.7"}, {"Spaced", "127.0.0.7"}, {"Real", "10.0.0.9"}, {"Unknown", ""}};
    for (const auto& [name, host] : expected) {
        SCOPED_TRACE(name);
        const auto camera = cameraNamed(name);
        EXPECT_EQ(camera->host, host);
        EXPECT_EQ(upkeep().hasReprobe(camera->id), std::string(host) == "127.0.0.7") << "a repaired camera is re-probed";
    }
    // The page goes away.
    ndi.pickerActive = false;
    ndi.pauseForLive();
}

TEST_F(CameraListTest, AFailedRTSPPictureFallsBackToTheCamerasOwnPictureElseMarksItWithoutSignal)
{
    for (const char* host : {"127.0.0.2", "127.0.0.5", "127.0.0.6"})
        fakes.servePicture(host);
    const auto rtsp = [this](const char* name, const char* host) {
        auto camera = makeCamera(name, host, CameraProtocol::panasonicAW, fakes.port(), CameraVideo::rtsp());
        camera.streamURL = std::string("rtsp://") + host + "/MediaInput/h264/stream_1";
        return camera;
    };
    const auto serving = rtsp("Serving", "127.0.0.2");
    const auto silent = rtsp("Silent", "127.0.0.3");
    const auto changed = rtsp("Changed", "127.0.0.4");
    // The operator chose RTSP for the first in the editor; for the second RTSP and then another
    // picture, and a later re-probe found RTSP again.
    const auto chosen = rtsp("Chosen", "127.0.0.5");
    const auto rechosen = rtsp("Rechosen", "127.0.0.6");
    state().setCameras({serving, silent, changed, chosen, rechosen});
    state().cameras().camerasWithoutSignal.set({serving.id});
    upkeep().setRTSPChosen(chosen.id, true);
    upkeep().setRTSPChosen(rechosen.id, true);
    upkeep().setRTSPChosen(rechosen.id, false);

    for (const Camera& camera : {serving, silent, changed, chosen, rechosen})
        upkeep().reportRTSPFailure(camera);
    auto moved = changed;
    moved.video = CameraVideo::ndi();
    upkeep().update(moved);

    ASSERT_TRUE(pumpUntil([&] { return state().cameras().camerasWithoutSignal.get().count(silent.id) == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return cameraNamed("Serving")->video == CameraVideo::builtIn(); }));
    ASSERT_TRUE(pumpUntil([&] { return cameraNamed("Rechosen")->video == CameraVideo::builtIn(); }));
    ASSERT_TRUE(pumpUntil([&] { return state().cameras().camerasWithoutSignal.get().count(chosen.id) == 1; }));
    EXPECT_EQ(cameraNamed("Serving")->streamURL, serving.streamURL) << "the address stays";
    EXPECT_EQ(cameraNamed("Chosen")->video, CameraVideo::rtsp()) << "the operator's choice stays, though it serves its own";
    EXPECT_EQ(state().cameras().camerasWithoutSignal.get(), (std::set<UUID> {silent.id, chosen.id}));
    EXPECT_EQ(cameraNamed("Changed")->video, CameraVideo::ndi());
}

TEST_F(CameraListTest, ASignInJustEnteredFindsThePictureBehindDigest)
{
    if (!startRTSPCamera())
        GTEST_SKIP() << "GStreamer RTSP server could not start: " << rtspCamera->failure();
    playCheck.play("127.0.0.2", test::RedirectingPlayCheck::Server::digest);
    const auto dark = makeCamera("Dark", "127.0.0.2", CameraProtocol::panasonicAW, fakes.port(), CameraVideo::none());
    const auto lit = makeCamera("Lit", "127.0.0.3", CameraProtocol::panasonicAW, fakes.port());
    state().setCameras({dark, lit});

    test::StandardErrorCapture trace;
    upkeep().reprobeVideoAfterCredentials(lit, "operator", "secret");
    upkeep().reprobeVideoAfterCredentials(dark, test::GStreamerCamera::kUser, test::GStreamerCamera::kPassword);
    ASSERT_TRUE(pumpUntil([&] { return cameraNamed("Dark")->video == CameraVideo::rtsp(); }, 30s));
    EXPECT_EQ(cameraNamed("Dark")->streamURL, "rtsp://127.0.0.2/MediaInput/h264/stream_1");
    EXPECT_EQ(cameraNamed("Lit")->video, CameraVideo::builtIn());
    EXPECT_EQ(playCheck.asked(), std::vector<std::string> {"rtsp://127.0.0.2/MediaInput/h264/stream_1"});
    EXPECT_EQ(linesTagged(trace.text(), "[reprobe] "), "[reprobe] Lit: video is already builtIn, skipping\n"
                            "[reprobe] Dark: probing with username 'operator'\n"
                            "[reprobe] Dark: result rtsp, url rtsp://127.0.0.2/MediaInput/h264/stream_1\n");
}

TEST_F(CameraListTest, RepairTracesAppearOnlyWithTheSwitchAndNeverShowAPassword)
{
    auto sony = makeCamera("Sony", "user:pass@10.0.0.5", CameraProtocol::sonyCGI, 52381, CameraVideo::rtsp());
    seed({sony});
    {
        test::StandardErrorCapture quiet;
        ::unsetenv("PALOMIR_TRACE");
        environment.state();
        ASSERT_TRUE(pumpUntil([&] { return cameras().front().streamURL.has_value(); }));
        EXPECT_EQ(quiet.text(), "");
    }
    environment.releaseState();
    seed({sony});
    test::StandardErrorCapture trace;
    environment.state();
    ASSERT_TRUE(pumpUntil([&] { return cameras().front().streamURL.has_value(); }));
    // The sign-in typed into the address went to the keyring at launch: the usual address is the
    // plain host's, and the repair finds the sign-in where it belongs.
    EXPECT_EQ(cameras().front().streamURL, "rtsp://10.0.0.5/video1");
    EXPECT_EQ(trace.text(),
              "[heal] Sony: port 52381 was stale for sonyCGI, cleared\n"
              "[heal-rtsp] scanning 1 cameras\n"
              "[heal-rtsp] Sony: candidate, protocol sonyCGI\n"
              "[heal-rtsp] Sony: credentials found\n"
              "[heal-rtsp] Sony: empty RTSP URL filled with rtsp://10.0.0.5/video1\n");
}

// A list an earlier version wrote with a password in a camera's address and another's RTSP
// address: at launch the sign-ins move to the keyring and neither camera file keeps them, with the
// main thread never waiting on a keyring slow to take them; one typed into an address later goes
// the same way.
TEST_F(CameraListTest, SignInsInAddressesMoveToTheKeyringAtLaunchAndWhenTyped)
{
    auto typed = makeCamera("Typed", "user:hostSecret41@127.0.0.2");
    auto streamed = makeCamera("Streamed", "127.0.0.3", CameraProtocol::sonyCGI, {}, CameraVideo::rtsp());
    streamed.streamURL = "rtsp://admin:rtspSecret97@127.0.0.3/video1";
    seed({typed, streamed});
    seed({typed, streamed}); // the previous version holds them too
    const auto fileTexts = [&] {
        upkeep().waitForSaves();
        std::string text;
        for (const char* name : {"cameras.json", "cameras.previous.json"}) {
            std::ifstream in(storeFolder() / name, std::ios::binary);
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    };
    const auto signIn = [](const Camera& camera) {
        auto found = CameraCredentials::credential(camera.id);
        return found ? found->username + " " + found->password : std::string("none");
    };
    {
        test::HeldKeyringSaves held(environment.secrets());
        state();
        held.returned();
        EXPECT_FALSE(held.releasedLate()) << "the start-up waited for the keyring";
        EXPECT_EQ(cameraNamed("Typed")->host, "127.0.0.2");
        EXPECT_NE(fileTexts().find("hostSecret41"), std::string::npos) << "the file let go of a sign-in not yet kept";
    }
    EXPECT_TRUE(pumpUntil([&] { return fileTexts().find("Secret") == std::string::npos; }));
    EXPECT_EQ(cameraNamed("Typed")->username, "user");
    EXPECT_EQ(cameraNamed("Streamed")->streamURL, "rtsp://127.0.0.3/video1");
    EXPECT_EQ(signIn(typed), "user hostSecret41");
    EXPECT_EQ(signIn(streamed), "admin rtspSecret97");

    auto edited = *cameraNamed("Typed");
    edited.host = "op:editSecret73@127.0.0.4";
    upkeep().update(edited);
    EXPECT_EQ(cameraNamed("Typed")->host, "127.0.0.4");
    EXPECT_TRUE(pumpUntil([&] { return signIn(typed) == "op editSecret73"; }));
    upkeep().persist();
    EXPECT_EQ(fileTexts().find("Secret"), std::string::npos);
}

} // namespace
} // namespace palomir
