/*
 * Runs queued work under a limit, with the counts in a shared state that each finish callback
 * refers to only weakly, so a late finish after the queue is gone does nothing.
 */
#include "Scheduling/CountingQueue.h"

#include <algorithm>

namespace palomir {

CountingQueue::CountingQueue(std::size_t limit) : state_(std::make_shared<State>())
{
    // A limit of 0 would never start anything.
    state_->limit = std::max<std::size_t>(limit, 1);
}

bool CountingQueue::add(Work work)
{
    if (state_->waiting.size() >= kMaxWaiting)
        return false;
    state_->waiting.push_back(std::move(work));
    startWaiting(state_);
    return true;
}

std::size_t CountingQueue::running() const
{
    return state_->running;
}

std::size_t CountingQueue::waiting() const
{
    return state_->waiting.size();
}

void CountingQueue::startWaiting(const std::shared_ptr<State>& state)
{
    while (state->running < state->limit && !state->waiting.empty()) {
        Work work = std::move(state->waiting.front());
        state->waiting.pop_front();
        // Popped and counted before the call, because work may finish inside it and re-enter this
        // function.
        ++state->running;
        auto called = std::make_shared<bool>(false);
        work([weak = std::weak_ptr<State>(state), called] {
            if (*called)
                return;
            *called = true;
            if (auto alive = weak.lock()) {
                --alive->running;
                startWaiting(alive);
            }
        });
    }
}

} // namespace palomir
