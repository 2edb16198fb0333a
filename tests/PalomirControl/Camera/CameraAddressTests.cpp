/*
 * Checks which strings count as a camera address, and that the Panasonic and Sony paths refuse the
 * others before any network traffic. A loopback HTTP server acts as the place a bad address would
 * lead to: the drive and focus calls must throw PTZError with one fixed sentence, the probes and
 * look-ups must come back empty, and the server must have recorded no request. A last plain
 * request to the same server shows that it was reachable, so the silence before it counts.
 */
#include "Net/CameraAddress.h"

#include "Camera/CameraImaging.h"
#include "Camera/CameraProbes.h"
#include "Camera/PanasonicAWTransport.h"
#include "Camera/PTZError.h"
#include "Camera/SonyCGITransport.h"
#include "Net/HTTPClient.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "SonyTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

TEST(CameraAddress, TakesAPlainHostNameOrAddressAlone)
{
    for (const char* host : {"cam.local", "192.168.0.10", "[fe80::1]", "[::1]", "studio-cam", "caméra"})
        EXPECT_TRUE(CameraAddress::isUsable(host)) << host;
    // Held as std::string, two of them with explicit lengths, because a C string ends at the NUL:
    // the last entry would be tested as plain cam, which has nothing to refuse. An IPv6 address
    // needs its brackets, so ::1 fails where [::1] passes.
    const std::string refused[] = {"", "127.0.0.1:18080/x?", "user:pass@127.0.0.1", "cam/x", "cam?x", "cam#x", "::1",
                                   "[::1]:80", "[fe80::1P", "[::%/cg:1]", "[fe80::1%a?b]", "a b", "cam\r\nX: y", std::string("cam\x01", 4), std::string("cam\0x", 5)};
    for (const auto& host : refused)
        EXPECT_FALSE(CameraAddress::isUsable(host)) << host;
}

// The camera's address steers every request built from it: with a port, path or user part in it,
// nothing may reach the server that part names, no sign-in may be sent, and the refusal reads the
// same sentence on every path that reports one.
TEST(CameraAddress, AnAddressWithAPortPathOrUserPartReachesNothing)
{
    LoopbackHTTPServer server;
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    // The port sits in the text or in the camera's own field, so each entry would reach the
    // loopback server if it were pasted into a URL unchecked.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> addresses {
        {at + "/x?", std::nullopt}, {"user:pass@127.0.0.1", server.port()}, {"user:pass@" + at, std::nullopt}};
    const PanasonicAWTransport aw(HTTPClient::palomirControl());
    const SonyCGITransport sony(HTTPClient::palomirControl(), [](const Camera&) { return std::nullopt; });

    for (const auto& [host, port] : addresses) {
        SCOPED_TRACE(host);
        const Camera camera = sonyAt(host, port);
        Camera awCamera = camera;
        awCamera.protocolKind = CameraProtocol::panasonicAW;
        const std::string sentence = host + " is not a usable camera address.";
        const std::vector<std::function<void()>> refused {
            [&] { aw.drive(PTZAxis::pan, 1, awCamera); },
            [&] { sony.drive(PTZAxis::pan, 1, camera); },
            [&] { sony.stepFocus(std::nullopt, 1, camera); },
        };
        for (const auto& operation : refused) {
            try {
                operation();
                ADD_FAILURE() << "sent";
            } catch (const PTZError& error) {
                EXPECT_EQ(error.what(), sentence);
            }
        }
        EXPECT_FALSE(aw.probe(awCamera, 1s));
        EXPECT_FALSE(sony.probe(camera, 1s));
        EXPECT_FALSE(SonyCGITransport::captureStill(camera));
        EXPECT_FALSE(CameraImaging::identifyModel(awCamera, std::nullopt));
        EXPECT_FALSE(CameraImaging::identifyModel(camera, std::nullopt));
        EXPECT_FALSE(CameraProbes::panasonicIdentity(host, {.http = server.port()}).model);
    }
    // front() on an empty list would be undefined, but gtest evaluates the streamed message only
    // when the check fails, and then there is a request to show.
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().method << " " << server.requests().front().target;

    // The same server is asked once the address is plain, and without a sign-in.
    aw.drive(PTZAxis::pan, 0, sonyAt("127.0.0.1", server.port()));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests().front().header("Authorization"));
}

} // namespace
