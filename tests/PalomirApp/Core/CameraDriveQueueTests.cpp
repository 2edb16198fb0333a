// The one road of drive and stop requests, against a loopback AW camera that logs every command.
#include "Camera/CameraControlCentre.h"
#include "Camera/UDPSocket.h"
#include "Core/CameraDriveQueue.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

using namespace std::chrono_literals;

// A camera that is slow to answer a move: speeds pile up behind it while the requests keep coming.
std::chrono::milliseconds slowMoves(const std::string& command)
{
    return command == "#PTS5050" ? 0ms : 3ms;
}

TEST(CameraDriveQueue, AStopAfterHundredsOfSpeedsIsTheCameraLastWord)
{
    test::TempHome home;
    for (bool stopEverything : {false, true}) {
        SCOPED_TRACE(stopEverything ? "ending with a stop of everything" : "ending with a zero speed");
        test::FakeAWCamera fake(slowMoves);
        const Camera camera = fake.record();
        CameraControlCentre control(std::make_shared<UDPSocket>());
        {
            CameraDriveQueue queue(control);
            for (int i = 0; i < 400; ++i) {
                const double speed = i % 2 ? 0.8 : -0.6;
                queue.drive(camera, {{PTZAxis::pan, speed}, {PTZAxis::tilt, -speed}});
                // A move is on its way to the camera before the rest pile up behind it.
                if (i == 0) {
                    ASSERT_TRUE(test::waitFor([&] { return fake.moved(PTZAxis::pan); }, 5s));
                }
            }
            if (stopEverything)
                queue.stopEverything();
            else
                queue.drive(camera, {{PTZAxis::pan, 0}, {PTZAxis::tilt, 0}});
            queue.drain();
        }
        ASSERT_TRUE(test::waitFor([&] { return control.session(camera)->flushRunning() == false; }, 10s));
        EXPECT_EQ(fake.lastWord(PTZAxis::pan), "stop");
        EXPECT_EQ(fake.lastWord(PTZAxis::tilt), "stop");
    }
}

} // namespace
} // namespace palomir
