/*
 * Runs CameraImaging against small HTTP servers on loopback and checks what comes back: the
 * requests the server recorded, the trace text on stderr and the returned result. FakeAWCamera
 * plays the Panasonic side, answering the identity query and the form posts, while FakeSonyCamera
 * can also demand a sign-in. The model read from the identity answer picks the picture size, which
 * the settings requests must then carry. A test builds its target with cameraOf, calls
 * CameraImaging, often inside traced, and then reads the server's record.
 */
#include "Camera/CameraImaging.h"
#include "TestSupport/FakeSonyCamera.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "SonyTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

using Request = LoopbackHTTPServer::Request;
using StreamRequest = CameraImaging::StreamRequest;

// Starts from the Sony test camera and swaps the protocol, so the cameras here share one loopback
// host and differ in protocol and port. Tests also pass a closed port or 70000 to get a camera
// that cannot be reached.
Camera cameraOf(CameraProtocol protocol, int port)
{
    Camera camera = sonyAt(port);
    camera.protocolKind = protocol;
    return camera;
}

// An AW camera on loopback: answers "QID" with `identity` and each form post with the status
// its path is given (200 when not listed).
struct FakeAWCamera {
    // The handler keeps its own copies of both arguments, as it runs after the constructor's
    // parameters are gone.
    explicit FakeAWCamera(std::string identity, std::map<std::string, std::string> statuses = {})
        : server([identity, statuses](const Request& request) {
              // Matched by prefix because the target carries a query (?cmd=QID&res=1). It comes
              // before the lookup below, so a status listed for this path would have no effect.
              if (request.target.rfind("/cgi-bin/aw_cam", 0) == 0)
                  return LoopbackHTTPServer::reply("200 OK", identity);
              auto status = statuses.find(request.target);
              return LoopbackHTTPServer::reply(status == statuses.end() ? "200 OK" : status->second, "");
          })
    {
    }

    // Gathers the form fields posted to one exact target. Repeated posts are merged, a later value
    // replacing an earlier one, and a target nobody asked for gives an empty map. Values stay as
    // sent, without percent-decoding.
    std::map<std::string, std::string> formOf(const std::string& target) const
    {
        std::map<std::string, std::string> fields;
        for (const auto& request : server.requests()) {
            if (request.target != target)
                continue;
            std::string_view body = request.body;
            while (!body.empty()) {
                auto piece = body.substr(0, body.find('&'));
                auto equals = piece.find('=');
                // With no '=' in the piece, equals is npos and npos + 1 wraps to 0, so the whole
                // piece becomes both key and value.
                fields[std::string(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
                // The extra 1 skips the '&'. The last field has none: for "a=1" this would remove
                // 4 of 3 characters, which is undefined for a string_view, so min stops at the
                // end.
                body.remove_prefix(std::min(body.size(), piece.size() + 1));
            }
        }
        return fields;
    }

    LoopbackHTTPServer server;
};

// Returns what the operation writes to stderr while tracing is on. GoogleTest allows one stderr
// capture at a time, so calls must not be nested.
std::string traced(const std::function<void()>& operation)
{
    TraceSwitch on(true);
    testing::internal::CaptureStderr();
    operation();
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(CameraImaging, ModelRules)
{
    const Camera aw = cameraOf(CameraProtocol::panasonicAW, 80);
    const Camera sony = cameraOf(CameraProtocol::sonyCGI, 80);
    // The smaller size needs both the AW protocol and a matching model. Letter case and a suffix
    // do not matter, so aw-ue100w and AW-HE40SW get 1280x720, while "UE100" on a Sony camera stays
    // at 1920x1080.
    const std::tuple<Camera, std::optional<std::string>, StreamRequest> cases[] = {
        {aw, "AW-UE100", {1280, 720, 25, true}},
        {aw, "aw-ue100w", {1280, 720, 25, true}},
        {aw, "AW-HE40SW", {1280, 720, 25, true}},
        {aw, "AW-UE150", {1920, 1080, 25, true}},
        {aw, std::nullopt, {1920, 1080, 25, true}},
        {sony, "UE100", {1920, 1080, 25, true}},
        {cameraOf(CameraProtocol::viscaIP, 80), "HE40", {1920, 1080, 25, true}},
    };
    for (const auto& [camera, model, want] : cases) {
        EXPECT_EQ(CameraImaging::streamRequest(camera, model), want) << model.value_or("none");
        EXPECT_EQ(CameraImaging::targetFrameRate(camera, model), 25);
    }
    EXPECT_EQ(CameraImaging::frameRate(25), CameraImaging::FrameRate::pal25);
    EXPECT_EQ(CameraImaging::frameRate(50), CameraImaging::FrameRate::pal50);
    EXPECT_EQ(CameraImaging::frameRate(30), std::nullopt);
}

TEST(CameraImaging, PanasonicIdentification)
{
    // The model is the text after OID:, trimmed of blanks and line ends but with its letter case
    // kept. Nothing left after trimming, another prefix, or the byte 0xFF, which cannot occur in
    // UTF-8, gives no model.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"OID:AW-UE100", "AW-UE100"},
        {"  OID: aw-he40 \r\n", "aw-he40"},
        {"OID:", std::nullopt},
        {"OID:   \r\n", std::nullopt},
        {"ER1:QID", std::nullopt},
        {"OID:\xff", std::nullopt},
    };
    for (const auto& [answer, model] : cases) {
        FakeAWCamera camera(answer);
        EXPECT_EQ(CameraImaging::identifyModel(cameraOf(CameraProtocol::panasonicAW, camera.server.port()), std::nullopt),
                  model) << answer;
        auto request = camera.server.requests().at(0);
        EXPECT_EQ(request.target, "/cgi-bin/aw_cam?cmd=QID&res=1");
        EXPECT_EQ(request.header("User-Agent"), "Palomir");
    }
    // An unreachable camera and a port above 65535 must both end in nullopt, not in an exception.
    EXPECT_EQ(CameraImaging::identifyModel(cameraOf(CameraProtocol::panasonicAW, closedPort()), std::nullopt), std::nullopt);
    EXPECT_EQ(CameraImaging::identifyModel(cameraOf(CameraProtocol::panasonicAW, 70000), std::nullopt), std::nullopt);
}

TEST(CameraImaging, PanasonicCameraGetsItsJPEGStreamSettings)
{
    const std::pair<std::string, std::string> cases[] = {{"OID:AW-UE100", "1280"}, {"OID:AW-UE150", "1920"}, {"OID:", "1920"}};
    for (const auto& [answer, width] : cases) {
        FakeAWCamera camera(answer);
        const Camera target = cameraOf(CameraProtocol::panasonicAW, camera.server.port());
        auto trace = traced([&] { EXPECT_TRUE(CameraImaging::optimiseForRecording(target, std::nullopt)); });
        // Whole maps are compared, so a missing field fails the test just as an unexpected one
        // does.
        EXPECT_EQ(camera.formOf("/cgi-bin/set_jpeg"), (std::map<std::string, std::string> {
            {"jpeg_transmit1", "1"}, {"resol_stream1", width}, {"quality_1280_1", "5"}, {"quality_1280_2", "8"}}));
        EXPECT_EQ(camera.formOf("/cgi-bin/set_livestart"), (std::map<std::string, std::string> {
            {"stream", "jpeg"}, {"jpeg_interval", "25"}, {"jpeg_quality", "1"}}));
        for (const auto& request : camera.server.requests()) {
            if (request.method != "POST")
                continue;
            EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
            EXPECT_EQ(request.header("User-Agent"), "Palomir");
        }
        const std::string base = "http://127.0.0.1:" + std::to_string(camera.server.port()) + "/cgi-bin/";
        // substr(4) drops "OID:", and the bare "OID:" has nothing after it, hence "unknown". For
        // AW-UE100 the line ends in want=1280x720@25.
        EXPECT_NE(trace.find("IMG-MODEL host=127.0.0.1 model=" + (answer.size() > 4 ? answer.substr(4) : "unknown")
                             + " want=" + width + "x" + (width == "1280" ? "720" : "1080") + "@25\n"),
                  std::string::npos) << trace;
        EXPECT_NE(trace.find("IMG-POST " + base + "set_jpeg jpeg_transmit1=1&resol_stream1=" + width), std::string::npos);
        EXPECT_NE(trace.find("IMG-POST-RESP set_livestart status=200\n"), std::string::npos);
    }
}

TEST(CameraImaging, PanasonicSucceedsWhenEitherPostIsAccepted)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"200 OK", "500 Internal Server Error", true},
        {"500 Internal Server Error", "204 No Content", true},
        {"500 Internal Server Error", "404 Not Found", false},
    };
    for (auto [jpeg, live, accepted] : cases) {
        FakeAWCamera camera("OID:AW-UE150", {{"/cgi-bin/set_jpeg", jpeg}, {"/cgi-bin/set_livestart", live}});
        EXPECT_EQ(CameraImaging::optimiseForRecording(cameraOf(CameraProtocol::panasonicAW, camera.server.port()),
                                                      std::nullopt),
                  accepted) << jpeg << " " << live;
        // One identity query and two posts: a refused post must not keep the other from being
        // sent.
        EXPECT_EQ(camera.server.requests().size(), 3u);
    }
    auto trace = traced([] {
        EXPECT_FALSE(CameraImaging::optimiseForRecording(cameraOf(CameraProtocol::panasonicAW, closedPort()), std::nullopt));
    });
    EXPECT_NE(trace.find("IMG-POST-FAILED set_jpeg\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("IMG-POST-FAILED set_livestart\n"), std::string::npos) << trace;
}

// The first post is held until the second arrives: only posts in flight together both succeed.
TEST(CameraImaging, PanasonicPostsOverlap)
{
    // The handler uses these three by reference, so they are declared before the server and
    // outlive it.
    std::mutex mutex;
    std::condition_variable arrived;
    bool liveStarted = false;
    LoopbackHTTPServer server([&](const Request& request) {
        std::unique_lock lock(mutex);
        if (request.target == "/cgi-bin/set_livestart") {
            liveStarted = true;
            arrived.notify_all();
            // Refused on purpose, so the overall result rests on set_jpeg alone.
            return LoopbackHTTPServer::reply("500 Internal Server Error", "");
        }
        // wait_for releases the mutex while it waits, which lets the set_livestart handler in to
        // set the flag. If set_jpeg were sent first and its answer awaited, the 1500 ms would run
        // out, both posts would fail and the call would return false.
        if (request.target == "/cgi-bin/set_jpeg" && !arrived.wait_for(lock, 1500ms, [&] { return liveStarted; }))
            return LoopbackHTTPServer::reply("503 Service Unavailable", "");
        return LoopbackHTTPServer::reply("200 OK", "OID:AW-UE100");
    });
    EXPECT_TRUE(CameraImaging::optimiseForRecording(cameraOf(CameraProtocol::panasonicAW, server.port()), std::nullopt));
}

TEST(CameraImaging, ViscaAndOnvifCamerasAreLeftAlone)
{
    LoopbackHTTPServer server;
    for (auto protocol : {CameraProtocol::viscaIP, CameraProtocol::onvif}) {
        auto trace = traced([&] {
            EXPECT_FALSE(CameraImaging::optimiseForRecording(cameraOf(protocol, server.port()), std::nullopt));
        });
        // Compared as a whole: the model line is written, but no request or post line may follow
        // it.
        EXPECT_EQ(trace, "IMG-MODEL host=127.0.0.1 model=unknown want=1920x1080@25\n");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(CameraImaging, SonyCameraGetsItsVideoSettingsThroughItsSignIn)
{
    FakeSonyCamera camera(FakeSonyCamera::Login {"admin", "secret"}, [](const Request& request) {
        bool inquiry = request.target.rfind("/command/inquiry.cgi", 0) == 0;
        return LoopbackHTTPServer::reply("200 OK", inquiry ? "ModelName=SRG-X400&CGIVersion=2.0" : "");
    });
    const Camera target = cameraOf(CameraProtocol::sonyCGI, camera.port());
    const CameraImaging::Credential login {"admin", "secret"};
    auto trace = traced([&] { EXPECT_TRUE(CameraImaging::optimiseForRecording(target, login)); });
    const std::string settings = "/command/video.cgi?Codec3=jpeg&ImageSize3=1920x1080&FrameRate3=25&Quality3=8";
    // The inquiry comes first, since its answer supplies the model, and then a single write with
    // the settings in its query.
    EXPECT_EQ(camera.accepted(), (std::vector<std::string> {"/command/inquiry.cgi?inq=system", settings}));
    auto write = camera.requests().back();
    EXPECT_EQ(write.target, settings);
    EXPECT_EQ(write.header("Referer"), "http://127.0.0.1:" + std::to_string(camera.port()) + "/index.html");
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.port()) + settings;
    EXPECT_EQ(trace, "IMG-MODEL host=127.0.0.1 model=SRG-X400 want=1920x1080@25\n"
                     "IMG-REQ " + url + "\n"
                     "IMG-RESP status=200 body=\n");

    // Without the sign-in the camera refuses, and the write fails.
    EXPECT_FALSE(CameraImaging::optimiseForRecording(target, std::nullopt));
    EXPECT_EQ(camera.accepted().size(), 2u);
}

TEST(CameraImaging, SonyRefusalIsTracedWithTheBodysFirst200Characters)
{
    // The two-byte "é" sits before the cut, so cutting by bytes and cutting by characters give
    // different results.
    const std::string page = "<html>" + std::string(150, 'x') + "\xC3\xA9" + std::string(150, 'y') + "</html>";
    FakeSonyCamera camera(std::nullopt, [&](const Request&) { return LoopbackHTTPServer::reply("401 Unauthorized", page); });
    auto trace = traced([&] {
        EXPECT_FALSE(CameraImaging::optimiseForRecording(cameraOf(CameraProtocol::sonyCGI, camera.port()), std::nullopt));
    });
    // 6 for "<html>", 150 x, 1 for "é" and 43 y make 200 characters, or 201 bytes. The newline in
    // the search below proves that the trace stops there.
    auto body = page.substr(0, 201); // 200 characters: the "é" is two bytes
    EXPECT_NE(trace.find("IMG-RESP status=401 body=" + body + "\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("model=unknown"), std::string::npos);

    auto failed = traced([] {
        EXPECT_FALSE(CameraImaging::optimiseForRecording(cameraOf(CameraProtocol::sonyCGI, closedPort()), std::nullopt));
    });
    EXPECT_NE(failed.find("IMG-REQ-FAILED http://127.0.0.1:"), std::string::npos) << failed;
}
