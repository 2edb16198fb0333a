#pragma once

#include "Media/RTPAudioDepacketiser.h"
#include "Media/RTPPacket.h"
#include "Media/RTPVideoDepacketiser.h"
#include "Media/RTSPInterleavedReader.h"
#include "Media/RTSPReply.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace palomir {

// What an RTSP client receives, read on the connection's own thread where the bytes land: packets
// are depacketised there, and a whole picture (or a packet's sound) is what moves on, never a
// packet. Replies, and whatever follows one until it has been acted on, go to the client's
// executor in order through one queue, drained by one job at a time. Once the client plays and
// nothing waits in that queue, media goes to the sinks right there on the reading thread, so a
// picture costs no hop between threads; the sinks still run one at a time and in the stream's
// order, and never beside a drain.
class RTSPInbound final : private RTSPInterleavedReader::Visitor {
public:
    struct Sinks {
        std::function<void(const EncodedVideoSample& sample)> onFrame;
        std::function<void(const RTPVideoDepacketiser::EncodedFrame& frame)> onEncodedFrame;
        std::function<void(const RTPAudioDepacketiser::DecodedAudio& audio)> onAudio;
    };
    // Run on the executor by drain().
    struct Actor {
        std::function<void(const RTSPReply& reply)> onReply;
        std::function<void()> onOverflow; // the reading has stopped
        // Posts a job that calls drain(); false when it could not.
        std::function<bool()> postDrain;
    };

    // Unfinished bytes, or pictures waiting for the executor, beyond `limit` stop the reading.
    // `traceName` names the camera in trace lines.
    RTSPInbound(std::size_t limit, std::string traceName)
        : limit_(limit), traceName_(std::move(traceName)), reader_(limit)
    {
    }

    // On the executor: a new connection's reading, in order and through the queue until play().
    void open(Sinks sinks, Actor actor);
    // On the executor. Sets up the video (and the sound) before the request that starts them.
    void setVideo(RTPVideoDepacketiser depacketiser, std::uint8_t channel);
    void setAudio(RTPAudioDepacketiser depacketiser);
    void setAudioChannel(std::uint8_t channel);
    void withoutAudio();
    // On the executor: playing; media may skip the queue from now on.
    void play();
    // On the executor: nothing more is read, queued or delivered.
    void close();
    // On the executor: no sink is called any more.
    void forgetSinks();

    // On the connection's thread, with each arrival in order.
    void arrived(std::span<const std::uint8_t> bytes);
    // On the executor, by the job postDrain posted.
    void drain();

    std::int64_t framesDelivered() const { return framesDelivered_.load(); }

private:
    struct Overflow {};
    using Audio = std::vector<RTPAudioDepacketiser::DecodedAudio>;
    using Event = std::variant<RTSPReply, RTPVideoDepacketiser::AccessUnit, Audio, Overflow>;

    // Forgets the session's depacketisers and whatever waits for the executor; under lock_.
    void clearSessionLocked();
    void packet(std::uint8_t channel, std::span<const std::uint8_t> payload) override;
    void reply(RTSPReply reply) override;
    void skipped() override;

    void hand(Event event, std::size_t bytes);
    void push(Event event, std::size_t bytes);
    void overflow();
    void deliver(Event& event);

    const std::size_t limit_;
    const std::string traceName_;
    std::atomic<std::int64_t> framesDelivered_ {0};

    std::mutex lock_; // everything below
    RTSPInterleavedReader reader_;
    bool reading_ = false;
    bool direct_ = false;
    std::optional<RTPVideoDepacketiser> video_;
    std::uint8_t videoChannel_ = 0;
    std::optional<RTPAudioDepacketiser> audio_;
    std::optional<std::uint8_t> audioChannel_;
    RTSP::RTPPacket packet_; // its payload's memory serves every packet
    std::deque<std::pair<Event, std::size_t>> events_;
    std::size_t queuedBytes_ = 0;
    bool draining_ = false; // a drain job is posted or running: it delivers, in order
    // Written on the executor under the lock; read under it, or on the executor while draining.
    Sinks sinks_;
    Actor actor_;
};

} // namespace palomir
