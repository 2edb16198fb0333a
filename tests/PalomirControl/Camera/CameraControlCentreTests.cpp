/*
 * Checks how the control centre hands out one session per camera id and what is sent when a
 * session is stopped. VISCA traffic goes to a recording socket that the fixture shares with the
 * centre, so a test drives an axis and then reads the datagrams by host; the Panasonic case talks
 * to a loopback HTTP server instead. A drive has to be waited for, whereas the stops caused by a
 * protocol change, forget or stopEverything are out by the time the call returns, so their counts
 * are read at once.
 */
#include "Camera/CameraControlCentre.h"
#include "Camera/PanasonicAWTransport.h"
#include "Camera/SonyCGITransport.h"
#include "Camera/ViscaIPTransport.h"
#include "TestSupport/NetTestSupport.h"
#include "RecordingUDPSending.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/PTZTestSupport.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

// Each call draws a fresh id, and sessions are kept by id, so two calls give two cameras even with
// the same host.
Camera centreCamera(CameraProtocol protocol, std::string host = "10.0.0.5")
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = "Stage left";
    camera.host = std::move(host);
    camera.protocolKind = protocol;
    return camera;
}

class CameraControlCentreTest : public testing::Test {
protected:
    TempHome home;
    std::shared_ptr<RecordingUDPSending> socket = std::make_shared<RecordingUDPSending>();
    // Declared after socket because members are built in order and this one takes the pointer.
    CameraControlCentre centre {socket};
};

TEST_F(CameraControlCentreTest, TheFirstRequestMakesTheSessionAndLaterOnesGetTheSameOne)
{
    TraceSwitch trace(true);
    auto camera = centreCamera(CameraProtocol::viscaIP);
    auto first = centre.session(camera);
    auto second = centre.session(camera);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(logLinesContaining("camera-session camera=Stage left"), 1u);
}

TEST_F(CameraControlCentreTest, AnEditedRecordReachesTheSameSession)
{
    auto camera = centreCamera(CameraProtocol::viscaIP);
    auto session = centre.session(camera);
    camera.host = "10.0.0.6";
    // The id is unchanged, so the edit reaches the running session and its next drive goes to the
    // new host.
    EXPECT_EQ(centre.session(camera), session);
    session->drive(PTZAxis::zoom, 1);
    ASSERT_TRUE(waitFor([&] { return !socket->sent().empty(); }, 3s));
    EXPECT_THAT(socket->bodies("10.0.0.6"), ElementsAre("01 04 07 27"));
}

TEST_F(CameraControlCentreTest, EachProtocolGetsItsTransport)
{
    struct Case {
        CameraProtocol camera;
        CameraProtocol transport;
    };
    // ONVIF is the one case where the two kinds differ: such a camera is driven through the
    // Panasonic transport.
    for (const auto& c : {Case {CameraProtocol::panasonicAW, CameraProtocol::panasonicAW},
                          Case {CameraProtocol::viscaIP, CameraProtocol::viscaIP},
                          Case {CameraProtocol::sonyCGI, CameraProtocol::sonyCGI},
                          Case {CameraProtocol::onvif, CameraProtocol::panasonicAW}}) {
        auto session = centre.session(centreCamera(c.camera));
        const PTZTransport& transport = session->transport();
        EXPECT_EQ(transport.protocolKind(), c.transport) << c.camera.rawValue();
        // The reported kind could be right on the wrong class, so the concrete type is checked
        // too.
        bool rightType = c.transport == CameraProtocol::viscaIP ? dynamic_cast<const ViscaIPTransport*>(&transport) != nullptr
            : c.transport == CameraProtocol::sonyCGI ? dynamic_cast<const SonyCGITransport*>(&transport) != nullptr
                                                      : dynamic_cast<const PanasonicAWTransport*>(&transport) != nullptr;
        EXPECT_TRUE(rightType) << c.camera.rawValue();
    }
}

TEST_F(CameraControlCentreTest, EveryViscaCameraSharesTheOneSocket)
{
    auto left = centre.session(centreCamera(CameraProtocol::viscaIP, "10.0.0.5"));
    auto right = centre.session(centreCamera(CameraProtocol::viscaIP, "10.0.0.6"));
    left->drive(PTZAxis::focus, 1);
    right->drive(PTZAxis::focus, -1);
    ASSERT_TRUE(waitFor([&] { return socket->sent().size() == 2; }, 3s));
    EXPECT_THAT(socket->bodies("10.0.0.5"), ElementsAre("01 04 08 27"));
    EXPECT_THAT(socket->bodies("10.0.0.6"), ElementsAre("01 04 08 37"));
}

TEST_F(CameraControlCentreTest, AProtocolChangeStopsTheOldSessionThenMakesANewOne)
{
    LoopbackHTTPServer awCamera;
    auto camera = centreCamera(CameraProtocol::viscaIP, "127.0.0.1");
    auto old = centre.session(camera);
    old->drive(PTZAxis::pan, 1);
    // The pan datagram must be out before the protocol changes, or it could not be relied on to
    // come first in the list below.
    ASSERT_TRUE(waitFor([&] { return !old->flushRunning(); }, 3s));

    camera.protocolKind = CameraProtocol::panasonicAW;
    camera.port = awCamera.port();
    auto replacement = centre.session(camera);
    EXPECT_NE(replacement, old);
    // The first entry is the drive. The other four are the stop, which session() sends before it
    // returns the replacement.
    EXPECT_THAT(socket->bodies("127.0.0.1"), ElementsAre("01 06 01 32 00 02 03", "01 06 01 00 00 03 03", "01 06 01 00 00 03 03",
                                                         "01 04 07 00", "01 04 08 00"));
    EXPECT_EQ(centre.session(camera), replacement);

    replacement->drive(PTZAxis::zoom, 1);
    ASSERT_TRUE(waitFor([&] { return awCamera.requests().size() == 1; }, 3s));
    EXPECT_EQ(awCamera.requests()[0].target, "/cgi-bin/aw_ptz?cmd=%23Z99&res=1");
}

TEST_F(CameraControlCentreTest, OverlappingRequestsDuringAProtocolChangeShareOneNewSession)
{
    auto camera = centreCamera(CameraProtocol::viscaIP);
    centre.session(camera);
    socket->setDelay(camera.host, 50ms); // the old session's stops take a while
    camera.protocolKind = CameraProtocol::onvif;
    // std::launch::async forces real threads, and both only read camera, which no longer changes.
    // Four stop datagrams at 50 ms each leave about 200 ms for the second request to arrive during
    // the first one's work.
    auto first = std::async(std::launch::async, [&] { return centre.session(camera); });
    auto second = std::async(std::launch::async, [&] { return centre.session(camera); });
    auto a = first.get();
    auto b = second.get();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->camera().protocolKind, CameraProtocol::onvif);
    EXPECT_EQ(socket->bodies(camera.host).size(), 4u); // one stop of the old session, not two
}

TEST_F(CameraControlCentreTest, ForgetStopsAndDropsTheSession)
{
    auto camera = centreCamera(CameraProtocol::viscaIP);
    centre.forget(camera.id); // nothing to forget
    EXPECT_TRUE(socket->sent().empty());

    auto session = centre.session(camera);
    centre.forget(camera.id);
    // An idle session is stopped as well: no drive went before, yet four datagrams are sent.
    EXPECT_EQ(socket->bodies(camera.host).size(), 4u);
    // session still holds the old object, so a new one cannot occupy the same address and pass for
    // it.
    EXPECT_NE(centre.session(camera), session);
}

TEST_F(CameraControlCentreTest, StopEverythingStopsAllCamerasAtOnceAndKeepsTheirSessions)
{
    auto started = std::chrono::steady_clock::now();
    // No session exists yet, so there is nothing to wait for.
    centre.stopEverything();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);

    auto left = centreCamera(CameraProtocol::viscaIP, "10.0.0.5");
    auto right = centreCamera(CameraProtocol::viscaIP, "10.0.0.6");
    auto leftSession = centre.session(left);
    auto rightSession = centre.session(right);
    // Each camera's four stop datagrams take 1 s, plus a 20 ms pause after each of five axes.
    socket->setDelay(left.host, 250ms);
    socket->setDelay(right.host, 250ms);
    started = std::chrono::steady_clock::now();
    centre.stopEverything();
    auto took = std::chrono::steady_clock::now() - started;
    // 4 * 250 ms + 5 * 20 ms = 1100 ms, the time one camera needs: the call does not return until
    // the stops are done.
    EXPECT_GE(took, 1100ms);
    // At once, not one after the other (which would take 2.2 s): the two cameras' sends overlap.
    // Counted rather than timed, so a loaded machine cannot make it pass or fail.
    EXPECT_EQ(socket->mostAtOnce(), 2u);
    EXPECT_EQ(socket->bodies(left.host).size(), 4u);
    EXPECT_EQ(socket->bodies(right.host).size(), 4u);
    EXPECT_EQ(centre.session(left), leftSession);
    EXPECT_EQ(centre.session(right), rightSession);
}

} // namespace
