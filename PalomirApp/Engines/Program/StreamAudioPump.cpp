/*
 * Feeds queued buffers to the mixer until the queue ends or a drop is seen.
 */
#include "Engines/Program/StreamAudioPump.h"

#include "Support/ThreadName.h"

namespace palomir {

// thread_ is declared last, so run() starts with the other members already built.
StreamAudioPump::StreamAudioPump(std::shared_ptr<Queue> queue, std::shared_ptr<AudioQueueStats> stats,
                                 std::shared_ptr<LiveKit::Mixer> mixer, std::function<void()> fellBehind)
    : queue_(std::move(queue)), stats_(std::move(stats)), mixer_(std::move(mixer)),
      fellBehind_(std::move(fellBehind)), thread_([this] { run(); })
{
}

StreamAudioPump::~StreamAudioPump()
{
    // Wakes a waiting take(), which then returns nothing; on an open, empty queue the join would
    // otherwise never return.
    queue_->cancel();
    thread_.join();
}

void StreamAudioPump::run()
{
    ThreadName::setCurrent("stream audio");
    while (auto packet = queue_->take()) {
        stats_->addConsumed();
        mixer_->appendAudio(packet->buffer, packet->time, 0);
        if (stats_->dropped() != 0) {
            fellBehind_();
            return;
        }
    }
}

} // namespace palomir
