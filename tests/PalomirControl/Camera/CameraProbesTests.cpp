/*
 * Exercises CameraProbes against loopback servers and refusing ports, from a bare connection test
 * up to the full decision about what sits at an address. CameraProbePorts carries the port
 * numbers, which lets a test point the probes at whatever ports its fakes were given. byTarget
 * turns a table of canned replies into a server handler, so a fake camera is described by the
 * targets it answers. The last test combines the single probes through identify and compares the
 * complete finding for a table of addresses.
 */
#include "Camera/CameraProbes.h"
#include "TestSupport/DiscoveryFakes.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

// Answers by request target; everything else is 404.
LoopbackHTTPServer::Handler byTarget(std::map<std::string, std::string> replies)
{
    // The map is captured by value, as the server calls the handler after byTarget has returned.
    // Targets must match exactly, query included.
    return [replies](const LoopbackHTTPServer::Request& request) {
        auto found = replies.find(request.target);
        return found != replies.end() ? found->second : reply("404 Not Found");
    };
}

// Uses the steady clock, so that a change of the system time during a test cannot distort the
// measured wait.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(CameraProbes, ConnectionTestTakesNumericAddressesOnly)
{
    LoopbackHTTPServer server;
    EXPECT_TRUE(CameraProbes::canConnect("127.0.0.1", server.port(), 1.0));
    // A name is never looked up, even one that would name this host.
    EXPECT_FALSE(CameraProbes::canConnect("localhost", server.port(), 1.0));
    // Cut to 16 bits, 70000 would become port 4464; it has to be turned down instead.
    EXPECT_FALSE(CameraProbes::canConnect("127.0.0.1", 70000, 1.0));
}

TEST(CameraProbes, RefusedConnectionAnswersAtOnce)
{
    RefusingPort refusing;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CameraProbes::canConnect("127.0.0.1", refusing.port(), 5.0));
    // Far below the 5 second timeout, so a probe that ignored the refusal and waited it out would
    // fail here.
    EXPECT_LT(secondsSince(start), 1.0);
}

TEST(CameraProbes, SilentPeerAnswersFalseAfterTheTimeout)
{
    // A listener that never accepts and whose queue is full drops further connection requests,
    // so the connect stays pending until the probe gives up.
    auto listener = listeningTCP(0);
    ASSERT_TRUE(listener);
    const int port = localPort(listener.get());
    ASSERT_NE(port, 0);

    bool timedOut = false;
    // The first attempts may still find room in the listener's queue and connect, each taking up a
    // place. One attempt that runs into the timeout is enough, so the loop stops there.
    for (int attempt = 0; attempt < 4 && !timedOut; ++attempt) {
        auto start = std::chrono::steady_clock::now();
        bool connected = CameraProbes::canConnect("127.0.0.1", port, 0.3);
        double elapsed = secondsSince(start);
        EXPECT_LT(elapsed, 2.0);
        // A quick refusal also returns false, so the elapsed time has to show that the probe
        // waited. The limit is a little under 0.3 to leave room for timer rounding.
        timedOut = !connected && elapsed >= 0.29;
    }
    EXPECT_TRUE(timedOut);
}

TEST(CameraProbes, ReachabilityStopsAtTheFirstOpenPort)
{
    RefusingPort first;
    LoopbackHTTPServer second;
    LoopbackHTTPServer third;
    RefusingPort fourth;
    CameraProbePorts ports;
    // The order matters: a refused port is passed over, the second one answers, and the two after
    // it must be left alone.
    ports.reachability = {first.port(), second.port(), third.port(), fourth.port()};
    EXPECT_TRUE(CameraProbes::reachable("127.0.0.1", ports));
    // A connection can be complete for the client before the server has counted it, hence the
    // wait. Only then is the zero for the third server worth checking.
    EXPECT_TRUE(waitFor([&] { return second.connections() == 1; }, 2s));
    EXPECT_EQ(third.connections(), 0);

    ports.reachability = {first.port(), fourth.port(), first.port(), fourth.port()};
    EXPECT_FALSE(CameraProbes::reachable("127.0.0.1", ports));
}

TEST(CameraProbes, InquiriesAreReadOnlyRequestsNamedPalomir)
{
    // The Sony inquiry is not listed and gets a 404, which makes sonyIdentity go on to the page.
    // There the lower-case "sony" in the title is enough, though it yields no model.
    LoopbackHTTPServer camera(byTarget({{kAWIdentity, reply("401 Unauthorized")},
                                        {kSonyPage, reply("200 OK", "<title>sony network camera</title>")}}));
    CameraProbePorts ports;
    ports.http = camera.port();
    EXPECT_EQ(CameraProbes::panasonicIdentity("127.0.0.1", ports), CameraProbes::PanasonicIdentity {});
    EXPECT_EQ(CameraProbes::sonyIdentity("127.0.0.1", ports), CameraProbes::SonyIdentity {});

    auto requests = camera.requests();
    // Stops the test before the indexing below if a request is missing.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, kAWIdentity);
    EXPECT_EQ(requests[1].target, kSonyInquiry);
    EXPECT_EQ(requests[2].target, kSonyPage);
    for (const auto& request : requests)
        EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(hasHeader(requests[0], "User-Agent: Palomir"));
    EXPECT_TRUE(hasHeader(requests[2], "User-Agent: Palomir"));
}

TEST(CameraProbes, SnapshotTestWantsAJPEGWithStatus200)
{
    struct Case {
        const char* name;
        std::string reply;
        bool passes;
    };
    // Status and body must both fit. The two-byte row has the JPEG start marker and nothing more,
    // so the marker alone is not accepted, and a real picture sent with 403 is refused as well.
    const Case cases[] = {
        {"jpeg", reply("200 OK", jpegBody()), true},
        {"png", reply("200 OK", "\x89PNG\r\n\x1a\n"), false},
        {"two bytes", reply("200 OK", std::string("\xFF\xD8", 2)), false},
        {"jpeg with 403", reply("403 Forbidden", jpegBody()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer camera(byTarget({{kAWSnapshot, c.reply}}));
        CameraProbePorts ports;
        ports.http = camera.port();
        EXPECT_EQ(CameraProbes::servesPicture("127.0.0.1", ports), c.passes);
        // The same snapshot reached by the other route, with the port and protocol passed directly
        // instead of through CameraProbePorts; both must agree.
        EXPECT_EQ(CameraProbes::builtInServesPicture("127.0.0.1", camera.port(), CameraProtocol::panasonicAW), c.passes);
        for (const auto& request : camera.requests())
            EXPECT_TRUE(hasHeader(request, "User-Agent: Palomir"));
    }
}

TEST(CameraProbes, SonyBuiltInPictureAsksAtTheCameraPortWithItsReferer)
{
    LoopbackHTTPServer camera(byTarget({{"/oneshotimage1", reply("200 OK", jpegBody())}}));
    EXPECT_TRUE(CameraProbes::builtInServesPicture("127.0.0.1", camera.port(), CameraProtocol::sonyCGI));
    auto requests = camera.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(hasHeader(requests[0], "Referer: http://127.0.0.1:" + std::to_string(camera.port()) + "/index.html"));
    EXPECT_TRUE(hasHeader(requests[0], "Host: 127.0.0.1:" + std::to_string(camera.port())));

    // A host with a space and port 0 are turned down before anything is sent, which the unchanged
    // request count confirms.
    EXPECT_FALSE(CameraProbes::builtInServesPicture("bad host", camera.port(), CameraProtocol::sonyCGI));
    EXPECT_FALSE(CameraProbes::builtInServesPicture("127.0.0.1", 0, CameraProtocol::sonyCGI));
    EXPECT_EQ(camera.requests().size(), 1u);
}

namespace {

// The finding a row should produce. The fakes' real ports are known only at run time, so port
// holds a selector that the loop turns into a number.
struct Expected {
    std::string name;
    int port; // 0: the web port, 1: the VISCA port
    CameraProtocol protocol;
    std::string source;
    bool confirmed;
    std::optional<std::string> model;
    bool needsCredentials;
};

// One address to identify. With webServer false the web port refuses connections, so replies plays
// no part; an empty expected means that identify must find nothing.
struct IdentityCase {
    const char* name;
    std::map<std::string, std::string> replies;
    bool webServer;
    bool viscaOpen;
    std::optional<Expected> expected;
};

} // namespace

TEST(CameraProbesIdentify, DecidesEachKindOfAddress)
{
    const std::string host = "127.0.0.1";
    // An AW answer with a picture is confirmed; with a model but no picture it is reported
    // unconfirmed, and with neither it is dropped. A Sony camera is confirmed once ModelName is
    // present, even if empty; otherwise it is reported as needing credentials. The VISCA port
    // counts only when the web port refuses, so an open one does not rescue a web server that is
    // no camera.
    const IdentityCase cases[] = {
        {"AW with model and picture",
         {{kAWIdentity, reply("200 OK", "OID:AW-UE150\r\n")}, {kAWSnapshot, reply("200 OK", jpegBody())}},
         true, false,
         Expected {"AW-UE150 (127.0.0.1)", 0, CameraProtocol::panasonicAW, CameraProbes::kSourcePanasonic, true,
                   "AW-UE150", false}},
        {"AW with a blank model names the host",
         {{kAWIdentity, reply("200 OK", "OID: \t \r\n")}, {kAWSnapshot, reply("200 OK", jpegBody())}},
         true, false,
         Expected {"127.0.0.1", 0, CameraProtocol::panasonicAW, CameraProbes::kSourcePanasonic, true, std::nullopt,
                   false}},
        {"AW with a model and no picture is unconfirmed",
         {{kAWIdentity, reply("200 OK", "OID:AW-HE40")}},
         true, false,
         Expected {"AW-HE40 (127.0.0.1)", 0, CameraProtocol::panasonicAW, CameraProbes::kSourcePanasonic, false,
                   "AW-HE40", false}},
        {"AW blank model and no picture is nothing", {{kAWIdentity, reply("200 OK", "OID:   ")}}, true, true,
         std::nullopt},
        {"answer without OID is nothing", {{kAWIdentity, reply("200 OK", "ER1:QID")}}, true, false, std::nullopt},
        {"Sony names its model after a 401",
         {{kAWIdentity, reply("401 Unauthorized")}, {kSonyInquiry, reply("200 OK", "ModelName=SRG-300H&CGIVersion=2.0")}},
         true, false,
         Expected {"SRG-300H (127.0.0.1)", 0, CameraProtocol::sonyCGI, CameraProbes::kSourceSony, true, "SRG-300H",
                   false}},
        {"Sony with an empty model",
         {{kSonyInquiry, reply("200 OK", "ModelName=&X=1")}},
         true, false,
         Expected {" (127.0.0.1)", 0, CameraProtocol::sonyCGI, CameraProbes::kSourceSony, true, "", false}},
        {"Sony that names no model needs credentials",
         {{kSonyInquiry, reply("200 OK", "CGIVersion=2.0")}},
         true, false,
         Expected {"Sony (127.0.0.1)", 0, CameraProtocol::sonyCGI, CameraProbes::kSourceSonyNeedsCredentials, false,
                   std::nullopt, true}},
        {"Sony known by its page",
         {{kSonyInquiry, reply("401 Unauthorized")}, {kSonyPage, reply("200 OK", "<h1>SONY</h1>")}},
         true, false,
         Expected {"Sony (127.0.0.1)", 0, CameraProtocol::sonyCGI, CameraProbes::kSourceSonyNeedsCredentials, false,
                   std::nullopt, true}},
        {"a web server that is no camera is nothing, VISCA port or not", {}, true, true, std::nullopt},
        {"no web server but the VISCA port",
         {},
         false, true,
         Expected {"127.0.0.1", 1, CameraProtocol::viscaIP, CameraProbes::kSourceViscaTCP, false, std::nullopt,
                   false}},
        {"nothing at all", {}, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both servers are started in every round, even if the row does not use them; the flags
        // below decide whether the probes see their ports or the refusing one.
        LoopbackHTTPServer camera(byTarget(c.replies));
        LoopbackHTTPServer visca;
        RefusingPort refusing;
        CameraProbePorts ports;
        ports.http = c.webServer ? camera.port() : refusing.port();
        ports.viscaTCP = c.viscaOpen ? visca.port() : refusing.port();

        auto finding = CameraProbes::identify(host, ports);
        // Once this holds, a finding implies that c.expected has a value, so the dereference after
        // the continue is valid.
        ASSERT_EQ(finding.has_value(), c.expected.has_value());
        if (!finding)
            continue;
        const auto& e = *c.expected;
        const int port = e.port == 0 ? ports.http : ports.viscaTCP;
        EXPECT_EQ(*finding, DiscoveredCamera(e.name, host, port, e.protocol, e.source, e.confirmed, e.model,
                                             e.needsCredentials));
        EXPECT_EQ(finding->id(), host + ":" + std::to_string(port) + ":" + std::string(e.protocol.rawValue()));
    }
}
