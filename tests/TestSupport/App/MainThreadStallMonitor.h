#pragma once

#include <QTimer>

#include <chrono>
#include <string>

namespace palomir::test {

// A heartbeat on the main thread every 10 ms while its event loop runs: the longest gap between two
// beats is the longest the main thread kept its events waiting. Each gap is split into the main
// thread's own work (its CPU time), the time it stood ready without a processor (a loaded machine),
// and the rest, which it spent waiting (a disk, a lock, a socket): a long gap says which it was.
// The step the caller names is kept with the gap that ended during it. Main thread only.
class MainThreadStallMonitor {
public:
    static constexpr std::chrono::milliseconds kBeat {10};

    struct Gap {
        std::chrono::nanoseconds length {};
        std::chrono::nanoseconds working {};
        std::chrono::nanoseconds runDelay {};
        // From the monitor's start to the gap's end.
        std::chrono::nanoseconds endedAfter {};
        std::string step;

        std::chrono::nanoseconds waiting() const { return length - working - runDelay; }
        // "<length> ms (<working> working, <runDelay> without a processor, <waiting> waiting) at <ms>, <step>".
        std::string text() const;
    };

    // Beats from now on.
    MainThreadStallMonitor();
    MainThreadStallMonitor(const MainThreadStallMonitor&) = delete;
    MainThreadStallMonitor& operator=(const MainThreadStallMonitor&) = delete;

    // Names what the main thread does from now on, for the gaps that end during it.
    void setStep(std::string step) { step_ = std::move(step); }
    const Gap& longest() const { return longest_; }
    int beats() const { return beats_; }

private:
    struct Mark {
        std::chrono::steady_clock::time_point time;
        std::chrono::nanoseconds cpu;
        std::chrono::nanoseconds runDelay;
    };
    static Mark now();
    void beat();

    QTimer timer_;
    std::chrono::steady_clock::time_point started_;
    Mark last_;
    Gap longest_;
    std::string step_;
    int beats_ = 0;
};

} // namespace palomir::test
