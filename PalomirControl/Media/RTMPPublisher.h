#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace palomir {

// Our own RTMP publishing client: connects, runs the simple handshake and the connect,
// releaseStream, FCPublish, createStream and publish exchange, acknowledges what it receives, and
// sends H.264 video and AAC audio as FLV-style messages. An actor: every operation and every
// callback runs on its own serial executor, in order. Publishing counts only once the server says
// "NetStream.Publish.Start"; a server that says nothing within the answer limit fails the attempt.
class RTMPPublisher {
public:
    struct Destination {
        struct Address {
            std::string host;
            std::uint16_t port = 0;
            std::string app;
            bool operator==(const Address&) const = default;
        };

        std::string url; // scheme, host, optional port, then the application path
        std::string streamKey;

        // rtmp:// or rtmpt:// (both plain RTMP over TCP), a host, a port in 1…65535 (1935 when
        // absent); the app is the path without its first "/", query left out.
        std::optional<Address> parsed() const;
    };

    struct State {
        enum class Kind { failed, idle, connecting, publishing };
        Kind kind = Kind::idle;
        std::string message; // the user-facing sentence of a failure

        static State failed(std::string sentence) { return {Kind::failed, std::move(sentence)}; }
        static State idle() { return {Kind::idle, {}}; }
        static State connecting() { return {Kind::connecting, {}}; }
        static State publishing() { return {Kind::publishing, {}}; }

        bool operator==(const State&) const = default;
        // idle, connecting, publishing, or failed("sentence").
        std::string description() const;
    };

    using OnState = std::function<void(const State& state)>;

    static constexpr std::uint16_t kDefaultPort = 1935;
    static constexpr double kConnectTimeoutSeconds = 10;
    // From the first handshake bytes until the server confirms publishing.
    static constexpr std::chrono::milliseconds kAnswerTimeout {15'000};
    static constexpr std::uint32_t kDefaultWindowSize = 2'500'000;
    // Received bytes waiting for the executor; a server that floods past this ends the stream.
    static constexpr std::size_t kMaxInboundBytes = 4'194'304;
    // Longest status code a failure sentence quotes from the server.
    static constexpr std::size_t kMaxQuotedCode = 120;

    explicit RTMPPublisher(std::chrono::milliseconds answerTimeout = kAnswerTimeout);
    ~RTMPPublisher(); // stops without calling the callback
    RTMPPublisher(const RTMPPublisher&) = delete;
    RTMPPublisher& operator=(const RTMPPublisher&) = delete;

    // Stops any earlier attempt, then connects (at most kConnectTimeoutSeconds) and sends the
    // first handshake bytes. Returns once they are sent or the attempt failed; the rest of the
    // exchange runs on the executor and reports through onState.
    void start(const Destination& destination, OnState onState);
    // Sends deleteStream when publishing, closes the connection and reports idle (unless idle).
    void stop();

    State state() const;
    bool isPublishing() const;

    // Media, sent only while publishing; false (nothing sent) before or when the connection is
    // gone. Video is one H.264 access unit of length-prefixed NAL units; the header is the AVC
    // decoder configuration record. Audio is one raw AAC frame; the header is the audio specific
    // configuration. Timestamps are in milliseconds.
    bool send(std::span<const std::uint8_t> video, std::uint32_t timestampMilliseconds, bool isKeyframe);
    bool sendVideoHeader(std::span<const std::uint8_t> configuration);
    bool send(std::span<const std::uint8_t> audio, std::uint32_t timestampMilliseconds);
    bool sendAudioHeader(std::span<const std::uint8_t> configuration);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
