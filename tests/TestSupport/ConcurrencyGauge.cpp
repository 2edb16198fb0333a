/*
 * Keeps one entry per request being served, keyed by the handler's thread, and recounts them at
 * each arrival, so the peak can rise only in enter().
 */
#include "TestSupport/ConcurrencyGauge.h"

#include <algorithm>

namespace palomir::test {

void ConcurrencyGauge::enter(std::function<bool()> clientWaits)
{
    std::lock_guard guard(lock_);
    serving_.emplace(std::this_thread::get_id(), std::move(clientWaits));
    highest_ = std::max(highest_, countLocked());
}

void ConcurrencyGauge::leave()
{
    std::lock_guard guard(lock_);
    // Drops a single entry; a thread that has none changes nothing.
    if (auto entry = serving_.find(std::this_thread::get_id()); entry != serving_.end())
        serving_.erase(entry);
}

int ConcurrencyGauge::current() const
{
    std::lock_guard guard(lock_);
    return countLocked();
}

int ConcurrencyGauge::highest() const
{
    std::lock_guard guard(lock_);
    return highest_;
}

int ConcurrencyGauge::countLocked() const
{
    // The predicates run with lock_ held, so they must not call the gauge.
    return int(std::count_if(serving_.begin(), serving_.end(),
                             [](const auto& entry) { return !entry.second || entry.second(); }));
}

} // namespace palomir::test
