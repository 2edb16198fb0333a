// The picture-source probe's order against real peers: the stand-in NDI runtime, the GStreamer RTSP
// camera behind the redirecting play check, and fake cameras on their own loopback addresses.
#include "Core/PictureSourceProbe.h"
#include "Engines/Capture/NDISources.h"
#include "NDIStandinSender.h"
#include "RedirectingPlayCheck.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/DiscoveryFakes.h"
#include "TestSupport/MainLoop.h"

#include <gtest/gtest.h>

#include <QObject>

#include <set>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::RedirectingPlayCheck;

// Answers the built-in picture request (Panasonic form, or Sony's still) only at the hosts given.
test::LoopbackHTTPServer::Handler picturesAt(std::set<std::string> hosts)
{
    // The set is moved into the lambda, so the handler owns its hosts and stays usable after this
    // function returns.
    return [hosts = std::move(hosts)](const test::LoopbackHTTPServer::Request& request) {
        const bool still = request.target == test::kAWSnapshot || request.target == "/oneshotimage1";
        // A known path at an unlisted host falls through to the same 404 as an unknown path, so
        // the address asked decides the answer.
        if (still && hosts.count(test::hostOf(request)))
            return test::reply("200 OK", test::jpegBody());
        return test::reply("404 Not Found");
    };
}

// One case of the table. The plays flag is set up before the probe runs, while expected and asked
// are checked after it. The asked list is exact and ordered, and an empty one means the play check
// must not be consulted.
struct ProbeRow {
    const char* name;
    std::string host;
    CameraProtocol protocol;
    bool plays;
    PictureSource expected;
    std::vector<std::string> asked;
};

TEST(PictureSourceProbeTest, FirstMatchWinsInTheProbeOrder)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    ASSERT_TRUE(palomirndi_available()) << "stand-in runtime not on the search list";
    RedirectingPlayCheck playCheck(&camera);
    test::CameraFarm farm(test::addressRange("127.0.0", 2, 8), picturesAt({"127.0.0.4", "127.0.0.7"}));
    auto ndiCamera = test::ndiStandinSender("Cam Two", "127.0.0.2:5961");
    auto ndiNeighbour = test::ndiStandinSender("Cam Twenty", "127.0.0.20:5961");

    ManualMainThreadScheduler scheduler;
    NDISources ndi(scheduler, [] { return palomirndi_available(); });
    ndi.start();
    // Time moves only by hand on this scheduler, so work delayed by start() needs this step before
    // the probe looks for sources.
    scheduler.advance(NDISources::kCreateDelay);
    PictureSourceProbe probe(ndi, playCheck.probe());

    const auto aw = [](const std::string& host) { return "rtsp://" + host + "/MediaInput/h264/stream_1"; };
    const auto sony = [](const std::string& host) { return "rtsp://" + host + "/video1"; };
    // Each row has its own host, because playCheck is shared and a host told to play in one row
    // must not change a later one.
    const std::vector<ProbeRow> rows {
        {"an NDI source on the host wins over a playing address", "127.0.0.2", CameraProtocol::panasonicAW, true,
         {CameraVideo::ndi(), "Cam Two"}, {}},
        {"the usual address plays", "127.0.0.3", CameraProtocol::panasonicAW, true, {CameraVideo::rtsp(), aw("127.0.0.3")},
         {aw("127.0.0.3")}},
        {"a silent usual address goes straight to the built-in picture", "127.0.0.4", CameraProtocol::panasonicAW, false,
         {CameraVideo::builtIn(), std::nullopt}, {aw("127.0.0.4")}},
        {"VISCA tries both forms, then nothing answers", "127.0.0.5", CameraProtocol::viscaIP, false,
         {CameraVideo::none(), std::nullopt}, {sony("127.0.0.5"), aw("127.0.0.5")}},
        {"ONVIF takes the first form that plays", "127.0.0.6", CameraProtocol::onvif, true,
         {CameraVideo::rtsp(), sony("127.0.0.6")}, {sony("127.0.0.6")}},
        {"a Sony camera's own still", "127.0.0.7", CameraProtocol::sonyCGI, false, {CameraVideo::builtIn(), std::nullopt},
         {sony("127.0.0.7")}},
        {"nothing anywhere", "127.0.0.8", CameraProtocol::panasonicAW, false, {CameraVideo::none(), std::nullopt},
         {aw("127.0.0.8")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.plays)
            playCheck.play(row.host);
        // The log of asked addresses grows across rows, so its length here marks where this row's
        // part begins. The first three rows add 0, 1 and 1 entries, so the VISCA row skips two and
        // compares the next two.
        const auto before = playCheck.asked().size();
        QObject context;
        std::optional<PictureSource> result;
        probe.run(&context, {row.host, farm.port(), row.protocol}, std::nullopt,
                  [&result](PictureSource found) { result = std::move(found); });
        EXPECT_FALSE(result) << "the answer comes later, on the main thread";
        // This is an assertion because the lines below dereference result, which stays empty if
        // the wait times out.
        ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }, 30s));
        EXPECT_EQ(result->video, row.expected.video);
        EXPECT_EQ(result->streamURL, row.expected.streamURL);
        const auto asked = playCheck.asked();
        // Comparing the whole tail also proves where the probe stopped: the ONVIF row fails if the
        // second form is asked after the first one played.
        EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end()), row.asked);
    }
}

} // namespace
} // namespace palomir
