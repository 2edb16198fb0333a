/*
 * Turns the connection's bytes into callbacks, with lock_ held from arrived() through the reader's
 * calls back into packet(), reply() and skipped(). Finished media goes to hand(), which delivers
 * it on the spot or passes it to push(); replies go straight to push(). The queue is emptied by
 * drain(), which releases lock_ around each callback and takes up the paused reader again after a
 * reply. The flag draining_ ties the two paths together: while it is set, nothing is delivered
 * directly.
 */
#include "Media/RTSPInbound.h"

#include "Media/RTSP.h"
#include "Support/Trace.h"

namespace palomir {

void RTSPInbound::open(Sinks sinks, Actor actor)
{
    std::lock_guard guard(lock_);
    reader_ = RTSPInterleavedReader(limit_);
    reading_ = true;
    direct_ = false;
    clearSessionLocked();
    sinks_ = std::move(sinks);
    actor_ = std::move(actor);
}

void RTSPInbound::setVideo(RTPVideoDepacketiser depacketiser, std::uint8_t channel)
{
    std::lock_guard guard(lock_);
    video_.emplace(std::move(depacketiser));
    videoChannel_ = channel;
}

void RTSPInbound::setAudio(RTPAudioDepacketiser depacketiser)
{
    std::lock_guard guard(lock_);
    audio_.emplace(std::move(depacketiser));
}

void RTSPInbound::setAudioChannel(std::uint8_t channel)
{
    std::lock_guard guard(lock_);
    audioChannel_ = channel;
}

void RTSPInbound::withoutAudio()
{
    std::lock_guard guard(lock_);
    audio_.reset();
    audioChannel_.reset();
}

void RTSPInbound::play()
{
    std::lock_guard guard(lock_);
    direct_ = reading_;
}

void RTSPInbound::close()
{
    std::lock_guard guard(lock_);
    reading_ = false;
    direct_ = false;
    clearSessionLocked();
}

// Leaves draining_ as it is: a job already posted still runs, finds an empty queue or the next
// session's events, and resets the flag itself. Clearing it here could put a second job beside the
// first.
void RTSPInbound::clearSessionLocked()
{
    video_.reset();
    audio_.reset();
    audioChannel_.reset();
    events_.clear();
    queuedBytes_ = 0;
}

void RTSPInbound::forgetSinks()
{
    std::lock_guard guard(lock_);
    sinks_ = {};
}

void RTSPInbound::arrived(std::span<const std::uint8_t> bytes)
{
    std::lock_guard guard(lock_);
    if (reading_ && !reader_.read(bytes, *this))
        overflow();
}

void RTSPInbound::drain()
{
    std::unique_lock guard(lock_);
    while (!events_.empty()) {
        auto [event, bytes] = std::move(events_.front());
        events_.pop_front();
        queuedBytes_ -= bytes;
        // Callbacks run unlocked, so onReply can call setVideo(), play() or close(), which take
        // lock_ themselves; draining_ stays set and keeps the reading thread from delivering
        // meanwhile.
        guard.unlock();
        if (const auto* reply = std::get_if<RTSPReply>(&event)) {
            actor_.onReply(*reply);
        } else if (std::holds_alternative<Overflow>(event)) {
            actor_.onOverflow();
        } else {
            deliver(event);
        }
        guard.lock();
        // What arrived behind the reply is read now that the reply was acted on.
        if (reading_ && reader_.isPaused() && std::holds_alternative<RTSPReply>(event) && !reader_.resume(*this))
            overflow();
    }
    draining_ = false;
}

void RTSPInbound::packet(std::uint8_t channel, std::span<const std::uint8_t> payload)
{
    if (!reading_)
        return;
    // videoChannel_ starts at 0, which is a valid channel, so video_ must be set too before a
    // packet counts as video.
    const bool isVideo = video_ && channel == videoChannel_;
    const bool isAudio = audio_ && audioChannel_ && channel == *audioChannel_;
    if (!(isVideo || isAudio) || !RTSP::parseRTP(payload, packet_))
        return;
    if (isVideo) {
        if (auto unit = video_->append(packet_)) {
            // Read before the move, since the order of argument evaluation would not guarantee
            // that inside the call.
            const auto size = unit->frame.data.size();
            hand(std::move(*unit), size);
        }
    } else if (auto blocks = audio_->append(packet_); !blocks.empty()) {
        hand(std::move(blocks), payload.size());
    }
}

void RTSPInbound::reply(RTSPReply reply)
{
    if (reading_)
        push(std::move(reply), 0);
}

void RTSPInbound::skipped()
{
    Trace::line("[rtsp] ", traceName_ + ": skipped a message the camera sent");
}

void RTSPInbound::hand(Event event, std::size_t bytes)
{
    // Events can wait without a drain job when posting failed; the queue check keeps new media
    // from overtaking them.
    if (direct_ && !draining_ && events_.empty())
        return deliver(event);
    push(std::move(event), bytes);
}

void RTSPInbound::push(Event event, std::size_t bytes)
{
    events_.emplace_back(std::move(event), bytes);
    queuedBytes_ += bytes;
    // Replies weigh 0, so only media can pass the limit; the event that passes it stays queued
    // ahead of the Overflow.
    if (queuedBytes_ > limit_)
        return overflow();
    // A failed post leaves the flag false, so the next push tries again.
    if (!draining_)
        draining_ = actor_.postDrain();
}

// The reading stops; the client hears of it after whatever was queued before.
void RTSPInbound::overflow()
{
    reading_ = false;
    direct_ = false;
    events_.emplace_back(Overflow {}, 0);
    if (!draining_)
        draining_ = actor_.postDrain();
}

// A sample sink gets the unit's bytes moved into its sample, copied only when a frame sink wants
// them too.
void RTSPInbound::deliver(Event& event)
{
    if (auto* unit = std::get_if<RTPVideoDepacketiser::AccessUnit>(&event)) {
        ++framesDelivered_;
        if (sinks_.onFrame) {
            unit->sample.data = sinks_.onEncodedFrame ? unit->frame.data : std::move(unit->frame.data);
            sinks_.onFrame(unit->sample);
        }
        if (sinks_.onEncodedFrame)
            sinks_.onEncodedFrame(unit->frame);
    } else if (const auto* audio = std::get_if<Audio>(&event)) {
        for (const auto& block : *audio)
            if (sinks_.onAudio)
                sinks_.onAudio(block);
    }
}

} // namespace palomir
