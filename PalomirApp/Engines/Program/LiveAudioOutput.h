#pragma once

#include "Engines/Program/AudioQueueStats.h"
#include "Engines/Program/LiveKit.h"
#include "Engines/Program/StreamAudioQueue.h"

#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace palomir {

// One live destination's share of the mixer's sound: the mixer hands each mixed buffer to
// `mixedAudio`, which only offers it to a bounded queue of this output's own, and a consumer thread
// appends the queued buffers to the destination's stream in order. A stream that is slow to take
// sound makes the queue refuse; after the next append the consumer reports that once through
// `fellBehind` (on its own thread) and ends, so the destination is stopped instead of carrying
// broken sound.
class LiveAudioOutput final : public LiveKit::MixerOutput {
public:
    LiveAudioOutput(std::shared_ptr<LiveKit::Stream> stream, std::function<void()> fellBehind);
    ~LiveAudioOutput() override;
    LiveAudioOutput(const LiveAudioOutput&) = delete;
    LiveAudioOutput& operator=(const LiveAudioOutput&) = delete;

    void mixedAudio(ConstPCMBufferRef buffer, AudioTime time) override;

    // Ends the queue and the consumer; waits at most for the append under way. Idempotent.
    void finish();
    // Ends the queue once the consumer has appended what waits in it, then the consumer: a
    // stream about to close hands on every block the mixer gave it first.
    void drain();

private:
    using Pair = std::pair<ConstPCMBufferRef, AudioTime>;

    void consume();
    void joinConsumer();

    AudioQueueStats stats_;
    std::shared_ptr<LiveKit::Stream> stream_;
    std::function<void()> fellBehind_;
    StreamAudioQueue<Pair> queue_;
    std::thread consumer_;
};

} // namespace palomir
