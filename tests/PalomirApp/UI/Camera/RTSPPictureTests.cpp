// RTSP camera pictures against the GStreamer RTSP camera (open, Basic and Digest servers) and the
// scripted camera, for what a real server will not do on demand.
#include "CameraPictureFixture.h"

#include "Camera/CameraCredentials.h"
#include "Fixture/StreamCameras.h"
#include "Support/ThreadName.h"
#include "TestSupport/CameraBehaviour.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/RefusingPort.h"
#include "TestSupport/RTPFixture.h"
#include "TestSupport/ScriptedCamera.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "UI/Camera/FeedNotice.h"
#include "UI/Camera/RTSPPicture.h"
#include "UI/Camera/RTSPSurface.h"
#include "UI/Design/Palette.h"

#include <future>
#include <thread>

namespace palomir {
namespace {

using test::runEventsUntil;
using Packets = std::vector<std::vector<std::uint8_t>>;

constexpr std::size_t kRTPHeaderSize = 12;
constexpr std::uint8_t kNALTypeMask = 0x1F;
constexpr std::uint8_t kFragmentUnit = 28;
constexpr std::uint8_t kReservedNALType = 23;

// The fixture's RTP packets cut into access units at the marker bit.
std::vector<Packets> accessUnits(const std::string& fixture)
{
    std::vector<Packets> units(1);
    for (auto& packet : test::RTPFixture::rawPackets(fixture)) {
        const bool marker = packet[1] & 0x80;
        units.back().push_back(std::move(packet));
        if (marker)
            units.emplace_back();
    }
    units.pop_back();
    return units;
}

// Gives every NAL unit of the access unit a reserved type: no slice to decode, so the unit fails.
void corrupt(Packets& unit)
{
    for (auto& packet : unit) {
        auto& header = packet[kRTPHeaderSize];
        auto& type = (header & kNALTypeMask) == kFragmentUnit ? packet[kRTPHeaderSize + 1] : header;
        type = std::uint8_t((type & ~kNALTypeMask) | kReservedNALType);
    }
}

Packets joined(const std::vector<Packets>& units, std::size_t from, std::size_t to)
{
    Packets packets;
    for (std::size_t i = from; i < to; ++i)
        packets.insert(packets.end(), units[i].begin(), units[i].end());
    return packets;
}

class RTSPPictureTest : public test::CameraPictureTest {
protected:
    static Camera rtspCamera(std::optional<std::string> url) { return test::rtspCamera("Stage", std::move(url)); }

    static RTSPPicture& rtsp(const CameraFeedView& view)
    {
        auto* picture = qobject_cast<RTSPPicture*>(view.picture());
        EXPECT_TRUE(picture) << "not the RTSP picture";
        return *picture;
    }

    // Waits until the view has shown `more` new pictures with no message over them.
    bool plays(const CameraFeedView& view, std::uint64_t more = 5)
    {
        auto& picture = rtsp(view);
        if (!picture.surface())
            return false;
        const auto from = picture.surface()->preview().framesShown();
        return runEventsUntil(
            [&] { return picture.surface()->preview().framesShown() >= from + more && !picture.message(); },
            kPictureLimit);
    }

    bool says(const CameraFeedView& view, const QString& message)
    {
        return runEventsUntil([&] { return rtsp(view).message() == message; }, kPictureLimit);
    }

    // Runs the event loop for the span; false as soon as `holds` does not.
    static bool holdsFor(const std::function<bool()>& holds, std::chrono::milliseconds span)
    {
        const auto until = std::chrono::steady_clock::now() + span;
        bool held = true;
        runEventsUntil([&] { return !(held = holds()) || std::chrono::steady_clock::now() >= until; },
                       span + std::chrono::seconds(1));
        return held;
    }

    static bool reconnecting(RTSPPicture& picture)
    {
        return picture.message() == RTSPReconnection::kReconnecting && picture.tone() == StreamPicture::Tone::warning
            && test::spokenDescription(picture) == RTSPReconnection::kReconnecting;
    }

    // A loss is seen within this; a server back is playing again within kBackLimit.
    static constexpr auto kLossLimit = std::chrono::seconds(5);
    static constexpr auto kBackLimit = std::chrono::seconds(5);

    test::GStreamerCamera server;
};

TEST_F(RTSPPictureTest, BothCodecsPlayAtTheSourceSizeAndTheCameraRegainsItsSignal)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    for (const char* mount : {"/h264aac", "/h265pcmu"}) {
        SCOPED_TRACE(mount);
        Camera camera = rtspCamera(server.openURL(mount));
        state().setCameras({camera});
        state().cameras().camerasWithoutSignal.set({camera.id});
        auto view = show(camera);
        EXPECT_TRUE(says(*view, "Connecting…"));
        ASSERT_TRUE(plays(*view));
        // The camera's picture, as it sends it (the view shows it shrunk to its own size).
        const PreviewFormat* format = rtsp(*view).surface()->preview().format();
        ASSERT_TRUE(format);
        EXPECT_EQ(QSize(int(format->width()), int(format->height())), QSize(320, 240));
        EXPECT_FALSE(state().cameras().camerasWithoutSignal.get().count(camera.id));
    }
}

// A sentence about a camera that cannot be reached stands on the empty picture, not over the last
// picture of the address shown before.
TEST_F(RTSPPictureTest, AFailureAfterAnotherAddressPlayedHidesThatAddresssLastPicture)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    test::RefusingPort refusing;
    Camera camera = rtspCamera(server.openURL("/h264aac"));
    state().setCameras({camera});
    auto view = show(camera);
    ASSERT_TRUE(plays(*view));
    camera.streamURL = "rtsp://127.0.0.1:" + std::to_string(refusing.port()) + "/stream";
    view->setCamera(camera);
    ASSERT_TRUE(runEventsUntil(
        [&] { return rtsp(*view).message() && rtsp(*view).message() != QStringLiteral("Connecting\u2026"); },
        kPictureLimit));
    const QImage shown = test::grabbed(rtsp(*view));
    // Above the centred sentence, where the colour bars stood.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 8), Palette::mediaPlaceholder());
}

TEST_F(RTSPPictureTest, NoAddressShowsTheNoticeAndMakesNoClient)
{
    for (const auto& url : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto view = show(rtspCamera(url));
        auto& picture = rtsp(*view);
        EXPECT_EQ(picture.surface(), nullptr);
        ASSERT_TRUE(picture.notice());
        EXPECT_EQ(picture.notice()->title(), "No RTSP address set");
        EXPECT_EQ(picture.notice()->remedy(), "Settings › Cameras › this camera › Stream address.");
        EXPECT_FALSE(picture.message());
    }
}

TEST_F(RTSPPictureTest, SignedInServersPlayOnlyWithTheStoredSignIn)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    for (const auto& url : {server.basicURL("/h264aac"), server.digestURL("/h264aac")}) {
        SCOPED_TRACE(url);
        Camera camera = rtspCamera(url);
        state().setCameras({camera});
        auto refused = show(camera);
        EXPECT_TRUE(runEventsUntil([&] { return rtsp(*refused).message() && rtsp(*refused).message() != "Connecting…"; },
                                   kPictureLimit));
        EXPECT_EQ(rtsp(*refused).surface()->preview().framesShown(), 0u);
        refused.reset();

        CameraCredentials::store(test::GStreamerCamera::kUser, test::GStreamerCamera::kPassword, camera.id);
        auto admitted = show(camera);
        EXPECT_TRUE(plays(*admitted));
        CameraCredentials::remove(camera.id);
    }
}

TEST_F(RTSPPictureTest, ANewAddressReplacesTheClientAndTheSameAddressKeepsIt)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    Camera camera = rtspCamera(server.openURL("/h264aac"));
    state().setCameras({camera});
    auto view = show(camera);
    ASSERT_TRUE(plays(*view));

    view->setCamera(camera);
    EXPECT_FALSE(rtsp(*view).message()) << "the same address restarted the client";
    EXPECT_TRUE(plays(*view));

    camera.streamURL = server.openURL("/h265pcmu");
    view->setCamera(camera);
    EXPECT_EQ(rtsp(*view).surface()->url(), camera.streamURL);
    EXPECT_TRUE(says(*view, "Connecting…"));
    EXPECT_TRUE(plays(*view));

    camera.streamURL = "";
    view->setCamera(camera);
    EXPECT_EQ(rtsp(*view).surface(), nullptr);
    ASSERT_TRUE(rtsp(*view).notice());
}

// The camera sees what each client sends: the same address sends nothing more, a new one ends the
// old session with TEARDOWN before the new address is described.
TEST_F(RTSPPictureTest, ANewAddressTearsDownTheOldSessionOnTheCamera)
{
    test::ScriptedCamera server(test::standardCamera({}));
    Camera camera = rtspCamera(server.url("/first"));
    state().setCameras({camera});
    auto view = show(camera);
    ASSERT_TRUE(runEventsUntil([&] { return rtsp(*view).surface()->preview().framesShown() > 0 && !rtsp(*view).message(); },
                               kPictureLimit));
    const auto before = server.requests().size();
    view->setCamera(camera);
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), before) << "the same address spoke to the camera again";

    camera.streamURL = server.url("/second");
    view->setCamera(camera);
    constexpr std::size_t kTeardownAndNewSession = 5;
    EXPECT_TRUE(runEventsUntil(
        [&] { return server.requests().size() >= before + kTeardownAndNewSession && !rtsp(*view).message(); },
        kPictureLimit));
    std::vector<std::string> after;
    for (const auto& request : server.requests())
        after.push_back(request.method + " " + (request.url.find("/first") != std::string::npos ? "first" : "second"));
    after.erase(after.begin(), after.begin() + std::ptrdiff_t(before));
    EXPECT_EQ(after, (std::vector<std::string> {"TEARDOWN first", "OPTIONS second", "DESCRIBE second", "SETUP second",
                                                "PLAY second"}));

    // Removed: the client tears down its session off the main thread, and no thread stays behind.
    const auto requests = server.requests().size();
    view.reset();
    EXPECT_TRUE(runEventsUntil(
        [&] {
            return server.requests().size() > requests && server.requests().back().method == "TEARDOWN"
                && test::threadsNamed(ThreadName::compact("Palomir RTSP client")) == 0
                && test::threadsNamed(ThreadName::compact("preview decoder")) == 0;
        },
        kPictureLimit));
}

// The server goes away mid-stream: the last picture stays under "Reconnecting…" through the
// retries that fail, and the camera is back by itself soon after its server.
TEST_F(RTSPPictureTest, ACameraWhoseServerStopsSaysReconnectingAndPlaysAgainWhenItReturns)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    Camera camera = rtspCamera(server.openURL("/h264aac"));
    state().setCameras({camera});
    auto view = show(camera);
    ASSERT_TRUE(plays(*view));
    auto& picture = rtsp(*view);
    const auto& preview = picture.surface()->preview();

    server.stop();
    ASSERT_TRUE(runEventsUntil([&] { return reconnecting(picture); }, kLossLimit));
    EXPECT_TRUE(holdsFor([&] { return reconnecting(picture); }, RTSPReconnection::kPause * 2))
        << "a retry that failed again said " << picture.message().value_or("nothing").toStdString();
    ASSERT_TRUE(preview.format()) << "the last picture was dropped";

    const auto frozen = preview.framesShown();
    ASSERT_TRUE(server.restart());
    EXPECT_TRUE(runEventsUntil([&] { return preview.framesShown() >= frozen + 2 && !picture.message(); }, kBackLimit));
    EXPECT_TRUE(test::spokenDescription(picture).isEmpty());
    EXPECT_FALSE(state().cameras().camerasWithoutSignal.get().count(camera.id)) << "still left out of the grid";
}

// A camera whose stream ends after each PLAY: the surface keeps making clients until the view
// closes or shows another address, and none after.
TEST_F(RTSPPictureTest, RetriesEndWhenTheViewClosesOrTheAddressChanges)
{
    test::ScriptedCamera server(test::standardCamera({.endAfterPlay = true}));
    test::RefusingPort refusing;
    const std::string refused = "rtsp://127.0.0.1:" + std::to_string(refusing.port()) + "/stream";
    for (const bool closeTheView : {true, false}) {
        SCOPED_TRACE(closeTheView ? "the view closes" : "the address changes");
        Camera camera = rtspCamera(server.url());
        state().setCameras({camera});
        const int before = server.connections();
        auto view = show(camera);
        EXPECT_TRUE(runEventsUntil([&] { return reconnecting(rtsp(*view)); }, kPictureLimit));
        ASSERT_TRUE(runEventsUntil([&] { return server.connections() >= before + 2; }, kPictureLimit))
            << "no new client after the stream ended";

        if (closeTheView) {
            view.reset();
        } else {
            camera.streamURL = refused;
            view->setCamera(camera);
            // A camera never seen playing keeps saying why, plainly, through its own retries.
            const auto refusal = [&] {
                const auto& message = rtsp(*view).message();
                return message && message != "Connecting…" && message != RTSPReconnection::kReconnecting
                    && rtsp(*view).tone() == StreamPicture::Tone::plain;
            };
            EXPECT_TRUE(runEventsUntil(refusal, kPictureLimit));
            EXPECT_TRUE(holdsFor(refusal, RTSPReconnection::kPause + std::chrono::seconds(1)))
                << "a retry said " << rtsp(*view).message().value_or("nothing").toStdString();
        }
        // A connection already on its way is let in before counting.
        runFor(std::chrono::milliseconds(500));
        const int made = server.connections();
        runFor(RTSPReconnection::kPause + std::chrono::seconds(2));
        EXPECT_EQ(server.connections(), made) << "a client was made for a view that no longer shows the camera";
    }
}

// The first camera's stream ends just before the view moves to another address: the failure its
// client queued reaches neither the new client's picture nor the application state.
TEST_F(RTSPPictureTest, AnEarlierClientsLateFailureNeverReachesItsSuccessor)
{
    std::promise<void> end;
    test::ScriptedCamera first([standard = test::standardCamera({}), ended = end.get_future().share()](
                                   const test::CameraRequest& request, test::CameraConnection& connection) {
        standard(request, connection);
        if (request.method != "PLAY")
            return;
        ended.wait_for(kPictureLimit);
        connection.close();
    });
    test::ScriptedCamera second(test::standardCamera({}));
    test::FakeAWCamera own;
    own.refuseSnapshot();
    Camera camera = own.record("Stage");
    camera.video = CameraVideo::rtsp();
    camera.streamURL = first.url();
    state().setCameras({camera});
    auto view = show(camera);
    const auto& preview = rtsp(*view).surface()->preview();
    ASSERT_TRUE(runEventsUntil([&] { return preview.framesShown() > 0 && !rtsp(*view).message(); }, kPictureLimit));

    // The main thread is busy while the stream ends: the client's report waits in its queue.
    end.set_value();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    camera.streamURL = second.url();
    view->setCamera(camera);
    // Its PLAY is answered: what the picture shows from here is the new client's.
    ASSERT_TRUE(runEventsUntil([&] { return !second.requests().empty() && second.requests().back().method == "PLAY"; },
                               kPictureLimit));
    const auto from = preview.framesShown();
    ASSERT_TRUE(runEventsUntil([&] { return preview.framesShown() > from && !rtsp(*view).message(); }, kPictureLimit));
    EXPECT_TRUE(holdsFor([&] { return !rtsp(*view).message(); }, RTSPReconnection::kPause + std::chrono::seconds(1)))
        << "the new picture said " << rtsp(*view).message().value_or("").toStdString();
    EXPECT_EQ(own.snapshotRequests(), 0u) << "the earlier client's failure was reported for the camera";
    EXPECT_FALSE(state().cameras().camerasWithoutSignal.get().count(camera.id));
    EXPECT_EQ(second.connections(), 1) << "the earlier client's failure restarted the new one";
}

// A unit that does not decode blanks the picture; the next key frame brings pictures back.
TEST_F(RTSPPictureTest, ACorruptUnitIsFollowedByPicturesAgainAfterTheNextKeyFrame)
{
    auto units = accessUnits("h264_352x198"); // key frames at 0 and 10
    ASSERT_EQ(units.size(), 20u);
    corrupt(units[5]);
    // The corrupt unit follows once a picture before it is on screen: a busy main thread would
    // otherwise meet the failure before it had shown any of them.
    std::promise<void> shown;
    std::promise<void> resume;
    test::CameraBehaviour behaviour;
    behaviour.streamAfterPlay = false;
    test::ScriptedCamera server([standard = test::standardCamera(behaviour), onScreen = shown.get_future().share(),
                                 resumed = resume.get_future().share(),
                                 good = test::interleavedPackets(joined(units, 0, 5)),
                                 corrupted = test::interleavedPackets(joined(units, 5, 6)),
                                 rest = test::interleavedPackets(joined(units, 6, units.size()))](
                                    const test::CameraRequest& request, test::CameraConnection& connection) {
        standard(request, connection);
        if (request.method != "PLAY")
            return;
        connection.send(good);
        if (onScreen.wait_for(kPictureLimit) == std::future_status::ready)
            connection.send(corrupted);
        if (resumed.wait_for(kPictureLimit) == std::future_status::ready)
            connection.send(rest);
    });
    Camera camera = rtspCamera(server.url());
    state().setCameras({camera});
    auto view = show(camera);
    const auto& preview = rtsp(*view).surface()->preview();
    EXPECT_TRUE(runEventsUntil([&] { return preview.framesShown() >= 1; }, kPictureLimit))
        << "the units before the corrupt one are shown";
    shown.set_value();
    ASSERT_TRUE(runEventsUntil([&] { return preview.hasFailed(); }, kPictureLimit));
    const auto beforeKeyFrame = preview.framesShown();

    resume.set_value();
    EXPECT_TRUE(runEventsUntil([&] { return preview.framesShown() > beforeKeyFrame && !preview.hasFailed(); },
                               kPictureLimit));
    ASSERT_TRUE(preview.format());
    EXPECT_EQ(QSize(int(preview.format()->width()), int(preview.format()->height())), QSize(352, 198));
    EXPECT_FALSE(rtsp(*view).message());
}

TEST_F(RTSPPictureTest, AFailureIsShownAndTheCameraGoesWithoutSignalOrToItsOwnPicture)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    // An unknown mount on a live server, and a closed port.
    // The camera's own picture is refused, so each report probes it once and marks it without signal.
    for (const auto& url : {server.openURL("/nothing-here"), std::string("rtsp://127.0.0.1:1/stream")}) {
        SCOPED_TRACE(url);
        test::FakeAWCamera own;
        own.refuseSnapshot();
        Camera camera = own.record("Stage");
        camera.video = CameraVideo::rtsp();
        camera.streamURL = url;
        state().setCameras({camera});
        auto view = show(camera);
        EXPECT_TRUE(runEventsUntil([&] { return state().cameras().camerasWithoutSignal.get().count(camera.id); },
                                   kPictureLimit));
        ASSERT_TRUE(rtsp(*view).message());
        EXPECT_NE(rtsp(*view).message(), "Connecting…");
        EXPECT_FALSE(rtsp(*view).message()->isEmpty());
        runFor(std::chrono::milliseconds(500));
        EXPECT_EQ(own.snapshotRequests(), 1u) << "the failure was reported more than once";
    }

    test::FakeAWCamera own;
    own.serveSnapshot(jpeg());
    Camera camera = own.record("Stage");
    camera.video = CameraVideo::rtsp();
    camera.streamURL = server.openURL("/nothing-here");
    state().setCameras({camera});
    auto view = show(camera);
    ASSERT_TRUE(runEventsUntil(
        [&] { return state().cameras().cameras.get().front().video.kind() == CameraVideo::Kind::builtIn; },
        kPictureLimit));
    view->setCamera(state().cameras().cameras.get().front());
    EXPECT_TRUE(becomesLive(*view));
}

} // namespace
} // namespace palomir
