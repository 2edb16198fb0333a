#include "TestSupport/ConcurrencyGauge.h"

#include <algorithm>

namespace palomir::test {

void ConcurrencyGauge::enter()
{
    std::lock_guard guard(lock_);
    highest_ = std::max(highest_, ++current_);
}

void ConcurrencyGauge::leave()
{
    std::lock_guard guard(lock_);
    --current_;
}

int ConcurrencyGauge::current() const
{
    std::lock_guard guard(lock_);
    return current_;
}

int ConcurrencyGauge::highest() const
{
    std::lock_guard guard(lock_);
    return highest_;
}

} // namespace palomir::test
