/*
 * Decouples the mixer's thread from a destination's stream. A refused offer is only counted there;
 * the consumer thread reads that count after each append, then reports and ends.
 */
#include "Engines/Program/LiveAudioOutput.h"

#include "Support/ThreadName.h"

namespace palomir {

// The consumer thread starts inside the initialiser list; consumer_ is declared last, so the
// queue, stream and callback it uses already exist.
LiveAudioOutput::LiveAudioOutput(std::shared_ptr<LiveKit::Stream> stream, std::function<void()> fellBehind)
    : stream_(std::move(stream)), fellBehind_(std::move(fellBehind)), consumer_([this] { consume(); })
{
}

LiveAudioOutput::~LiveAudioOutput()
{
    finish();
}

void LiveAudioOutput::mixedAudio(ConstPCMBufferRef buffer, AudioTime time)
{
    if (queue_.offer({std::move(buffer), time}) == StreamAudioQueue<Pair>::Offer::full)
        stats_.addDropped();
}

void LiveAudioOutput::finish()
{
    queue_.cancel();
    joinConsumer();
}

void LiveAudioOutput::drain()
{
    queue_.finish();
    joinConsumer();
}

void LiveAudioOutput::joinConsumer()
{
    if (consumer_.joinable())
        consumer_.join();
}

void LiveAudioOutput::consume()
{
    ThreadName::setCurrent("stream output");
    while (auto pair = queue_.take()) {
        stream_->appendAudio(pair->first, pair->second);
        if (stats_.dropped() != 0) {
            fellBehind_();
            return;
        }
    }
}

} // namespace palomir
