#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"
#include "Live/FFmpegLog.h"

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
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace palomir {

class LiveAudioEncoder;
class LiveVideoEncoder;

// One destination of a go-live: its flv output over FFmpeg's rtmp or rtmps of the go-live's shared
// H.264 and AAC encodes, written on the session's own thread. Operations run in order on that thread and report through
// `Done` there. Packets wait in a bounded queue: when it is full a video packet is dropped and
// video resumes at the next key frame, an audio packet is dropped, each counted; the encoder and
// the audio threads never wait for the network. A session joining a go-live under way starts its
// pictures at the next key frame. A publication whose connection fails is opened
// again every kReconnectInterval until it is back or closed (each attempt bounded by the connect
// time-out); it resumes at the next key frame, its time stamps going on from where they were.
class LiveSession {
public:
    using Done = std::function<void(std::optional<std::string> error)>;

    struct Options {
        std::chrono::milliseconds connectTimeout {15'000};
        std::chrono::milliseconds requestTimeout {3'000};
        // Trusted in place of the system store (tests only); empty: the system store.
        std::string caFile;
        // The socket's send buffer in bytes (tests only, so a server that stops reading holds up
        // writes soon); 0: the system's, which grows to megabytes.
        int sendBufferBytes = 0;
    };

    static constexpr std::size_t kQueuedPackets = 300;
    static constexpr std::chrono::seconds kReconnectInterval {2};

    explicit LiveSession(Options options);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    void setVideo(std::shared_ptr<LiveVideoEncoder> encoder, Done done);
    void setAudio(std::shared_ptr<LiveAudioEncoder> encoder, Done done);
    // Keeps the address once it passes `RTMPAddress::check` (else fails with its sentence);
    // FFmpeg's client connects and publishes in one call.
    void connect(std::string url, Done done);
    // Connects, publishes live under `key` (as the play path, never in the address) and writes
    // the header; fails after the connect time-out, or at once when a close is asked for meanwhile.
    void publish(std::string key, Done done);
    // Sends what the video encoder still holds (the last pictures; the sound's end is handed on
    // as the session leaves the audio encoder, before this), ends the publication and releases the
    // connection; errors are ignored.
    void close(Done done);
    // From another thread, never the session's own, once both encoders have forgotten the session
    // (so a close's wait for the video drain is over): gives up whatever the session is doing (a
    // publish, a write, a close), ends its thread and drops what is queued, completions unrun. The
    // publication is not ended politely. The session is then only destroyed.
    void abandon();

    // Encoder thread: queues a reference to the packet (milliseconds time base).
    void sendVideo(const AVPacket& packet);
    // Audio encoder: queues a reference to the packet (milliseconds time base).
    void sendAudio(const AVPacket& packet);

    bool connected() const { return connected_; }
    // Called on the session's thread each time a write finds the connection gone; set before the
    // publication.
    void setLossCallback(std::function<void()> lost);
    std::uint64_t droppedPackets() const { return dropped_; }

    static constexpr const char* kConnectionFailed =
        "The connection to the server failed. Check the address and that the server takes streams, then go live "
        "again.";

    // The sentence for a failed connect or publish: FFmpeg's result, the error lines it logged
    // meanwhile and every step it logged at any level (all already scrubbed of the stream keys),
    // among them the server's own refusal text. A refusal, a refused connection and a time-out keep
    // their tags for the stream's own sentences; any other failure is kConnectionFailed.
    static std::string describe(int result, const std::vector<std::string>& lines,
        const std::vector<std::string>& steps);

private:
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
    void queueReference(const AVPacket& packet, bool audio);
    void queuePacket(Packet packet, bool audio);
    void run();
    void write(Item& item);
    void connectionLost();
    void reconnect();
    std::optional<std::string> open(const std::string& key);
    // `open`, given up when a close is asked for while it runs.
    std::optional<std::string> openUnlessClosing(const std::string& key);
    void release();
    void endThread();
    static int interrupted(void* opaque);

    const Options options_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Item> items_;
    std::size_t queuedPackets_ = 0;
    bool awaitKeyFrame_ = true;
    // The connection was lost: nothing is queued until it is back and a key frame comes.
    bool resuming_ = false;
    bool finished_ = false;
    // Told each time a write finds the connection gone.
    std::function<void()> lost_;
    // Session thread: when the next attempt to open the lost publication again is due.
    std::optional<std::chrono::steady_clock::time_point> reconnectAt_;
    // A close was asked for: a publish or a reconnect under way is abandoned.
    std::atomic<bool> closing_ {false};
    std::atomic<bool> opening_ {false};
    std::atomic<bool> connected_ {false};
    std::atomic<bool> published_ {false};
    std::atomic<std::uint64_t> dropped_ {0};
    // The running connect or close fails once the steady clock (ns) passes it; 0: none.
    static constexpr std::int64_t kAbandoned = 1;
    std::atomic<std::int64_t> deadline_ {0};

    std::shared_ptr<LiveVideoEncoder> encoder_;
    std::shared_ptr<LiveAudioEncoder> audioEncoder_;
    std::string url_;
    std::string key_;
    AVFormatContext* output_ = nullptr;
    std::thread worker_;
};

} // namespace palomir
