#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

// The live-streaming kit the stream engine drives: one audio mixer per go-live and, per
// destination, one RTMP connection and one RTMP stream that encodes H.264 and AAC. Each kit object
// serialises the calls made to it on an executor of its own. Calls made from the main thread finish
// through their completion, which the kit runs back on the main thread; the audio calls are made
// from the engine's audio threads and return once the kit has taken the buffer.
//
// Error texts name their cause the way the engine's messages expect: a refused connect or publish
// carries its RTMP status code ("NetConnection.Connect.Rejected", "NetConnection.Connect.Failed"),
// a refused connection "connectionRefused" and a time-out "timedOut" or "Timeout".
//
// Destroying a kit object that was never closed releases what it holds (sockets, encoders).
class LiveKit {
public:
    // None on success, otherwise the kit's error text. Runs on the main thread.
    using Completion = std::function<void(std::optional<std::string> error)>;

    struct MixerAudioSettings {
        double sampleRate = 48'000;
        int channels = 2;
        bool muted = false;
        int mainTrack = 0;
        int maximumChannels = 2;
    };

    struct ConnectionOptions {
        std::chrono::seconds connectTimeout {15};
        std::chrono::milliseconds requestTimeout {3000};
        int outgoingChunkSize = 8192;
        int extendedCapabilities = 0;
    };

    enum class VideoProfile { h264HighAutoLevel };
    enum class ScalingMode { trim };

    struct VideoSettings {
        VideoProfile profile = VideoProfile::h264HighAutoLevel;
        int width = 0;
        int height = 0;
        int bitRate = 0; // average bit-rate control
        std::int32_t keyFrameIntervalSeconds = 0;
        double expectedFrameRate = 0;
        int dataRateLimitBytes = 0; // 0 with 0 seconds: no limit
        int dataRateLimitSeconds = 0;
        bool lowLatencyRateControl = false;
        bool hardwareEncodingAllowed = true;
        ScalingMode scaling = ScalingMode::trim;
    };

    struct AudioSettings {
        int bitRate = 0; // AAC
        double sampleRate = 48'000;
        bool downmix = true;
    };

    // One programme picture with its time: presentation value / time scale seconds after the
    // video pump started, lasting duration value / time scale; no decode time. The pump's start is
    // the host time (CLOCK_MONOTONIC ns) the presentation times count from, which the sound is
    // timed from too; 0 when the sender does not know it.
    struct VideoSample {
        PixelBufferRef picture;
        std::int64_t presentationValue = 0;
        std::int64_t durationValue = 0;
        std::int32_t timeScale = 1;
        std::uint64_t pumpStartHostTime = 0;
    };

    // Something the mixer hands its mixed audio to (48 kHz stereo). Called on any kit thread;
    // it must not wait.
    class MixerOutput {
    public:
        virtual ~MixerOutput() = default;
        virtual void mixedAudio(ConstPCMBufferRef buffer, AudioTime time) = 0;
    };

    class Mixer {
    public:
        virtual ~Mixer() = default;
        virtual void setAudioSettings(const MixerAudioSettings& settings, Completion done) = 0;
        virtual void addOutput(std::shared_ptr<MixerOutput> output, Completion done) = 0;
        virtual void start(Completion done) = 0;
        virtual void stop(Completion done) = 0;
        // From an audio thread, never the main thread: returns once the mixer took the buffer.
        virtual void appendAudio(ConstPCMBufferRef buffer, AudioTime time, int track) = 0;
    };

    class Connection {
    public:
        virtual ~Connection() = default;
        // The address is passed unchanged; rtmps is carried over TLS, rtmp in the clear.
        virtual void connect(const std::string& url, Completion done) = 0;
        virtual void isConnected(std::function<void(bool connected)> answer) = 0;
        // Main thread: `lost` is called on the main thread each time a write finds the connection
        // gone, so a drop is said without waiting for the next look of the connection watch.
        // Kits that cannot tell leave it to the watch.
        virtual void onLoss(std::function<void()> lost) { (void)lost; }
        virtual void close(Completion done) = 0;
    };

    class Stream {
    public:
        virtual ~Stream() = default;
        virtual void setVideoSettings(const VideoSettings& settings, Completion done) = 0;
        virtual void setAudioSettings(const AudioSettings& settings, Completion done) = 0;
        // Publishes as a live publication under `name` (the stream key).
        virtual void publish(const std::string& name, Completion done) = 0;
        virtual void appendVideo(const VideoSample& sample, Completion done) = 0;
        // From an audio thread, never the main thread: returns once the stream took the buffer.
        virtual void appendAudio(ConstPCMBufferRef buffer, AudioTime time) = 0;
        virtual void close(Completion done) = 0;
        // The same for a quit: the pictures still waiting to be encoded are dropped (counted and
        // logged) rather than sent, so the close waits on the network, not on a busy machine.
        virtual void closePromptly(Completion done) = 0;
        // Main thread: ends the stream and its connection at once, whatever they are doing; a
        // close or any other call under way is given up and its completion never comes. Nothing
        // is sent afterwards, and what is left is only released.
        virtual void abandon() = 0;
    };

    virtual ~LiveKit() = default;

    // A mixer bound to no capture device, with multi-track mixing off.
    virtual std::shared_ptr<Mixer> makeMixer() = 0;
    virtual std::shared_ptr<Connection> makeConnection(const ConnectionOptions& options) = 0;
    // A stream on `connection`, with no publish name announced ahead.
    virtual std::shared_ptr<Stream> makeStream(std::shared_ptr<Connection> connection) = 0;
};

} // namespace palomir
