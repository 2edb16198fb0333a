#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace palomir {

// Worker threads taking posted tasks from one bounded queue in order. With one worker it is a
// serial executor (SerialExecutor); with several, the blocking-I/O pool (BlockingIOPool).
// A post beyond the bound is refused rather than growing without limit.
class WorkerPool {
public:
    static constexpr std::size_t kMaxQueuedTasks = 4096;

    // `name` is the full logical name; worker threads get its compact form.
    WorkerPool(std::string name, std::size_t workers);
    virtual ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    const std::string& name() const { return name_; }

    // False when the pool is stopped or its queue is full; the task is then not run.
    bool post(std::function<void()> task);

    // Runs `fn` on a worker and returns its result's future. A refused task's future holds a
    // std::runtime_error.
    template <typename Fn>
    auto submit(Fn fn) -> std::future<std::invoke_result_t<Fn>>
    {
        using Result = std::invoke_result_t<Fn>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
        auto future = task->get_future();
        if (!post([task] { (*task)(); })) {
            std::promise<Result> refused;
            refused.set_exception(std::make_exception_ptr(std::runtime_error(name_ + " refused a task")));
            return refused.get_future();
        }
        return future;
    }

    // Runs `fn` on a worker and waits for its result (or exception); inline when already on one
    // of the pool's threads, so a task never waits on its own pool. A refused task throws
    // std::runtime_error.
    template <typename Fn>
    auto perform(Fn fn) -> std::invoke_result_t<Fn>
    {
        if (isCurrent())
            return fn();
        return submit(std::move(fn)).get();
    }

    // True on one of the pool's own threads: lets an actor avoid waiting on itself.
    bool isCurrent() const;

    // Runs what is queued, then ends the workers. Later posts are refused. Idempotent; from one of
    // the pool's own threads it does not wait for that thread (the destructor does).
    void stop();

private:
    // Shared with the workers, so a worker that outlives the pool (when the pool is destroyed
    // from one of its own tasks) never touches freed memory.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
    };

    static void run(std::shared_ptr<State> state, std::string name);
    void joinWorkers(bool detachSelf);

    std::string name_;
    std::shared_ptr<State> state_;
    std::vector<std::thread> workers_;
};

} // namespace palomir
