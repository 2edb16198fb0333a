#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace palomir {

// Runs work on the main thread after a delay. Views and engines take one for the waits a test
// must not sit through (a 0.25 s drive pulse, a 4 s notice, a 20 s timeout); tests pass a
// scheduler they advance by hand.
class MainThreadScheduler {
public:
    virtual ~MainThreadScheduler() = default;

    // Runs `work` once after `delay`, unless `context` is destroyed first.
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) = 0;
};

} // namespace palomir
