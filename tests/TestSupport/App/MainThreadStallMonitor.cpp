#include "TestSupport/App/MainThreadStallMonitor.h"

#include "TestSupport/ThreadCPUTime.h"
#include "TestSupport/ThreadRunDelay.h"

namespace palomir::test {

namespace {

std::string milliseconds(std::chrono::nanoseconds span)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

} // namespace

std::string MainThreadStallMonitor::Gap::text() const
{
    return milliseconds(length) + " ms (" + milliseconds(working) + " working, " + milliseconds(runDelay)
           + " without a processor, " + milliseconds(waiting()) + " waiting) at " + milliseconds(endedAfter) + " ms, "
           + (step.empty() ? "before any step" : step);
}

MainThreadStallMonitor::MainThreadStallMonitor()
    : started_(std::chrono::steady_clock::now()), last_(now())
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.callOnTimeout([this] { beat(); });
    timer_.start(kBeat);
}

MainThreadStallMonitor::Mark MainThreadStallMonitor::now()
{
    return {std::chrono::steady_clock::now(), threadCPUTime(), threadRunDelay()};
}

void MainThreadStallMonitor::beat()
{
    const Mark mark = now();
    const Gap gap {mark.time - last_.time, mark.cpu - last_.cpu, mark.runDelay - last_.runDelay,
                   mark.time - started_, step_};
    last_ = mark;
    ++beats_;
    if (gap.length > longest_.length)
        longest_ = gap;
}

} // namespace palomir::test
