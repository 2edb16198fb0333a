#pragma once

#include "Support/WorkerPool.h"

namespace palomir {

// One worker thread running posted tasks in order: the executor an actor serialises its state on.
class SerialExecutor : public WorkerPool {
public:
    explicit SerialExecutor(std::string name) : WorkerPool(std::move(name), 1) {}
};

} // namespace palomir
