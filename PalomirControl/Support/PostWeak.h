#pragma once

#include "Support/WorkerPool.h"

#include <functional>
#include <memory>
#include <utility>

namespace palomir {

// Posts `work` to `executor`, to run there with the core `weak` points at. A queued job does not
// keep its core alive, and one whose core has gone by the time it runs does nothing; while `work`
// runs the core is held, so it cannot end under a call that lets its owner go. `work` is called
// with the core: a lambda taking `Core&` or a member function of Core. False when the executor
// refused the job.
template <typename Core, typename Work>
bool postWeak(WorkerPool& executor, std::weak_ptr<Core> weak, Work work)
{
    return executor.post([weak = std::move(weak), work = std::move(work)]() mutable {
        if (auto core = weak.lock())
            std::invoke(work, *core);
    });
}

} // namespace palomir
