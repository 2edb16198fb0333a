#include "Support/BoundedThread.h"

#include "Support/ThreadName.h"

#include <condition_variable>
#include <mutex>

namespace palomir {

struct BoundedThread::Done {
    std::mutex lock;
    std::condition_variable changed;
    bool value = false;
};

BoundedThread::BoundedThread(std::string name, std::function<void()> body)
    : done_(std::make_shared<Done>())
{
    thread_ = std::thread([done = done_, name = std::move(name), body = std::move(body)] {
        ThreadName::setCurrent(name);
        body();
        std::lock_guard guard(done->lock);
        done->value = true;
        done->changed.notify_all();
    });
}

BoundedThread::~BoundedThread()
{
    release();
}

BoundedThread& BoundedThread::operator=(BoundedThread&& other) noexcept
{
    if (this != &other) {
        release();
        thread_ = std::move(other.thread_);
        done_ = std::move(other.done_);
    }
    return *this;
}

bool BoundedThread::finish(std::chrono::milliseconds limit)
{
    if (!thread_.joinable())
        return true;
    bool ended = false;
    if (thread_.get_id() != std::this_thread::get_id()) {
        std::unique_lock guard(done_->lock);
        ended = done_->changed.wait_for(guard, limit, [this] { return done_->value; });
    } else {
        // The caller is the thread itself: it cannot end while it waits here.
        std::this_thread::sleep_for(limit);
    }
    if (ended)
        thread_.join();
    else
        thread_.detach();
    done_.reset();
    return ended;
}

void BoundedThread::release()
{
    if (thread_.joinable())
        thread_.detach();
    done_.reset();
}

} // namespace palomir
