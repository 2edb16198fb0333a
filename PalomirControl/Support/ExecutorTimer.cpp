#include "Support/ExecutorTimer.h"

#include "Support/ThreadName.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace palomir {

namespace {

// The one thread that waits for every ExecutorTimer: an actor's timer costs no thread of its own.
class TimerThread {
public:
    static TimerThread& shared()
    {
        static TimerThread thread;
        return thread;
    }

    std::uint64_t add(std::chrono::steady_clock::time_point at, WorkerPool& executor, std::function<void()> job)
    {
        std::lock_guard guard(lock_);
        const auto id = ++lastID_;
        entries_.emplace(id, Entry {at, &executor, std::move(job)});
        ++version_;
        changed_.notify_all();
        return id;
    }

    // Once it returns the entry's job is neither posted nor being posted.
    void remove(std::uint64_t id)
    {
        std::lock_guard guard(lock_);
        entries_.erase(id);
    }

private:
    struct Entry {
        std::chrono::steady_clock::time_point at;
        WorkerPool* executor;
        std::function<void()> job;
    };

    TimerThread()
        : thread_([this](std::stop_token stop) {
              ThreadName::setCurrent("Palomir timers");
              run(stop);
          })
    {
    }

    void run(const std::stop_token& stop)
    {
        std::unique_lock guard(lock_);
        while (!stop.stop_requested()) {
            const auto seen = version_;
            const auto next = earliest();
            const auto changed = [&] { return version_ != seen; };
            if (next == entries_.end()) {
                changed_.wait(guard, stop, changed);
                continue;
            }
            const auto at = next->second.at; // a copy: the entry may go while this waits
            if (changed_.wait_until(guard, stop, at, changed))
                continue;
            // Posted under the lock, so remove() never returns while a post is under way.
            for (auto entry = entries_.begin(); entry != entries_.end();) {
                if (entry->second.at > std::chrono::steady_clock::now()) {
                    ++entry;
                    continue;
                }
                entry->second.executor->post(std::move(entry->second.job));
                entry = entries_.erase(entry);
            }
        }
    }

    std::map<std::uint64_t, Entry>::iterator earliest()
    {
        auto found = entries_.begin();
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
            if (entry->second.at < found->second.at)
                found = entry;
        return found;
    }

    std::mutex lock_;
    std::condition_variable_any changed_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t lastID_ = 0;
    std::uint64_t version_ = 0;
    std::jthread thread_; // last: it starts once everything it uses exists
};

} // namespace

ExecutorTimer::ExecutorTimer(WorkerPool& executor)
    : executor_(executor), current_(std::make_shared<std::atomic<std::uint64_t>>(0))
{
}

ExecutorTimer::~ExecutorTimer()
{
    cancel();
}

void ExecutorTimer::start(std::chrono::milliseconds delay, std::function<void()> job)
{
    cancel();
    waiting_ = TimerThread::shared().add(std::chrono::steady_clock::now() + delay, executor_,
                                         [current = current_, started = current_->load(), job = std::move(job)] {
                                             if (current->load() == started)
                                                 job();
                                         });
}

void ExecutorTimer::cancel()
{
    ++*current_;
    if (waiting_ != 0)
        TimerThread::shared().remove(std::exchange(waiting_, 0));
}

} // namespace palomir
