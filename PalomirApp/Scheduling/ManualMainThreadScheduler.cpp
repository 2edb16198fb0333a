/*
 * Keeps pending work in a map shared through state_, and once constructed lets time move only
 * inside advance(). Every scheduling call goes through schedule(), which stores an entry under a
 * fresh id; where a handle is returned, its cancel erases that entry. advance() picks the earliest
 * due entry again and again, sets the clock to its due time and runs it.
 */
#include "Scheduling/ManualMainThreadScheduler.h"

#include <QObject>
#include <QPointer>

#include <stdexcept>

namespace palomir {

ManualMainThreadScheduler::ManualMainThreadScheduler() : state_(std::make_shared<State>())
{
    state_->now = Instant{} + std::chrono::hours(1);
}

MainThreadScheduler::Instant ManualMainThreadScheduler::now() const
{
    return state_->now;
}

ScheduledWork ManualMainThreadScheduler::after(std::chrono::nanoseconds delay, std::function<void()> work)
{
    return handleFor(schedule(delay, {}, std::move(work)));
}

ScheduledWork ManualMainThreadScheduler::every(std::chrono::nanoseconds interval, std::function<void()> work)
{
    // An entry with a zero interval counts as single work, so a repeating one must be longer.
    if (interval <= std::chrono::nanoseconds::zero())
        throw std::invalid_argument("A repeating interval must be longer than zero.");
    return handleFor(schedule(interval, interval, std::move(work)));
}

void ManualMainThreadScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)
{
    // The id is dropped, so no handle can cancel this entry: it stays counted until its time
    // comes, then does nothing if the context is gone or was null.
    schedule(delay, {}, [guard = QPointer<QObject>(context), work = std::move(work)] {
        if (guard)
            work();
    });
}

void ManualMainThreadScheduler::advance(std::chrono::nanoseconds span)
{
    const Instant target = state_->now + std::max(span, std::chrono::nanoseconds::zero());
    // The search restarts after each run because work may add or erase entries. With work every 2
    // s, advance(5 s) runs it at 2 s and 4 s, leaves it due at 6 s and ends with the clock at 5 s.
    for (;;) {
        auto next = state_->entries.end();
        for (auto it = state_->entries.begin(); it != state_->entries.end(); ++it) {
            const Entry& entry = it->second;
            if (entry.due <= target &&
                (next == state_->entries.end() || entry.due < next->second.due ||
                 (entry.due == next->second.due && entry.order < next->second.order)))
                next = it;
        }
        if (next == state_->entries.end())
            break;
        state_->now = next->second.due;
        // A copy runs, so work that cancels its own handle (or schedules more) stays valid.
        std::function<void()> work = next->second.work;
        // The entry is moved on or erased before the work runs, so a cancel from inside the work
        // erases the next round too. The new order number puts it behind work already waiting for
        // the same instant.
        if (next->second.interval > std::chrono::nanoseconds::zero()) {
            next->second.due += next->second.interval;
            next->second.order = state_->nextOrder++;
        } else {
            state_->entries.erase(next);
        }
        work();
    }
    state_->now = target;
}

std::size_t ManualMainThreadScheduler::pendingCount() const
{
    return state_->entries.size();
}

std::uint64_t ManualMainThreadScheduler::schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                                                  std::function<void()> work)
{
    // Ids are not reused, so a late cancel cannot hit newer work.
    const std::uint64_t id = nextID_++;
    const Instant due = state_->now + std::max(delay, std::chrono::nanoseconds::zero());
    state_->entries.emplace(id, Entry{due, state_->nextOrder++, interval, std::move(work)});
    return id;
}

ScheduledWork ManualMainThreadScheduler::handleFor(std::uint64_t id) const
{
    // The weak pointer lets a handle outlive the scheduler; erasing an id that has already gone
    // does nothing.
    return ScheduledWork([state = std::weak_ptr<State>(state_), id] {
        if (auto alive = state.lock())
            alive->entries.erase(id);
    });
}

} // namespace palomir
