#pragma once

#include "TestSupport/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace palomir::test {

// How long the files of a real-time take may last. Opening the writers and finishing them take a
// while on a loaded machine, so a file holds at least the time from the start's return to the
// stop's call and at most the time from the start's call to the stop's return, and may differ from
// either by half a second.
struct CaptureTakeSpan {
    double shortest = 0;
    double longest = 0;

    void expectHolds(double duration) const
    {
        EXPECT_GE(duration, shortest - 0.5);
        EXPECT_LE(duration, longest + 0.5);
    }

    // Calls `start`, lets the devices run for `span` while the main thread handles what they post,
    // then calls `stop`.
    static CaptureTakeSpan record(const std::function<void()>& start, std::chrono::milliseconds span,
                                  const std::function<void()>& stop)
    {
        const auto startCalled = std::chrono::steady_clock::now();
        start();
        const auto started = std::chrono::steady_clock::now();
        runFor(span);
        const auto stopCalled = std::chrono::steady_clock::now();
        stop();
        return {std::chrono::duration<double>(stopCalled - started).count(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - startCalled).count()};
    }

    static void runFor(std::chrono::milliseconds span)
    {
        const auto until = std::chrono::steady_clock::now() + span;
        pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, span + std::chrono::seconds(1));
    }
};

} // namespace palomir::test
