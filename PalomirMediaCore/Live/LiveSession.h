#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct AVFormatContext;
struct AVPacket;

namespace palomir {

class LiveVideoEncoder;

// One destination of a go-live: its AAC encoder and its flv output over FFmpeg's rtmp or rtmps,
// written on the session's own thread. Operations run in order on that thread and report through
// `Done` there. Packets wait in a bounded queue: when it is full a video packet is dropped and
// video resumes at the next key frame, an audio packet is dropped, each counted; the encoder and
// the audio thread never wait for the network.
class LiveSession : public std::enable_shared_from_this<LiveSession> {
public:
    using Done = std::function<void(std::optional<std::string> error)>;

    struct Options {
        std::chrono::milliseconds connectTimeout {15'000};
        std::chrono::milliseconds requestTimeout {3'000};
        // Trusted in place of the system store (tests only); empty: the system store.
        std::string caFile;
    };

    static constexpr std::size_t kQueuedPackets = 300;

    explicit LiveSession(Options options);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    void setVideo(std::shared_ptr<LiveVideoEncoder> encoder, Done done);
    void setAudio(int bitRate, Done done);
    // Keeps the address; FFmpeg's client connects and publishes in one call.
    void connect(std::string url, Done done);
    // Connects, publishes live under `key` (as the play path, never in the address) and writes
    // the header; fails after the connect time-out.
    void publish(std::string key, Done done);
    // Ends the publication and releases the connection; errors are ignored.
    void close(Done done);

    // Encoder thread: queues a reference to the packet (milliseconds time base).
    void sendVideo(const AVPacket& packet);
    // One audio thread: encodes a 48 kHz stereo block and queues its packets.
    void appendAudio(const PCMBuffer& buffer, AudioTime time);

    bool connected() const { return connected_; }
    std::uint64_t droppedPackets() const { return dropped_; }

private:
    struct Audio;
    struct PacketFree {
        void operator()(AVPacket* p) const;
    };
    using Packet = std::unique_ptr<AVPacket, PacketFree>;
    struct Item {
        std::function<void()> job;
        Packet packet;
        bool audio = false;
    };

    void post(std::function<void()> job);
    void queuePacket(Packet packet, bool audio);
    void run();
    void write(Item& item);
    std::optional<std::string> open(const std::string& key);
    std::string describe(int result, const std::vector<std::string>& lines) const;
    void release();
    static int interrupted(void* opaque);

    const Options options_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Item> items_;
    std::size_t queuedPackets_ = 0;
    bool awaitKeyFrame_ = false;
    bool finished_ = false;
    std::atomic<bool> connected_ {false};
    std::atomic<bool> published_ {false};
    std::atomic<std::uint64_t> dropped_ {0};
    std::atomic<std::int64_t> connectDeadline_ {0}; // steady clock ns; 0: none

    std::shared_ptr<LiveVideoEncoder> encoder_;
    std::unique_ptr<Audio> audio_; // the AAC encoder: opened on the session thread, then the audio thread's
    std::string url_;
    std::string key_;
    AVFormatContext* output_ = nullptr;
    std::thread worker_;
};

} // namespace palomir
