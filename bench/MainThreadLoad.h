#pragma once

#include "TestSupport/MainLoop.h"
#include "TestSupport/ThreadCPUTime.h"

#include <QSize>
#include <QWidget>

#include <chrono>

namespace palomir::bench {

// Shows the window at `size`, lets it settle, then runs the event loop for `round`: the main
// thread's CPU time per second of it, painting included, in milliseconds.
inline double mainThreadMillisecondsPerSecond(QWidget& window, QSize size, std::chrono::seconds round)
{
    using namespace std::chrono_literals;
    window.resize(size);
    window.show();
    test::runEventsUntil([] { return false; }, 500ms);
    const auto began = test::threadCPUTime();
    test::runEventsUntil([] { return false; }, round);
    const double seconds = std::chrono::duration<double>(round).count();
    return std::chrono::duration<double, std::milli>(test::threadCPUTime() - began).count() / seconds;
}

} // namespace palomir::bench
