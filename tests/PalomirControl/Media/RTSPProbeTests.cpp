#include "Media/CameraRTSPProbe.h"
#include "Media/RTSPProbe.h"

#include "Camera/CameraProtocol.h"

#include "TestSupport/CameraBehaviour.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/ScriptedCamera.h"

#include "Net/PalomirSocketAPI.h"

#include <gtest/gtest.h>


namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::CameraConnection;
using test::CameraRequest;
using test::ScriptedCamera;

ScriptedCamera::Script replying(std::string reply)
{
    return [reply](const CameraRequest&, CameraConnection& connection) { connection.send(reply); };
}

TEST(RTSPProbe, AnswersFromTheDescribeReply)
{
    const std::string video = "v=0\r\nm=video 0 RTP/AVP 96\r\n";
    const std::pair<std::string, bool> cases[] = {
        {"RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"c\"\r\n\r\n", true},
        {"RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: " + std::to_string(video.size()) + "\r\n\r\n" + video, true},
        {"RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 26\r\n\r\nv=0\r\nm=audio 0 RTP/AVP 0\r\n", false},
        {"RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n", false},
        {"RTSP/1.0 454 Session Not Found\r\nCSeq: 1\r\n\r\n", false},
        {"RTSP/1.0 461 Unsupported Transport\r\nCSeq: 1\r\n\r\n", false},
        {"RTSP/1.0 200 OK\r\nCSeq: 1\r\nX-Note: 401\r\n\r\n", false},
    };
    for (const auto& [reply, expected] : cases) {
        ScriptedCamera camera(replying(reply));
        EXPECT_EQ(RTSPProbe::serves(camera.url("/video1"), 2).get(), expected) << reply;
        ASSERT_EQ(camera.requests().size(), 1u);
        EXPECT_EQ(camera.requests().front().text, RTSPProbe::request(camera.url("/video1")));
    }
}

TEST(RTSPProbe, ReadsABodyThatArrivesInALaterSegment)
{
    ScriptedCamera camera([](const CameraRequest&, CameraConnection& connection) {
        const std::string body = "v=0\r\nm=video 0 RTP/AVP 96\r\n";
        connection.send("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        std::this_thread::sleep_for(100ms);
        connection.send(body);
    });
    EXPECT_TRUE(RTSPProbe::describe(camera.url(), 2));
}

TEST(RTSPProbe, SilenceEndsAtTheTimeout)
{
    ScriptedCamera camera([](const CameraRequest&, CameraConnection&) {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RTSPProbe::describe(camera.url(), 0.3));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
}

TEST(RTSPProbe, UnusableAddressesSendNothing)
{
    int lookups = 0;
    PalomirSocketAPI::setResolver([&](const std::string&, std::uint16_t, std::int32_t, std::int32_t, bool) {
        ++lookups;
        return std::vector<PalomirSocketAddress> {};
    });
    for (const std::string url : {"no address", "rtsp:///x", "rtsp://cam:99999999/x", "rtsp://cam/x\r\nX: y"})
        EXPECT_FALSE(RTSPProbe::describe(url, 1)) << url;
    EXPECT_EQ(lookups, 0);
    PalomirSocketAPI::setResolver({});
}

TEST(RTSPProbe, TriesOnlyTheFirstResolvedAddressOnTheRightPort)
{
    ScriptedCamera camera(replying("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n"));
    std::vector<std::uint16_t> asked;
    std::uint16_t closedPort = 0;
    {
        ScriptedCamera gone(replying(""));
        closedPort = gone.port();
    }
    PalomirSocketAPI::setResolver([&](const std::string&, std::uint16_t port, std::int32_t, std::int32_t, bool) {
        asked.push_back(port);
        return std::vector<PalomirSocketAddress> {test::loopbackAddress(port == 554 ? camera.port() : closedPort), test::loopbackAddress(camera.port())};
    });
    EXPECT_TRUE(RTSPProbe::describe("rtsp://camera.test/video1", 1)) << "no port: 554";
    EXPECT_FALSE(RTSPProbe::describe("rtsp://camera.test:8554/video1", 1)) << "the second address is never tried";
    PalomirSocketAPI::setResolver({});
    EXPECT_EQ(asked, (std::vector<std::uint16_t> {554, 8554}));
    EXPECT_EQ(camera.requests().size(), 1u);
}

TEST(CameraRTSPProbe, TriesTheSonyFormThenThePanasonicForm)
{
    // A camera that plays only at the Panasonic address: every other DESCRIBE is a 404.
    auto standard = test::standardCamera({});
    ScriptedCamera camera([standard](const CameraRequest& request, CameraConnection& connection) {
        if (request.method == "DESCRIBE" && !request.url.ends_with("/MediaInput/h264/stream_1"))
            return connection.send(test::cameraReply(request, 404));
        standard(request, connection);
    });
    // The camera's address is a plain host; the look-up leads its RTSP port to the scripted camera.
    const std::string host = "camera.test";
    PalomirSocketAPI::setResolver([&](const std::string&, std::uint16_t, std::int32_t, std::int32_t, bool) {
        return std::vector<PalomirSocketAddress> {test::loopbackAddress(camera.port())};
    });
    EXPECT_EQ(CameraProtocol(CameraProtocol::onvif).probedRTSPURL(host, std::nullopt),
              "rtsp://" + host + "/MediaInput/h264/stream_1");
    PalomirSocketAPI::setResolver({});
    std::vector<std::string> describes;
    for (const auto& request : camera.requests())
        if (request.method == "DESCRIBE")
            describes.push_back(request.url);
    EXPECT_EQ(describes, (std::vector<std::string> {"rtsp://" + host + "/video1", "rtsp://" + host + "/MediaInput/h264/stream_1"}));

    std::vector<std::string> tried;
    const auto never = [&](const std::string& url, const std::optional<RTSPCredentials>& credentials, std::chrono::milliseconds timeout) {
        tried.push_back(url + (credentials ? " " + credentials->username : "") + " " + std::to_string(timeout.count()));
        return false;
    };
    EXPECT_EQ(CameraRTSPProbe::probedRTSPURL("cam", RTSPCredentials {"admin", "pw"}, never), std::nullopt);
    EXPECT_EQ(tried, (std::vector<std::string> {"rtsp://cam/video1 admin 3000", "rtsp://cam/MediaInput/h264/stream_1 admin 3000"}));
    tried.clear();
    const auto first = [&](const std::string& url, const std::optional<RTSPCredentials>&, std::chrono::milliseconds) {
        tried.push_back(url);
        return true;
    };
    EXPECT_EQ(CameraRTSPProbe::probedRTSPURL("cam", std::nullopt, first), "rtsp://cam/video1");
    EXPECT_EQ(tried.size(), 1u) << "the second form is not tried once the first plays";
}

// A port, path or user part in a camera's address would steer the probe elsewhere or send a
// sign-in in the request line: no address is formed from it, nothing is looked up or sent.
TEST(CameraRTSPProbe, AnAddressWithAPortPathOrUserPartIsNeverProbed)
{
    ScriptedCamera camera(test::standardCamera({}));
    int lookups = 0;
    PalomirSocketAPI::setResolver([&](const std::string&, std::uint16_t, std::int32_t, std::int32_t, bool) {
        ++lookups;
        return std::vector<PalomirSocketAddress> {test::loopbackAddress(camera.port())};
    });
    const std::string at = "127.0.0.1:" + std::to_string(camera.port());
    const std::string refused[] = {at + "/x?", "user:pass@127.0.0.1", "user:pass@" + at, "cam\r\nX: y"};
    for (const auto& host : refused) {
        EXPECT_TRUE(CameraRTSPProbe::candidates(host).empty()) << host;
        EXPECT_FALSE(CameraProtocol(CameraProtocol::sonyCGI).rtspURL(host)) << host;
        EXPECT_FALSE(CameraProtocol(CameraProtocol::onvif).probedRTSPURL(host, std::nullopt)) << host;
    }
    PalomirSocketAPI::setResolver({});
    EXPECT_EQ(lookups, 0);
    EXPECT_TRUE(camera.requests().empty()) << camera.requests().front().text;
}

} // namespace
} // namespace palomir
