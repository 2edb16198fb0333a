#include "Support/WorkerPool.h"

#include "Support/ThreadName.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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
    stopWorkers();
    joinWorkers(true);
}

WorkerPool::State::~State()
{
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void WorkerPool::State::wakeWorker(bool watching, bool all)
{
    if (all)
        wake.notify_all();
    else
        wake.notify_one();
    // Made once and closed only with the state, which the caller holds.
    if (watching) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }
}

void WorkerPool::stopWorkers()
{
    bool watching = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        watching = state_->wakeFd >= 0;
    }
    state_->wakeWorker(watching, true);
}

bool WorkerPool::post(std::function<void()> task)
{
    // Once the lock is released a worker may run the task, and a task may end the pool: the state
    // it shares with the workers is held here, so the wake-up after the lock touches nothing of
    // the pool. Woken after the lock rather than under it, a worker does not wake only to wait for
    // the lock the poster still holds (a second switch on every post).
    const std::shared_ptr<State> state = state_;
    bool watching = false;
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping || state->queue.size() >= kMaxQueuedTasks)
            return false;
        state->queue.push_back(std::move(task));
        watching = state->watchedFd >= 0;
    }
    state->wakeWorker(watching, false);
    return true;
}

bool WorkerPool::watch(int fd, std::function<void()> onReadable, std::uint64_t& token)
{
    if (workers_.size() != 1 || fd < 0)
        return false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->wakeFd < 0)
            state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (state_->wakeFd < 0)
            return false;
        state_->watchedFd = fd;
        state_->onReadable = std::move(onReadable);
        token = ++state_->watchToken;
    }
    state_->wakeWorker(true, false);
    return true;
}

void WorkerPool::unwatch(std::uint64_t token)
{
    std::function<void()> ended; // let go of after the lock: it may hold the last of its owner
    {
        std::lock_guard lock(state_->mutex);
        if (token != state_->watchToken || state_->watchedFd < 0)
            return;
        state_->watchedFd = -1;
        ended = std::move(state_->onReadable);
        ++state_->watchToken;
    }
    state_->wakeWorker(true, false);
}

bool WorkerPool::isCurrent() const
{
    auto self = std::this_thread::get_id();
    return std::any_of(workers_.begin(), workers_.end(), [self](const std::thread& t) { return t.get_id() == self; });
}

void WorkerPool::stop()
{
    stopWorkers();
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
        std::function<void()> onReadable;
        int fd = -1;
        std::uint64_t token = 0;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty() || state->watchedFd >= 0; });
            if (!state->queue.empty()) {
                task = std::move(state->queue.front());
                state->queue.pop_front();
            } else if (state->stopping) {
                return;
            } else {
                fd = state->watchedFd;
                onReadable = state->onReadable;
                token = state->watchToken;
            }
        }
        if (task)
            task();
        else
            awaitReadable(*state, fd, token, onReadable);
    }
}

void WorkerPool::awaitReadable(State& state, int fd, std::uint64_t token, const std::function<void()>& onReadable)
{
    pollfd entries[] = {{state.wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(entries, 2, -1) <= 0)
        return; // interrupted: look again
    // Tasks posted meanwhile go first, in order, as they would have without a watch; the socket
    // stays readable for the next wait.
    if (entries[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(state.wakeFd, &count, sizeof count);
        return;
    }
    if (entries[1].revents == 0)
        return;
    {
        std::lock_guard lock(state.mutex);
        if (token != state.watchToken)
            return;
    }
    onReadable();
}

} // namespace palomir
