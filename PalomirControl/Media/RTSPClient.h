#pragma once

#include "Media/AudioMediaDescription.h"
#include "Media/EncodedVideoSample.h"
#include "Media/RTPAudioDepacketiser.h"
#include "Media/RTPVideoDepacketiser.h"
#include "Media/RTSPReply.h"
#include "Net/RTSPCredentials.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

class ExecutorConnection;
class WorkerPool;

// Pulls one network camera's picture, and its sound when offered, over RTSP 1.0 with the RTP
// packets interleaved on the same TCP connection: OPTIONS, DESCRIBE, SETUP (video, then audio),
// PLAY, a GET_PARAMETER every keep-alive interval, TEARDOWN on stop. An actor: its work runs on
// its own serial executor, and every callback runs there, in the order of the events, except that
// while playing the media sinks may run on the connection's reading thread instead, where the
// pictures are rebuilt (RTSPInbound): still one callback at a time, in order, and none after
// stop. A sink must not wait for the client (stop it, or end it) from inside. It never
// reconnects: a failed client stays failed until stop, and its owner makes a new one.
class RTSPClient {
public:
    using Credentials = RTSPCredentials;
    using Reply = RTSPReply;

    struct State {
        enum class Kind { failed, idle, connecting, playing };
        Kind kind = Kind::idle;
        std::string message; // the user-facing sentence of a failure

        static State failed(std::string sentence) { return {Kind::failed, std::move(sentence)}; }
        static State idle() { return {Kind::idle, {}}; }
        static State connecting() { return {Kind::connecting, {}}; }
        static State playing() { return {Kind::playing, {}}; }

        bool operator==(const State&) const = default;
        // idle, connecting, playing, or failed("sentence").
        std::string description() const;
    };

    using OnFrame = std::function<void(const EncodedVideoSample& sample)>;
    using OnEncodedFrame = std::function<void(const RTPVideoDepacketiser::EncodedFrame& frame)>;
    using OnAudio = std::function<void(const RTPAudioDepacketiser::DecodedAudio& audio)>;
    using OnState = std::function<void(const State& state)>;

    // Bytes received and not yet read; a reader that falls this far behind stops the stream.
    static constexpr std::size_t kMaxInboundBytes = 8'388'608;
    static constexpr double kConnectTimeoutSeconds = 6;
    static constexpr std::chrono::milliseconds kKeepAliveInterval {20'000};
    // How long each handshake request waits for its reply, as the RTMP publisher waits.
    static constexpr std::chrono::milliseconds kReplyTimeout {15'000};
    // A camera still closing an earlier connection (a probe's) answers DESCRIBE 503 for a moment.
    static constexpr int kBusyRetries = 3;
    static constexpr std::chrono::milliseconds kBusyRetryDelay {300};
    static constexpr std::chrono::milliseconds kProbePollInterval {100};

    // Makes the connection the client reads and writes; its calls and handlers all run on `executor`.
    using ConnectionMaker = std::function<std::unique_ptr<ExecutorConnection>(WorkerPool& executor)>;
    struct Options {
        std::chrono::milliseconds keepAliveInterval = kKeepAliveInterval;
        std::chrono::milliseconds replyTimeout = kReplyTimeout;
        ConnectionMaker makeConnection; // none: TCP to the address's host
        // A serial executor to run on, which must outlive the client; none: one of its own.
        WorkerPool* executor = nullptr;
    };

    // Touches no network. The address is kept exactly as given: it is the request URL.
    RTSPClient(std::string url, std::optional<Credentials> credentials);
    RTSPClient(std::string url, std::optional<Credentials> credentials, Options options);
    ~RTSPClient(); // stops without calling the sinks
    RTSPClient(const RTSPClient&) = delete;
    RTSPClient& operator=(const RTSPClient&) = delete;

    // Only from idle: stores the sinks and connects on the client's executor. In any other state
    // nothing happens and no sink is stored. Returns at once.
    void start(OnFrame onFrame, OnAudio onAudio, OnState onState);
    void startEncoded(OnEncodedFrame onEncodedFrame, OnAudio onAudio, OnState onState);

    // Ends the session (TEARDOWN when the camera gave a session id), closes the connection and
    // reports idle; a handshake under way ends silently. Any state, any number of times. Waits
    // for the executor (a connect in progress finishes first, within its time limit).
    void stop();

    State state() const;
    std::int64_t framesDecoded() const;
    bool hasAudio() const;
    std::optional<RTSP::AudioMediaDescription> audioDescription() const;

    // True when a throw-away client reaches playing within `timeout`; it is stopped either way.
    // Blocks the caller.
    static bool probe(const std::string& url, const std::optional<Credentials>& credentials,
                      std::chrono::milliseconds timeout);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
