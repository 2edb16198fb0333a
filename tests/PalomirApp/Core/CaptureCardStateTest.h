#pragma once

#include "Core/AppState.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecorderEngine.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace palomir::test {

// The state built on the capture-card simulator (emptied before and after each test), with a pump
// that runs the main thread's events and, in virtual time, the work that falls due.
class CaptureCardStateTest : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kSettleLimit {30};

    explicit CaptureCardStateTest(TestAppEnvironment::Clock clock) : env_(clock) {}

    void SetUp() override
    {
        SimControl::reset();
        env_.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    }

    void TearDown() override
    {
        env_.releaseState();
        SimControl::reset();
    }

    AppState& state() { return env_.state(); }

    // Runs the main thread's events and timers until `done` holds; whether it did.
    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = kSettleLimit)
    {
        return runEventsUntil(
            [&] {
                runDueWork();
                return done();
            },
            limit);
    }
    // What falls due now in virtual time; nothing on the Qt clock, whose timers fire by themselves.
    virtual void runDueWork() {}

    TestAppEnvironment env_;
};

} // namespace palomir::test
