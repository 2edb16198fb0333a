#include "Engines/Controllers/ControllerHub.h"
#include "Engines/Controllers/SdlGamepadBackend.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace palomir;

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(3);
// Far below the 125 a second of a poll every 8 ms, far above the one wake-up that ends the wait.
constexpr long kIdleWakeupLimit = 10;

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

template <class Case>
bool contains(const std::vector<ControllerEvent>& events, const std::function<bool(const Case&)>& match)
{
    for (const auto& event : events) {
        if (auto* e = std::get_if<Case>(&event.value); e && match(*e))
            return true;
    }
    return false;
}

// The times this thread gave up the processor since it started: each a wake-up to come.
long voluntarySwitches()
{
    std::ifstream status("/proc/thread-self/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

// SDL with no display and no devices.
class SdlGamepadBackendTest : public ::testing::Test {
protected:
    SdlGamepadBackendTest()
    {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        auto backend = std::make_unique<SdlGamepadBackend>();
        sdl = backend.get();
        hub = std::make_unique<ControllerHub>(std::move(backend));
        hub->onEvent = [this](const ControllerEvent& event) { events.push_back(event); };
        hub->start();
    }

    int argc = 0;
    QCoreApplication app {argc, nullptr};
    SdlGamepadBackend* sdl = nullptr;
    std::unique_ptr<ControllerHub> hub;
    std::vector<ControllerEvent> events;
};

// With no controller attached nothing polls: the main thread sleeps through an idle second.
TEST_F(SdlGamepadBackendTest, WithNoControllerTheMainThreadSleeps)
{
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    EXPECT_FALSE(sdl->isPolling());
    QEventLoop idle;
    QTimer::singleShot(std::chrono::seconds(1), &idle, &QEventLoop::quit);
    const long before = voluntarySwitches();
    ASSERT_GE(before, 0);
    idle.exec();
    const long woken = voluntarySwitches() - before;
    EXPECT_LT(woken, kIdleWakeupLimit) << woken << " wake-ups in an idle second";
    RecordProperty("idle_wakeups", int(woken));
}

// A virtual gamepad stands in for a real one and travels the whole path from SDL's device notice
// and event queue through the main-thread poll to the hub's events; polling ends once it has gone.
TEST_F(SdlGamepadBackendTest, VirtualGamepadConnectsMovesAndLeaves)
{
    ControllerHub& hub = *this->hub;
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();

    SDL_VirtualJoystickDesc desc {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << desc.nbuttons) - 1;
    desc.name = "Test Pad";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    if (!SDL_IsGameController(index)) {
        SDL_JoystickDetachVirtual(index);
        GTEST_SKIP() << "SDL does not map the virtual device as a game controller here";
    }

    auto connected = [&] {
        return contains<ControllerEvent::Connected>(events, [](const auto& e) { return e.name == "Test Pad"; });
    };
    ASSERT_TRUE(pumpUntil(connected));
    EXPECT_EQ(hub.connectedNames(), std::vector<std::string> { "Test Pad" });
    EXPECT_TRUE(sdl->isPolling());

    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MAX);
    auto panning = [&] {
        return contains<ControllerEvent::Axis>(events, [](const auto& e) { return e.axis == PTZAxis::pan && e.value == 1.0; });
    };
    EXPECT_TRUE(pumpUntil(panning));
    SDL_JoystickClose(joystick);

    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    auto gone = [&] {
        return contains<ControllerEvent::Disconnected>(events, [](const auto& e) { return e.name == "Test Pad"; });
    };
    ASSERT_TRUE(pumpUntil(gone));
    // The moving pan axis was stopped before the pad was reported gone.
    EXPECT_TRUE((contains<ControllerEvent::Axis>(events, [](const auto& e) { return e.axis == PTZAxis::pan && e.value == 0; })));
    EXPECT_TRUE(hub.connectedNames().empty());
    EXPECT_TRUE(pumpUntil([&] { return !sdl->isPolling(); },
                          std::chrono::milliseconds(SdlGamepadBackend::kSettleMs) + kWaitLimit));
}

} // namespace
