/*
 * Passes each list from the caller to the worker through one pending place guarded by a mutex.
 * write() fills it and posts a task only when none is running, and writePending() empties it until
 * nothing is left.
 */
#include "Core/SlotListWriter.h"

#include "Models/MediaSlotStore.h"
#include "Scheduling/BackgroundWork.h"

#include <filesystem>

namespace palomir {

SlotListWriter::SlotListWriter(MediaSlotStore& store, QObject* context, Failed failed)
    : store_(store), context_(context), failed_(std::move(failed))
{
}

void SlotListWriter::write(std::vector<MediaSlot> list)
{
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(list);
        if (writing_)
            return;
        writing_ = true;
    }
    // A full queue cannot happen with one task at a time; a stopped worker means the state is going.
    worker_.post([this] { writePending(); });
}

void SlotListWriter::writePending()
{
    for (;;) {
        std::vector<MediaSlot> list;
        {
            std::lock_guard lock(mutex_);
            // The flag is cleared under the lock that found nothing pending, so a write() either
            // came before and is taken here, or comes after and posts a new task.
            if (!pending_) {
                writing_ = false;
                return;
            }
            list = std::move(*pending_);
            pending_.reset();
        }
        try {
            store_.save(list);
        } catch (const std::filesystem::filesystem_error& error) {
            BackgroundWork::postToMainThread(context_, [failed = failed_, sentence = std::string(error.what())] {
                failed(sentence);
            });
        }
    }
}

} // namespace palomir
