/*
 * A timer on the main thread measures the time between its own ticks, while a second thread polls
 * the time of the last tick and, once that is too old, reads from /proc where the main thread
 * stands. beat() subtracts the previous mark from a new one to make a Gap, adds what the watcher
 * caught and keeps the gap if it is the longest so far. Between the threads pass the atomic
 * lastBeat_ and the string caught_, which caughtLock_ guards.
 */
#include "TestSupport/App/MainThreadStallMonitor.h"

#include "TestSupport/ThreadCPUTime.h"
#include "TestSupport/ThreadRunDelay.h"

#include <fstream>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace palomir::test {

namespace {

// The first `lines` lines of a file of /proc, joined by " < ".
std::string procLines(const std::string& path, int lines)
{
    std::ifstream file(path);
    std::string text, line;
    while (lines-- > 0 && std::getline(file, line))
        text += (text.empty() ? "" : " < ") + line;
    return text;
}

std::string milliseconds(std::chrono::nanoseconds span)
{
    // The cast drops the fraction, so 1.9 ms prints as 1 and the printed parts can add up to less
    // than the printed length.
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

} // namespace

std::string MainThreadStallMonitor::Gap::text() const
{
    return milliseconds(length) + " ms (" + milliseconds(working) + " working, " + milliseconds(runDelay)
           + " without a processor, " + milliseconds(waiting()) + " waiting, " + std::to_string(majorFaults)
           + " major page faults) at " + milliseconds(endedAfter) + " ms: "
           + (steps.empty() ? "before any step" : steps) + (caught.empty() ? "" : "; caught in " + caught);
}

// gettid() makes the constructing thread the watched one.
MainThreadStallMonitor::MainThreadStallMonitor()
    : started_(std::chrono::steady_clock::now()),
      last_(now()),
      mainThread_(::gettid()),
      lastBeat_(last_.time.time_since_epoch().count()),
      watcher_([this](const std::stop_token& stop) { watch(stop); })
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.callOnTimeout([this] { beat(); });
    timer_.start(kBeat);
}

MainThreadStallMonitor::~MainThreadStallMonitor() = default;

void MainThreadStallMonitor::watch(const std::stop_token& stop)
{
    const std::string task = "/proc/self/task/" + std::to_string(mainThread_) + "/";
    auto caughtBeat = std::chrono::steady_clock::rep(0);
    while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto beat = lastBeat_.load();
        const auto since = std::chrono::steady_clock::now().time_since_epoch()
                           - std::chrono::steady_clock::duration(beat);
        // Each beat is caught at most once: the first poll past 30 ms remembers it, and later
        // polls of the same gap are skipped.
        if (since < kCatchAfter || beat == caughtBeat)
            continue;
        caughtBeat = beat;
        // Read before the lock is taken, so beat() never waits on /proc.
        std::string where = "system call " + procLines(task + "syscall", 1) + ", " + procLines(task + "wchan", 1)
                            + ": " + procLines(task + "stack", 4);
        std::lock_guard lock(caughtLock_);
        caught_ = std::move(where);
    }
}

void MainThreadStallMonitor::setStep(const std::string& step)
{
    step_ = step;
    stepsSinceBeat_ += (stepsSinceBeat_.empty() ? "" : ", then ") + step;
}

MainThreadStallMonitor::Mark MainThreadStallMonitor::now()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    // The fault count is the calling thread's own, so a mark has meaning only when taken on the
    // main thread.
    return {std::chrono::steady_clock::now(), threadCPUTime(), threadRunDelay(), usage.ru_majflt};
}

void MainThreadStallMonitor::beat()
{
    const Mark mark = now();
    Gap gap {mark.time - last_.time, mark.cpu - last_.cpu, mark.runDelay - last_.runDelay,
                   mark.majorFaults - last_.majorFaults, mark.time - started_, stepsSinceBeat_};
    {
        std::lock_guard lock(caughtLock_);
        gap.caught = std::exchange(caught_, {});
    }
    last_ = mark;
    lastBeat_ = mark.time.time_since_epoch().count();
    // The step still under way opens the next gap's list: after "a", naming "b" gives "a, then b".
    stepsSinceBeat_ = step_;
    ++beats_;
    if (gap.length > longest_.length)
        longest_ = gap;
}

} // namespace palomir::test
