#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace palomir::test {

// Runs the main thread's queued work until `done` holds or `limit` passes; whether it held.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::sendPostedEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One pass of the whole event loop, timers included, that first sleeps in the loop until an event
// comes or `most` passes. A wait made of these leaves the processor to the work it waits for, where
// polling the loop without waiting would spin a core.
inline void runEventsOnce(std::chrono::milliseconds most = std::chrono::milliseconds(2))
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(most);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The same with the whole event loop, timers included: for work paced by Qt timers.
inline bool runEventsUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        runEventsOnce();
    }
    return true;
}

} // namespace palomir::test
