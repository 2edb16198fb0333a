#include "Support/ExecutorTimer.h"

#include "Support/ThreadName.h"

#include <condition_variable>
#include <mutex>

namespace palomir {

ExecutorTimer::ExecutorTimer(WorkerPool& executor) : executor_(executor), current_(std::make_shared<std::atomic<std::uint64_t>>(0))
{
}

ExecutorTimer::~ExecutorTimer()
{
    cancel();
}

void ExecutorTimer::start(std::chrono::milliseconds delay, std::function<void()> job)
{
    cancel();
    const auto started = current_->load();
    waiter_ = std::jthread([&executor = executor_, current = current_, started, delay,
                            job = std::move(job)](std::stop_token stop) {
        ThreadName::setCurrent("timer " + executor.name());
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock guard(lock);
        if (wake.wait_for(guard, stop, delay, [] { return false; }) || stop.stop_requested())
            return;
        executor.post([current, started, job] {
            if (current->load() == started)
                job();
        });
    });
}

void ExecutorTimer::cancel()
{
    ++*current_;
    if (!waiter_.joinable())
        return;
    waiter_.request_stop();
    waiter_.join();
}

} // namespace palomir
