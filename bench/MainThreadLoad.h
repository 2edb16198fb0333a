#pragma once

#include "TestSupport/MainLoop.h"
#include "TestSupport/ThreadCPUTime.h"

#include <QEventLoop>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

namespace palomir::bench {

// CPU time every thread of the process has used so far.
inline std::chrono::nanoseconds processCPUTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A round's CPU milliseconds per second, the main thread's and the whole process's, and the units
// of work done per second.
struct Load {
    double mainThread = 0;
    double process = 0;
    double work = 0;
};

// Shows the window at `size`, lets it settle, then runs the event loop for `round`: the CPU time
// per second of it, painting included, of the main thread and of the whole process, and how far
// `done` (a count of work, such as pictures shown) went per second. On a loaded machine a thread
// gets less than a core and does less work a second, so compare CPU per unit of work there.
inline Load loadPerSecond(QWidget& window, QSize size, std::chrono::seconds round,
                          const std::function<std::uint64_t()>& done = [] { return std::uint64_t(0); })
{
    using namespace std::chrono_literals;
    window.resize(size);
    window.show();
    test::runEventsUntil([] { return false; }, 500ms);
    const auto mainBegan = test::threadCPUTime();
    const auto processBegan = processCPUTime();
    const auto doneBefore = done();
    // The application's own event loop, which sleeps until its next event: a test wait wakes
    // every 2 ms on a timer of its own, which the main thread would be charged for.
    QEventLoop loop;
    QTimer::singleShot(round, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = std::chrono::duration<double>(round).count();
    auto perSecond = [seconds](std::chrono::nanoseconds used) {
        return std::chrono::duration<double, std::milli>(used).count() / seconds;
    };
    return {perSecond(test::threadCPUTime() - mainBegan), perSecond(processCPUTime() - processBegan),
            double(done() - doneBefore) / seconds};
}

// The main thread's part of loadPerSecond.
inline double mainThreadMillisecondsPerSecond(QWidget& window, QSize size, std::chrono::seconds round)
{
    return loadPerSecond(window, size, round).mainThread;
}

} // namespace palomir::bench
