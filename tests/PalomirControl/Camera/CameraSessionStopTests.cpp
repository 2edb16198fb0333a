#include "Camera/CameraSession.h"
#include "Camera/PanasonicAWTransport.h"
#include "Camera/SonyCGITransport.h"
#include "Camera/UDPSocket.h"
#include "Camera/ViscaIPTransport.h"
#include "Net/HTTPClient.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/FakeSonyCamera.h"
#include "TestSupport/FakeViscaCamera.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <thread>

// A release that arrives while a move is on its way to the camera (waiting in the session, in the
// batch being sent, or attempted without a reply) must still reach the camera: against loopback
// cameras of each protocol, the last word each axis receives is its stop.

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

using Milliseconds = std::chrono::milliseconds;

// What one camera received for one axis, in arrival order: "stop", or the command that moves it.
using AxisWord = FakeAWCamera::AxisWord;

// A camera on loopback that records what it received, through the transport its protocol uses.
class RecordingCamera {
public:
    virtual ~RecordingCamera() = default;
    virtual Camera record() const = 0;
    virtual std::unique_ptr<PTZTransport> transport() = 0;
    virtual std::vector<AxisWord> words() = 0;

    // Whether the camera received a word that moves the axis.
    bool moved(PTZAxis axis)
    {
        auto all = words();
        return std::any_of(all.begin(), all.end(),
                           [&](const auto& each) { return each.axis == axis && each.word != "stop"; });
    }

protected:
    static Camera camera(CameraProtocol protocol, int port)
    {
        Camera camera;
        camera.id = UUID::random();
        camera.name = "Stage";
        camera.host = "127.0.0.1";
        camera.protocolKind = protocol;
        camera.port = port;
        return camera;
    }
};

std::string stopOr(bool stop, const std::string& word)
{
    return stop ? "stop" : word;
}

// The loopback AW camera, answering each command after the delay the case gives it.
class AWCamera : public RecordingCamera {
public:
    using Delay = FakeAWCamera::Delay;

    explicit AWCamera(Delay delay) : fake_(std::move(delay)) {}

    Camera record() const override { return camera(CameraProtocol::panasonicAW, fake_.port()); }
    std::unique_ptr<PTZTransport> transport() override
    {
        return std::make_unique<PanasonicAWTransport>(HTTPClient::palomirControl());
    }
    std::vector<AxisWord> words() override { return fake_.axisWords(); }

private:
    FakeAWCamera fake_;
};

class ViscaCamera : public RecordingCamera {
public:
    Camera record() const override { return camera(CameraProtocol::viscaIP, fake_.port()); }
    std::unique_ptr<PTZTransport> transport() override
    {
        return std::make_unique<ViscaIPTransport>(std::make_shared<UDPSocket>());
    }
    std::vector<AxisWord> words() override { return fake_.axisWords(); }

private:
    FakeViscaCamera fake_;
};

class SonyCamera : public RecordingCamera {
public:
    Camera record() const override { return camera(CameraProtocol::sonyCGI, fake_.port()); }
    std::unique_ptr<PTZTransport> transport() override
    {
        return std::make_unique<SonyCGITransport>(HTTPClient::palomirControl(),
                                                  [](const Camera&) { return std::nullopt; });
    }
    std::vector<AxisWord> words() override
    {
        std::vector<AxisWord> words;
        for (const auto& target : fake_.accepted()) {
            auto value = target.substr(target.find('=') + 1);
            if (target.find("PanTiltMove=") != std::string::npos) {
                // <direction>,<pan speed>,<tilt speed>
                auto comma = value.find(',');
                auto second = value.find(',', comma + 1);
                words.push_back({PTZAxis::pan, stopOr(value.substr(comma + 1, second - comma - 1) == "0", value)});
                words.push_back({PTZAxis::tilt, stopOr(value.substr(second + 1) == "0", value)});
            } else if (target.find("ZoomMove=") != std::string::npos) {
                words.push_back({PTZAxis::zoom, stopOr(value == "stop,0", value)});
            }
        }
        return words;
    }

private:
    FakeSonyCamera fake_;
};

struct StopCase {
    const char* name;
    std::function<std::unique_ptr<RecordingCamera>()> camera;
    // Drives the session from rest; may wait on what the camera received.
    std::function<void(CameraSession&, RecordingCamera&)> moves;
    std::set<PTZAxis> moved; // axes the camera is sure to have been moved on
};

std::unique_ptr<RecordingCamera> awAnswering(AWCamera::Delay delay)
{
    return std::make_unique<AWCamera>(std::move(delay));
}

const auto atOnce = FakeAWCamera::atOnce;

// Released as soon as the pan move reached the camera: the zoom is then in the batch being sent
// (or, when the loop took pan alone, still waiting).
void panAndZoomThenRelease(CameraSession& session, RecordingCamera& camera)
{
    session.drive(PTZAxis::pan, 0.5);
    session.drive(PTZAxis::zoom, 0.8);
    ASSERT_TRUE(waitFor([&] { return camera.moved(PTZAxis::pan); }, 3s));
    session.drive(PTZAxis::pan, 0);
    session.drive(PTZAxis::tilt, 0);
    session.drive(PTZAxis::zoom, 0);
}

// Pan eases through the dead band to rest while the zoom is driven, as the standard controller
// mapping gives it for stick travel 0.5, 0.15 and 0.05; then the zoom is released.
void panThroughTheDeadBand(CameraSession& session, RecordingCamera& camera)
{
    session.drive(PTZAxis::zoom, 0.5);
    // Within the pause after the zoom's delivery.
    ASSERT_TRUE(waitFor([&] { return camera.moved(PTZAxis::zoom); }, 3s));
    for (double pan : {0.2084, 0.0058, 0.0})
        session.drive(PTZAxis::pan, pan);
    std::this_thread::sleep_for(5ms);
    session.drive(PTZAxis::zoom, 0);
}

const StopCase stopCases[] = {
    {"AW camera answering at once", [] { return awAnswering(atOnce); }, panAndZoomThenRelease, {PTZAxis::pan}},
    {"AW camera, released while the first reply is outstanding",
     [] { return awAnswering([](const std::string& command) { return command == "#PTS7550" ? 300ms : 0ms; }); },
     panAndZoomThenRelease,
     {PTZAxis::pan}},
    {"AW camera carrying out a zoom whose reply times out",
     [] { return awAnswering([](const std::string& command) { return command == "#Z89" ? 1500ms : 0ms; }); },
     [](CameraSession& session, RecordingCamera& camera) {
         session.drive(PTZAxis::zoom, 0.8);
         ASSERT_TRUE(waitFor([&] { return camera.moved(PTZAxis::zoom); }, 3s));
         ASSERT_TRUE(waitFor([&] { return !session.flushRunning(); }, 5s)); // the attempt failed
         session.drive(PTZAxis::zoom, 0);
     },
     {PTZAxis::zoom}},
    {"VISCA camera, pan through the dead band",
     [] { return std::make_unique<ViscaCamera>(); },
     panThroughTheDeadBand,
     {PTZAxis::zoom}},
    {"Sony camera, pan through the dead band",
     [] { return std::make_unique<SonyCamera>(); },
     panThroughTheDeadBand,
     {PTZAxis::zoom}},
};

TEST(CameraSessionStops, AReleaseDuringAnUnconfirmedMoveReachesTheCamera)
{
    TempHome home;
    for (const auto& stopCase : stopCases) {
        SCOPED_TRACE(stopCase.name);
        auto camera = stopCase.camera();
        auto session = CameraSession::create(camera->record(), camera->transport());
        session->stopAllAxes(); // from rest: every axis last sent as 0
        stopCase.moves(*session, *camera);
        ASSERT_TRUE(waitFor([&] { return !session->flushRunning(); }, 5s));

        std::map<PTZAxis, std::string> last;
        std::set<PTZAxis> moved;
        for (const auto& [axis, word] : camera->words()) {
            last[axis] = word;
            if (word != "stop")
                moved.insert(axis);
        }
        for (PTZAxis axis : stopCase.moved) // the moves got there
            EXPECT_TRUE(moved.contains(axis)) << rawValue(axis);
        for (PTZAxis axis : {PTZAxis::pan, PTZAxis::tilt, PTZAxis::zoom})
            EXPECT_EQ(last[axis], "stop") << rawValue(axis);
    }
}

} // namespace
