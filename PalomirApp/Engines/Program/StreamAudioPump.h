#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"
#include "Engines/Program/AudioQueueStats.h"
#include "Engines/Program/LiveKit.h"
#include "Engines/Program/StreamAudioQueue.h"

#include <functional>
#include <memory>
#include <thread>

namespace palomir {

// The stream engine's audio pump: a thread of its own that takes the engine's queued programme
// buffers in arrival order and appends each to the go-live's mixer on track 0. After each append it
// reads the queue's drop count; the first drop is reported once through `fellBehind` (on the pump's
// thread) and the pump ends, since a stream missing a buffer would carry corrupted sound.
class StreamAudioPump {
public:
    struct Packet {
        ConstPCMBufferRef buffer;
        AudioTime time;
    };
    using Queue = StreamAudioQueue<Packet>;

    StreamAudioPump(std::shared_ptr<Queue> queue, std::shared_ptr<AudioQueueStats> stats,
                    std::shared_ptr<LiveKit::Mixer> mixer, std::function<void()> fellBehind);
    // Cancels the queue and joins the thread (which waits at most for the append under way).
    ~StreamAudioPump();
    StreamAudioPump(const StreamAudioPump&) = delete;
    StreamAudioPump& operator=(const StreamAudioPump&) = delete;

private:
    void run();

    std::shared_ptr<Queue> queue_;
    std::shared_ptr<AudioQueueStats> stats_;
    std::shared_ptr<LiveKit::Mixer> mixer_;
    std::function<void()> fellBehind_;
    std::thread thread_;
};

} // namespace palomir
