#pragma once

#include "Scheduling/ScheduledWork.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace palomir {

class MainThreadScheduler;

// The one clock the schedule rows share: a tick every 20 s carrying the wall-clock time, started
// by the first row shown and left running for the clock's life, so rows build no timer of their
// own. Main thread only.
class ScheduleClock : public QObject {
    Q_OBJECT
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::seconds kInterval {20};

    // `scheduler` must outlive the clock.
    ScheduleClock(MainThreadScheduler& scheduler, WallClock wallClock, QObject* parent = nullptr);

    std::chrono::system_clock::time_point now() const { return wallClock_(); }
    // Starts the ticks unless they run already.
    void start();
    bool isRunning() const { return running_; }

signals:
    void ticked(std::chrono::system_clock::time_point now);

private:
    MainThreadScheduler& scheduler_;
    WallClock wallClock_;
    ScheduledWork ticks_;
    bool running_ = false;
};

} // namespace palomir
