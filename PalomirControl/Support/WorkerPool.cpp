#include "Support/WorkerPool.h"

#include "Support/ThreadName.h"

#include <algorithm>

namespace palomir {

WorkerPool::WorkerPool(std::string name, std::size_t workers)
    : name_(std::move(name)), state_(std::make_shared<State>())
{
    for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i)
        workers_.emplace_back(run, state_, name_);
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    joinWorkers(true);
}

bool WorkerPool::post(std::function<void()> task)
{
    // Once the lock is released a worker may run the task, and a task may end the pool: the state
    // it shares with the workers is held here, so the wake-up after the lock touches nothing of
    // the pool. Woken after the lock rather than under it, a worker does not wake only to wait for
    // the lock the poster still holds (a second switch on every post).
    const std::shared_ptr<State> state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping || state->queue.size() >= kMaxQueuedTasks)
            return false;
        state->queue.push_back(std::move(task));
    }
    state->wake.notify_one();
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
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    joinWorkers(false);
}

void WorkerPool::joinWorkers(bool detachSelf)
{
    auto self = std::this_thread::get_id();
    for (auto& worker : workers_) {
        if (!worker.joinable())
            continue;
        if (worker.get_id() != self)
            worker.join();
        else if (detachSelf)
            worker.detach(); // destroyed from its own task: it ends on its own, holding the state
    }
}

void WorkerPool::run(std::shared_ptr<State> state, std::string name)
{
    ThreadName::setCurrent(name);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->queue.empty())
                return;
            task = std::move(state->queue.front());
            state->queue.pop_front();
        }
        task();
    }
}

} // namespace palomir
