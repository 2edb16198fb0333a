#include "Scheduling/LatestSave.h"

#include "Scheduling/BackgroundWork.h"

#include <exception>

namespace palomir {

LatestSave::LatestSave(std::string threadName, QObject* context, Failed failed)
    : context_(context), failed_(std::move(failed)), worker_(std::move(threadName))
{
}

void LatestSave::save(Save save)
{
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(save);
        if (saving_)
            return;
        saving_ = true;
    }
    // One task at a time never fills the queue; the worker refuses only while the owner ends.
    if (!worker_.post([this] { runPending(); }))
        runPending();
}

void LatestSave::runPending()
{
    std::unique_lock lock(mutex_);
    while (pending_) {
        Save save = std::move(*pending_);
        pending_.reset();
        lock.unlock();
        try {
            save();
        } catch (const std::exception& error) {
            if (failed_)
                BackgroundWork::postToMainThread(context_, [failed = failed_, sentence = std::string(error.what())] {
                    failed(sentence);
                });
        }
        lock.lock();
    }
    // Under the lock, so a flush sees the saver idle only once nothing is left.
    saving_ = false;
    idle_.notify_all();
}

void LatestSave::flush()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !saving_; });
}

} // namespace palomir
