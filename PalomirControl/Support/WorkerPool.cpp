#include "Support/WorkerPool.h"

#include "Support/ThreadName.h"

#include <algorithm>

namespace palomir {

WorkerPool::WorkerPool(std::string name, std::size_t workers) : name_(std::move(name))
{
    for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i)
        workers_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= kMaxQueuedTasks)
            return false;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

bool WorkerPool::isCurrent() const
{
    auto self = std::this_thread::get_id();
    return std::any_of(workers_.begin(), workers_.end(), [self](const std::thread& t) { return t.get_id() == self; });
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    auto self = std::this_thread::get_id();
    for (auto& worker : workers_) {
        if (!worker.joinable())
            continue;
        if (worker.get_id() == self)
            worker.detach(); // the task that asked to stop is still running on it
        else
            worker.join();
    }
}

void WorkerPool::run()
{
    ThreadName::setCurrent(name_);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

} // namespace palomir
