#pragma once

#include "Scheduling/MainThreadScheduler.h"

namespace palomir {

// The application's scheduler: a single-shot QTimer bound to the context object.
class QtMainThreadScheduler final : public MainThreadScheduler {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override;
};

} // namespace palomir
