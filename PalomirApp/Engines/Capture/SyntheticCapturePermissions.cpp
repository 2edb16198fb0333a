/*
 * Keeps a status, a request count and a list of unanswered callbacks per medium, all under one
 * lock. A request only queues its callback, and setting a status leaves it waiting; answering is
 * what releases it.
 */
#include "Engines/Capture/SyntheticCapturePermissions.h"

namespace palomir {

CapturePermissions::Status SyntheticCapturePermissions::status(Media media) const
{
    std::lock_guard hold(lock_);
    const auto found = statuses_.find(media);
    return found == statuses_.end() ? Status::authorised : found->second;
}

void SyntheticCapturePermissions::requestAccess(Media media, std::function<void(bool granted)> answer)
{
    std::lock_guard hold(lock_);
    ++requests_[media];
    waiting_[media].push_back(std::move(answer));
}

void SyntheticCapturePermissions::setStatus(Media media, Status status)
{
    std::lock_guard hold(lock_);
    statuses_[media] = status;
}

void SyntheticCapturePermissions::answer(Media media, Status status)
{
    std::vector<std::function<void(bool)>> answers;
    {
        std::lock_guard hold(lock_);
        statuses_[media] = status;
        // Emptied under the lock but called after it is released, so a callback may query the
        // status or request access again without deadlock. Such a new request waits for the next
        // answer.
        answers.swap(waiting_[media]);
    }
    for (auto& answer : answers)
        answer(status == Status::authorised);
}

int SyntheticCapturePermissions::requestCount(Media media) const
{
    std::lock_guard hold(lock_);
    const auto found = requests_.find(media);
    return found == requests_.end() ? 0 : found->second;
}

} // namespace palomir
