#pragma once

#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include <sys/types.h>

namespace palomir::test {

// A heartbeat on the main thread every 10 ms while its event loop runs: the longest gap between two
// beats is the longest the main thread kept its events waiting. Each gap is split into the main
// thread's own work (its CPU time), the time it stood ready without a processor (a loaded machine),
// and the rest, which it spent waiting (a disk, a lock, a socket, or a page of its code or data read
// back from a disk: the major page faults are counted): a long gap says which it was. A watcher
// thread looks at the main thread once a gap passes 30 ms and keeps where it stood: its system call
// and the kernel functions it sleeps in, as /proc shows them.
// The steps the caller named while a gap lasted are kept with it. Main thread only.
class MainThreadStallMonitor {
public:
    static constexpr std::chrono::milliseconds kBeat {10};

    struct Gap {
        std::chrono::nanoseconds length {};
        std::chrono::nanoseconds working {};
        std::chrono::nanoseconds runDelay {};
        long majorFaults = 0;
        // From the monitor's start to the gap's end.
        std::chrono::nanoseconds endedAfter {};
        // The step under way at the beat before, then every step named until the gap ended.
        std::string steps;
        // Where the main thread stood 30 ms into the gap; empty when the gap was shorter.
        std::string caught;

        std::chrono::nanoseconds waiting() const { return length - working - runDelay; }
        // "<length> ms (<working> working, <runDelay> without a processor, <waiting> waiting, <n> major
        // page faults) at <ms>: <steps>[; caught in <where>]".
        std::string text() const;
    };

    // Beats from now on.
    MainThreadStallMonitor();
    ~MainThreadStallMonitor();
    MainThreadStallMonitor(const MainThreadStallMonitor&) = delete;
    MainThreadStallMonitor& operator=(const MainThreadStallMonitor&) = delete;

    // Names what the main thread does from now on, for the gaps that end during it.
    void setStep(const std::string& step);
    const Gap& longest() const { return longest_; }
    int beats() const { return beats_; }

private:
    struct Mark {
        std::chrono::steady_clock::time_point time;
        std::chrono::nanoseconds cpu;
        std::chrono::nanoseconds runDelay;
        long majorFaults;
    };
    static constexpr std::chrono::milliseconds kCatchAfter {30};

    static Mark now();
    void beat();
    // On the watcher's thread.
    void watch(const std::stop_token& stop);

    QTimer timer_;
    std::chrono::steady_clock::time_point started_;
    Mark last_;
    Gap longest_;
    std::string step_;
    std::string stepsSinceBeat_;
    int beats_ = 0;
    const pid_t mainThread_;
    std::atomic<std::chrono::steady_clock::rep> lastBeat_;
    std::mutex caughtLock_;
    std::string caught_;
    // Last: it stops before what it reads.
    std::jthread watcher_;
};

} // namespace palomir::test
