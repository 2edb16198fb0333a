/*
 * Starves named threads by giving them the idle class on one core that a spinning thread keeps
 * busy. The constructor waits for the threads, starts the spinner, then moves them; the destructor
 * frees them before it stops the spinner.
 */
#include "TestSupport/StarvedThreads.h"

#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"

#include <sched.h>

namespace palomir::test {

namespace {

int starvedThreadsCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    // Ends as the highest-numbered core this thread may use.
    int last = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            last = cpu;
    return last;
}

cpu_set_t starvedThreadsSet(int core)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return one;
}

} // namespace

StarvedThreads::StarvedThreads(const std::string& name, std::size_t expected)
{
    waitFor([&] { return threadFoldersNamed(name).size() >= expected; }, std::chrono::seconds(10));
    const cpu_set_t one = starvedThreadsSet(starvedThreadsCore());
    spinner_ = std::thread([this, one] {
        // Thread id 0 means the caller, so the spinner pins itself.
        sched_setaffinity(0, sizeof one, &one);
        while (spinning_.load(std::memory_order_relaxed)) {}
    });
    const sched_param none {};
    for (const auto& folder : threadFoldersNamed(name)) {
        // Each folder is named after its thread id.
        const pid_t tid = pid_t(std::stol(folder.filename().string()));
        if (sched_setaffinity(tid, sizeof one, &one) == 0 && sched_setscheduler(tid, SCHED_IDLE, &none) == 0)
            threads_.push_back(tid);
    }
}

StarvedThreads::~StarvedThreads()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const sched_param none {};
    for (pid_t tid : threads_) {
        // Both this class and SCHED_IDLE require priority 0. The core set given back is that of
        // the destroying thread.
        sched_setscheduler(tid, SCHED_OTHER, &none);
        sched_setaffinity(tid, sizeof allowed, &allowed);
    }
    spinning_ = false;
    spinner_.join();
}

} // namespace palomir::test
