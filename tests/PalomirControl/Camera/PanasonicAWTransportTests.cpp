/*
 * Checks the Panasonic AW transport by the HTTP requests it makes and by how it reports their
 * outcome. Each test points a Camera at a loopback server, a closed port or a server that stays
 * silent, calls the shared const transport, and then reads back the requests, the PTZError or the
 * trace text. Commands report failure by throwing, whereas probe answers false. URL building and
 * speed codes are also tested directly, without a connection.
 */
#include "Camera/PanasonicAWTransport.h"
#include "Camera/PTZError.h"
#include "Net/HTTPClient.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/PTZTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

Camera cameraAt(std::string host, std::optional<std::int64_t> port)
{
    Camera camera;
    camera.name = "AW";
    camera.host = std::move(host);
    camera.port = port;
    return camera;
}

Camera cameraOf(const LoopbackHTTPServer& server) { return cameraAt("127.0.0.1", server.port()); }

const PanasonicAWTransport aw(HTTPClient::palomirControl());

} // namespace

TEST(PanasonicAWTransport, SpeedCodes)
{
    // The value is held to -1..1, multiplied by 49, rounded with halves away from zero, and added
    // to 50. So 0.5 gives 24.5, then 25, then "75". Around the centre, -0.0101 gives -0.4949 and
    // stays at "50", while -0.0103 gives -0.5047 and becomes "49".
    const std::pair<double, const char*> cases[] = {
        {1, "99"}, {-1, "01"}, {0, "50"}, {0.5, "75"}, {-0.3, "35"}, {0.3, "65"},
        {2, "99"}, {-2, "01"}, {0.004, "50"}, {-0.0101, "50"}, {0.0103, "51"}, {-0.0103, "49"},
    };
    for (auto [value, code] : cases)
        EXPECT_EQ(PanasonicAWTransport::speedCode(value), code) << value;
}

TEST(PanasonicAWTransport, EveryOperationSendsItsExactRequest)
{
    LoopbackHTTPServer server;
    const Camera camera = cameraOf(server);
    // Each entry pairs a call with the target it must produce. The # that starts a pan/tilt
    // command travels as %23, because a bare # would begin a URL fragment. Speeds and preset
    // numbers are two digits, so preset 7 is sent as 07. In the PTS command pan comes before tilt:
    // 0.5 and -0.5 give 75 and 25.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { aw.drive(PTZAxis::pan, 1, camera); }, "/cgi-bin/aw_ptz?cmd=%23P99&res=1"},
        {[&] { aw.drive(PTZAxis::pan, 0, camera); }, "/cgi-bin/aw_ptz?cmd=%23P50&res=1"},
        {[&] { aw.drive(PTZAxis::zoom, 0.004, camera); }, "/cgi-bin/aw_ptz?cmd=%23Z50&res=1"},
        {[&] { aw.drive(PTZAxis::tilt, -2, camera); }, "/cgi-bin/aw_ptz?cmd=%23T01&res=1"},
        {[&] { aw.drive(PTZAxis::focus, 1, camera); }, "/cgi-bin/aw_ptz?cmd=%23F99&res=1"},
        {[&] { aw.drive(PTZAxis::iris, 0.3, camera); }, "/cgi-bin/aw_ptz?cmd=%23I65&res=1"},
        {[&] { aw.drivePanTilt(0.5, -0.5, camera); }, "/cgi-bin/aw_ptz?cmd=%23PTS7525&res=1"},
        {[&] { aw.drivePanTilt(0, 0, camera); }, "/cgi-bin/aw_ptz?cmd=%23PTS5050&res=1"},
        {[&] { aw.recallPreset(1, camera); }, "/cgi-bin/aw_ptz?cmd=%23R01&res=1"},
        {[&] { aw.recallPreset(99, camera); }, "/cgi-bin/aw_ptz?cmd=%23R99&res=1"},
        {[&] { aw.storePreset(7, camera); }, "/cgi-bin/aw_ptz?cmd=%23M07&res=1"},
        {[&] { aw.send(CameraCommand::autoFocus(true), camera); }, "/cgi-bin/aw_cam?cmd=OAF:1&res=1"},
        {[&] { aw.send(CameraCommand::autoFocus(false), camera); }, "/cgi-bin/aw_cam?cmd=OAF:0&res=1"},
        {[&] { aw.send(CameraCommand::autoExposure(true), camera); }, "/cgi-bin/aw_cam?cmd=ORS:1&res=1"},
        {[&] { aw.send(CameraCommand::autoExposure(false), camera); }, "/cgi-bin/aw_cam?cmd=ORS:0&res=1"},
        {[&] { aw.send(CameraCommand::powerOn(true), camera); }, "/cgi-bin/aw_cam?cmd=O1&res=1"},
        {[&] { aw.send(CameraCommand::powerOn(false), camera); }, "/cgi-bin/aw_cam?cmd=O0&res=1"},
        {[&] { aw.send(CameraCommand::oneTouchFocus(), camera); }, "/cgi-bin/aw_ptz?cmd=%23OSE:69:1&res=1"},
    };
    for (const auto& [operation, target] : cases)
        operation();

    auto requests = server.requests();
    // Stops the test on a mismatch, since the loop below indexes cases by request number. That
    // pairing also relies on the calls having run in table order.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, cases[i].second);
        EXPECT_EQ(requests[i].body, "");
    }
    // One kept-alive connection carried every command.
    EXPECT_EQ(server.connections(), 1);
}

TEST(PanasonicAWTransport, PresetsOutsideTheRangeSendNothing)
{
    LoopbackHTTPServer server;
    const Camera camera = cameraOf(server);
    // 0 and 100 lie just outside the accepted range of 1 to 99.
    for (std::int64_t preset : {0, 100, -1}) {
        EXPECT_EQ(failureKind([&] { aw.recallPreset(preset, camera); }), PTZError::Kind::invalidPreset);
        EXPECT_EQ(failureKind([&] { aw.storePreset(preset, camera); }), PTZError::Kind::invalidPreset);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(PanasonicAWTransport, PortIsWrittenOnlyWhenNotEighty)
{
    // An empty url means that commandURL must refuse the port. The last entry is 2^32 + 80, whose
    // low bits are 80, so cutting it to 16 or 32 bits would make it pass for the default port.
    const struct {
        std::optional<std::int64_t> port;
        std::optional<std::string> url;
    } cases[] = {
        {std::nullopt, "http://192.168.0.10/cgi-bin/aw_ptz?cmd=%23P99&res=1"},
        {80, "http://192.168.0.10/cgi-bin/aw_ptz?cmd=%23P99&res=1"},
        {8080, "http://192.168.0.10:8080/cgi-bin/aw_ptz?cmd=%23P99&res=1"},
        {65535, "http://192.168.0.10:65535/cgi-bin/aw_ptz?cmd=%23P99&res=1"},
        // Out of range: refused, never narrowed to another port (70000 would be 4464).
        {70000, std::nullopt},
        {0, std::nullopt},
        {-1, std::nullopt},
        {std::int64_t(1) << 32 | 80, std::nullopt},
    };
    // A case without a port is printed as -99 on failure, a value that no entry uses.
    for (const auto& c : cases)
        EXPECT_EQ(PanasonicAWTransport::commandURL("aw_ptz", "#P99", cameraAt("192.168.0.10", c.port)), c.url)
            << c.port.value_or(-99);
}

TEST(PanasonicAWTransport, AddressesThatFormNoURLFailWithInvalidHost)
{
    // The four fail for different reasons: a space in the host, an IPv6 address without brackets,
    // a port above 65535, and an empty host.
    for (const auto& camera : {cameraAt("bad host", std::nullopt), cameraAt("fe80::1", std::nullopt),
                               cameraAt("127.0.0.1", 70000), cameraAt("", std::nullopt)}) {
        try {
            aw.drive(PTZAxis::pan, 1, camera);
            ADD_FAILURE() << camera.host;
        } catch (const PTZError& error) {
            EXPECT_EQ(error, PTZError::invalidHost(camera.host));
        }
        EXPECT_FALSE(aw.probe(camera, 1s)) << camera.host;
    }
}

TEST(PanasonicAWTransport, AnyHTTPReplyIsSuccess)
{
    for (const char* status : {"404 Not Found", "500 Internal Server Error", "200 OK"}) {
        LoopbackHTTPServer server([&](const LoopbackHTTPServer::Request&) {
            return LoopbackHTTPServer::reply(status, "er1");
        });
        // Neither the status nor the "er1" body counts: once a reply has arrived, the command has
        // succeeded.
        EXPECT_NO_THROW(aw.drive(PTZAxis::pan, 0.5, cameraOf(server))) << status;
        EXPECT_TRUE(aw.probe(cameraOf(server), 1s)) << status;
        auto requests = server.requests();
        // The drive comes first and the probe second, so requests[1] is the probe's own query, a
        // bare #R without a preset number.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].target, "/cgi-bin/aw_ptz?cmd=%23R&res=1");
    }
}

TEST(PanasonicAWTransport, AGoneCameraFailsFast)
{
    Camera refusing = cameraAt("127.0.0.1", closedPort());
    try {
        aw.drive(PTZAxis::zoom, 1, refusing);
        ADD_FAILURE() << "refused connection succeeded";
    } catch (const PTZError& error) {
        EXPECT_EQ(error, PTZError::transportFailure("Could not connect to the server."));
    }
    EXPECT_FALSE(aw.probe(refusing, 1s));

    // A listener that never answers: the control client gives up after its one second.
    LoopbackHTTPServer silent([](const LoopbackHTTPServer::Request&) { return std::string(); });
    auto started = std::chrono::steady_clock::now();
    try {
        aw.drive(PTZAxis::pan, 1, cameraOf(silent));
        ADD_FAILURE() << "silent camera succeeded";
    } catch (const PTZError& error) {
        EXPECT_EQ(error, PTZError::transportFailure("The request timed out."));
    }
    auto elapsed = std::chrono::steady_clock::now() - started;
    // The band around one second shows that the call really waited, instead of failing at once,
    // and that it did not wait for a second full period.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 1800ms);

    // The probe keeps to its own, shorter limit.
    started = std::chrono::steady_clock::now();
    // With a limit of 0.2 s, an answer within 800 ms cannot have come from the one-second limit
    // used by drive.
    EXPECT_FALSE(aw.probe(cameraOf(silent), 0.2s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 800ms);
}

TEST(PanasonicAWTransport, TraceLinesFollowTheSwitch)
{
    // The reply depends on the command: pan gets a 404 with readable text, and the rest get three
    // bytes that are not valid UTF-8. This covers both ways in which a body is traced.
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request& request) {
        return request.target.find("%23P") != std::string::npos ? LoopbackHTTPServer::reply("404 Not Found", "nope")
                                                                 : LoopbackHTTPServer::reply("200 OK", "\xff\xfe\x01");
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/cgi-bin/aw_ptz?cmd=";
    const Camera refusing = cameraAt("127.0.0.1", closedPort());
    const std::string refusedURL = "http://127.0.0.1:" + std::to_string(*refusing.port) + "/cgi-bin/aw_ptz?cmd=%23R05&res=1";
    // Both switch settings run the same four calls. The probe comes last and must leave no trace
    // lines even when tracing is on.
    auto run = [&] {
        testing::internal::CaptureStderr();
        aw.drive(PTZAxis::pan, 1, cameraOf(server));
        aw.drive(PTZAxis::tilt, 1, cameraOf(server));
        EXPECT_THROW(aw.recallPreset(5, refusing), PTZError);
        EXPECT_TRUE(aw.probe(cameraOf(server), 1s));
        return testing::internal::GetCapturedStderr();
    };
    {
        // The inner block ends this switch before the next one is made, so the two settings do not
        // overlap.
        TraceSwitch off(false);
        EXPECT_EQ(run(), "");
    }
    TraceSwitch on(true);
    EXPECT_EQ(run(), "AW-REQ " + base + "%23P99&res=1\n"
                     "AW-RESP status=404 body=nope\n"
                     "AW-REQ " + base + "%23T99&res=1\n"
                     "AW-RESP status=200 body=<3 bytes>\n"
                     "AW-REQ " + refusedURL + "\n"
                     "AW-REQ-FAILED " + refusedURL + " error=Could not connect to the server.\n");
}
