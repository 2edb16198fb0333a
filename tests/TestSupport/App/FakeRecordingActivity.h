#pragma once

#include "Core/RecordingActivity.h"

#include <functional>
#include <memory>

namespace palomir::test {

// A recording activity that only counts: the state owns the activity, the test keeps the counts.
class FakeRecordingActivity final : public RecordingActivity {
public:
    struct State {
        bool held = false;
        int begun = 0;
        int ended = 0;
        std::function<void()> onEnd; // runs as the take ends, for what must hold at that moment
    };

    explicit FakeRecordingActivity(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void begin() override
    {
        if (state_->held)
            return;
        state_->held = true;
        ++state_->begun;
    }
    void end() override
    {
        if (!state_->held)
            return;
        state_->held = false;
        ++state_->ended;
        if (state_->onEnd)
            state_->onEnd();
    }
    bool isHeld() const override { return state_->held; }

private:
    std::shared_ptr<State> state_;
};

} // namespace palomir::test
