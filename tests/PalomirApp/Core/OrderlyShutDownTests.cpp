#include "Core/AppDelegate.h"
#include "Core/OrderlyShutDown.h"

#include "Camera/CameraStore.h"
#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Core/ControllerActions.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Panels/VISCA/ViscaPanelListener.h"
#include "System/SettingsStore.h"
#include "TestSupport/App/ShutDownSteps.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FakeViscaCamera.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/Ffprobe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace palomir {
namespace {

using test::TestAppEnvironment;
using namespace std::chrono_literals;

// What ending the application did, recorded instead of done.
struct Ending {
    int quits = 0;
    int cleanMarks = 0;

    AppDelegate::Platform platform()
    {
        return {[this] { ++quits; }, [this] { ++cleanMarks; }};
    }
};

void seedOneCamera()
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = "Stage";
    camera.host = "127.0.0.1";
    CameraStore().save({camera});
}


TEST(AppDelegateTest, WithNothingLiveTheApplicationEndsAtOnceMarkedClean)
{
    for (const bool handedOver : {false, true}) {
        TestAppEnvironment environment;
        Ending ending;
        AppDelegate delegate(environment.manualScheduler(), ending.platform());
        if (handedOver) {
            ASSERT_FALSE(environment.state().orderlyShutDown().needsOrderlyShutdown());
            delegate.setState(&environment.state());
        }
        delegate.requestQuit();
        EXPECT_EQ(ending.quits, 1) << "handed over " << handedOver;
        EXPECT_EQ(ending.cleanMarks, 1);
        EXPECT_FALSE(delegate.isShuttingDown());
    }
}

// One configured camera is enough: a camera may still be moving.
TEST(AppDelegateTest, ACameraAloneRunsEveryStepInOrderThenEndsMarkedClean)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    seedOneCamera();
    AppState& state = environment.state();
    ASSERT_TRUE(state.orderlyShutDown().needsOrderlyShutdown());
    std::vector<std::string> steps;
    std::string savedNameAfterFirstStep;
    std::optional<double> savedSpeedAfterSecondStep;
    state.orderlyShutDown().setStepObserver([&](const std::string& step) {
        if (steps.size() == 1) {
            // Written off the main thread: what the first step asked for.
            state.cameraListUpkeep().waitForSaves();
            savedNameAfterFirstStep = CameraStore().load().front().name;
        }
        if (steps.size() == 2)
            savedSpeedAfterSecondStep = SettingsStore::shared().number(ControllerActions::kPanTiltSpeedKey);
        steps.push_back(step);
    });
    Ending ending;
    AppDelegate delegate(environment.environment().scheduler, ending.platform());
    delegate.setState(&state);

    // A rename whose debounced save has not run yet is saved first.
    auto renamed = state.cameras().cameras.get();
    renamed.front().name = "Stage left";
    state.cameras().cameras.set(renamed);
    state.cameraListUpkeep().schedulePersist();
    // So is a keyboard speed whose debounced save has not run yet.
    state.controllerActions().setKeyboardPanTiltSpeed(0.25);

    delegate.requestQuit();
    EXPECT_TRUE(delegate.isShuttingDown());
    EXPECT_EQ(ending.quits, 0) << "the quit waits for the shut-down";
    delegate.requestQuit();
    ASSERT_TRUE(test::runEventsUntil([&] { return ending.quits > 0; }));

    EXPECT_EQ(steps, test::kShutDownSteps);
    EXPECT_EQ(savedNameAfterFirstStep, "Stage left");
    EXPECT_EQ(savedSpeedAfterSecondStep, 0.25);
    EXPECT_EQ(ending.quits, 1);
    EXPECT_EQ(ending.cleanMarks, 1);
    EXPECT_FALSE(delegate.watchdogEnded());
}

// A VISCA panel sending pan speeds all through the shut-down: panel commands stop before the
// cameras do, so the camera's last pan word is a stop, and stays one after the end.
TEST(AppDelegateTest, APanelSendingSpeedsThroughTheShutDownLeavesNoCameraMoving)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    // The camera's default port, on a loopback address no other suite uses.
    test::FakeViscaCamera camera("127.0.0.121", ViscaPanelListener::defaultPort);
    CameraStore().save({camera.record("Wide")});
    environment.settings().setBool("panelEnabled", true);
    environment.settings().setInteger("panelPort", test::LoopbackUDPSocket::freePort());
    AppState& state = environment.state();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.surfaces().viscaPanelStatus.get().listening; }));

    const std::uint16_t panelPort = environment.environment().ports.viscaPanelPort;
    const std::string panRight = test::hexWire("81 01 06 01 0C 01 02 03 FF");
    test::LoopbackUDPSocket panel;
    panel.sendTo(panelPort, panRight);
    ASSERT_TRUE(test::runEventsUntil([&] { return camera.moved(PTZAxis::pan); }));
    std::atomic<bool> sending {true};
    std::thread sender([&] {
        while (sending) {
            panel.sendTo(panelPort, panRight);
            std::this_thread::sleep_for(5ms);
        }
    });

    Ending ending;
    AppDelegate delegate(environment.environment().scheduler, ending.platform());
    delegate.setState(&state);
    delegate.requestQuit();
    const bool ended = test::runEventsUntil([&] { return ending.quits > 0; });
    // Speeds that arrive after the end must not reach the camera either.
    for (const auto after = std::chrono::steady_clock::now() + 300ms; std::chrono::steady_clock::now() < after;)
        test::runEventsOnce(10ms);
    sending = false;
    sender.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(camera.lastWord(PTZAxis::pan), "stop");
}

// A USB channel recording alone is live work too: quitting finishes its file first.
TEST(AppDelegateTest, AUSBChannelRecordingAloneIsFinishedBeforeTheEnd)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    SyntheticCaptureBackend::VideoDevice device;
    device.info = {"desk", "Desk Cam", "Acme", "UVC 1", false};
    environment.capture().connect(device);
    AppState& state = environment.state();
    state.cameraInputs().refreshDevices();
    state.cameraInputs().use({"desk"});
    ASSERT_TRUE(test::runEventsUntil([&] { return state.cameraInputs().framesDelivered("desk") > 0; }));
    const auto folder = environment.home() / "Takes";
    std::filesystem::create_directories(folder);
    state.cameraInputs().startRecording(folder, "2026-12-14 01-00-00");
    test::runEventsUntil([] { return false; }, 500ms);
    ASSERT_TRUE(state.orderlyShutDown().needsOrderlyShutdown());
    Ending ending;
    AppDelegate delegate(environment.environment().scheduler, ending.platform());
    delegate.setState(&state);

    delegate.requestQuit();
    ASSERT_TRUE(test::runEventsUntil([&] { return ending.quits > 0; }));

    EXPECT_EQ(ending.cleanMarks, 1);
    EXPECT_TRUE(test::Ffprobe::decodes(folder / "Desk Cam 2026-12-14 01-00-00.mov"));
}

// A step whose completion never comes back holds the shut-down; the watchdog ends the run at 10 s
// without the clean mark.
TEST(AppDelegateTest, TheWatchdogEndsAHeldShutDownAtTenSecondsWithoutTheMark)
{
    TestAppEnvironment environment;
    seedOneCamera();
    AppState& state = environment.state();
    std::vector<std::string> steps;
    state.orderlyShutDown().setStepObserver([&steps](const std::string& step) { steps.push_back(step); });
    Ending ending;
    AppDelegate delegate(environment.manualScheduler(), ending.platform());
    delegate.setState(&state);

    // The discovery step's completion is a queued call this test never runs.
    delegate.requestQuit();
    ASSERT_EQ(steps.back(), "stop the discovery");
    environment.manualScheduler().advance(AppDelegate::kWatchdog - 1ms);
    EXPECT_EQ(ending.quits, 0);
    environment.manualScheduler().advance(1ms);
    EXPECT_EQ(ending.quits, 1);
    EXPECT_EQ(ending.cleanMarks, 0);
    EXPECT_TRUE(delegate.watchdogEnded());

    // The shut-down finishing later changes nothing.
    ASSERT_TRUE(test::runEventsUntil([&] { return steps.back() == test::kShutDownSteps.back(); }));
    test::runEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(ending.quits, 1);
    EXPECT_EQ(ending.cleanMarks, 0);
}

} // namespace
} // namespace palomir
