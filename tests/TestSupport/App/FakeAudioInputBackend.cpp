/*
 * Plays a sound input from state shared with the test. Opening a device reads its script and gives
 * either a failure or a stream; starting the stream files its callbacks in the state under the
 * device's id, where deliver and reportLost find them, and destroying it takes them out. The
 * state's lock guards those two maps. Backend and streams share ownership of the state, so a
 * stream can still remove itself after the backend is gone.
 */
#include "TestSupport/App/FakeAudioInputBackend.h"

#include <chrono>

namespace palomir::test {

namespace {

class FakeAudioInputStream final : public AudioInputStream {
public:
    FakeAudioInputStream(std::shared_ptr<FakeAudioInputBackend::State> state, std::uint32_t deviceID,
                         FakeAudioInputBackend::Script script)
        : state_(std::move(state)), deviceID_(deviceID), script_(std::move(script))
    {
    }

    ~FakeAudioInputStream() override
    {
        std::lock_guard guard(state_->lock);
        // A stream that never started has filed nothing, and must not erase the entries of another
        // stream on the same device.
        if (started_) {
            state_->running.erase(deviceID_);
            state_->lost.erase(deviceID_);
        }
    }

    Format format() const override { return script_.format; }

    std::optional<std::string> start(Deliver deliver, bool monitor, Lost lost) override
    {
        // Recorded before the scripted failure is looked at, so refused starts are listed too.
        state_->starts.push_back({deviceID_, monitor});
        if (script_.startFailure)
            return script_.startFailure;
        std::lock_guard guard(state_->lock);
        state_->running[deviceID_] = std::move(deliver);
        state_->lost[deviceID_] = std::move(lost);
        started_ = true;
        return std::nullopt;
    }

private:
    std::shared_ptr<FakeAudioInputBackend::State> state_;
    std::uint32_t deviceID_;
    FakeAudioInputBackend::Script script_;
    bool started_ = false;
};

} // namespace

bool FakeAudioInputBackend::State::deliver(std::uint32_t deviceID, const ConstPCMBufferRef& buffer,
                                           const AudioTime& time)
{
    AudioInputStream::Deliver target;
    {
        std::lock_guard guard(lock);
        const auto found = running.find(deviceID);
        if (found == running.end())
            return false;
        // The callback is copied under the lock and called after it is released: one that
        // destroyed its stream would otherwise block on the same mutex in the destructor.
        target = found->second;
    }
    target(buffer, time);
    return true;
}

bool FakeAudioInputBackend::State::reportLost(std::uint32_t deviceID, const std::optional<std::string>& reason)
{
    AudioInputStream::Lost target;
    {
        std::lock_guard guard(lock);
        const auto found = lost.find(deviceID);
        // A stream started without a report files an empty function, and calling that would throw.
        if (found == lost.end() || !found->second)
            return false;
        target = found->second;
    }
    target(reason);
    return true;
}

bool FakeAudioInputBackend::State::streaming(std::uint32_t deviceID)
{
    std::lock_guard guard(lock);
    return running.count(deviceID) > 0;
}

std::vector<AudioInputBackend::Device> FakeAudioInputBackend::devices()
{
    // A default future is not valid and holds nothing up.
    if (state_->listGate.valid())
        state_->listGate.wait_for(std::chrono::seconds(5));
    return state_->devices;
}

AudioInputBackend::Opened FakeAudioInputBackend::open(std::uint32_t deviceID)
{
    // Counted before the gate, so an open that is still held already shows in the count.
    ++state_->opens;
    if (state_->openGate.valid())
        state_->openGate.wait();
    // A device without a script gets a default one here and opens at 48000 Hz with 2 channels. The
    // copy keeps later script changes from reaching an open stream.
    const Script script = state_->scripts[deviceID];
    if (script.openStatus != 0)
        return {nullptr, script.openStatus, script.accessDenied};
    return {std::make_unique<FakeAudioInputStream>(state_, deviceID, script), 0, false};
}

} // namespace palomir::test
