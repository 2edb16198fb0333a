#pragma once

#include <chrono>
#include <functional>

namespace palomir {

// A pulled preview's clock: every pull started at the same interval runs from one shared timer, so
// eight tiles pulling 30 times a second wake the main thread 30 times, not 240, and their pictures
// reach the shared repaint together. Work repeating at a pull's interval (a level meter's
// smoothing) rides the same timer and costs no wake-up of its own. A shared timer runs only while
// one of its pulls is started. Main thread only.
class PreviewPull {
public:
    PreviewPull(std::chrono::milliseconds interval, std::function<void()> pull);
    ~PreviewPull();
    PreviewPull(const PreviewPull&) = delete;
    PreviewPull& operator=(const PreviewPull&) = delete;

    void start();
    void stop();
    bool isActive() const { return active_; }
    // The shared timers running now: one per interval some started pull has.
    static int runningTimers();

private:
    class Clock;

    std::chrono::milliseconds interval_;
    std::function<void()> pull_;
    bool active_ = false;
};

} // namespace palomir
