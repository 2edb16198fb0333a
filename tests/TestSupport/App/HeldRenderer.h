#pragma once

#include "Support/SerialExecutor.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace palomir::test {

// A render thread a test holds: from its making until release() (at the latest when it goes)
// nothing posted to it runs; then what waits runs, in order.
class HeldRenderer {
public:
    HeldRenderer()
    {
        executor_->post([gate = gate_] {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        });
    }
    ~HeldRenderer() { release(); }
    HeldRenderer(const HeldRenderer&) = delete;
    HeldRenderer& operator=(const HeldRenderer&) = delete;

    const std::shared_ptr<SerialExecutor>& executor() const { return executor_; }

    void release()
    {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        gate_->opened.notify_all();
    }

    // Once released: waits until everything posted so far has run.
    void drain() { executor_->perform([] {}); }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<SerialExecutor> executor_ = std::make_shared<SerialExecutor>("held render");
};

} // namespace palomir::test
