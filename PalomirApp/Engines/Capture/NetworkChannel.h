#pragma once

#include "Engines/Capture/Flag.h"
#include "Engines/Capture/FrameBox.h"
#include "Engines/Capture/NetworkSource.h"
#include "Net/RTSPCredentials.h"
#include "Network/AACDecoderBox.h"
#include "Network/AudioLevelTracker.h"
#include "Support/BoundedThread.h"
#include "Writer/NetworkWriter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace palomir {

class ProgramSourceAudio;
class RTSPClient;
class WorkerPool;

// One network capture channel: receives its source on a thread of its own (NDI, HTTP) or through
// the RTSP client, keeps the newest picture in its box, meters its sound and hands it to the
// programme, and records through its writer. Made, started and stopped on the main thread; never
// reused for another source. The receive thread holds what it touches (box, writer, meters)
// jointly with the channel, so a stopped channel may go while its thread winds down.
class NetworkChannel {
public:
    using OnError = std::function<void(const std::string& sentence)>;
    // An RTSP channel's connection: up (playing) or down with the failure's sentence. Called from
    // the client's threads, for the channel's current client only.
    using OnConnection = std::function<void(bool playing, const std::string& sentence)>;

    static constexpr std::uint32_t kNDIWaitMilliseconds = 1000;
    static constexpr std::chrono::microseconds kHTTPPoll {16'667};
    // The HTTP feed is asked for full-HD pictures at 25 per second.
    static constexpr std::uint32_t kHTTPWidth = 1920;
    static constexpr std::uint32_t kHTTPHeight = 1080;
    static constexpr double kHTTPFramesPerSecond = 25.0;
    // A stopped receive thread leaves within one NDI wait or one HTTP poll; this bounds the join.
    static constexpr std::chrono::milliseconds kThreadEndLimit {3000};

    static constexpr const char* kNDIMissing = "NDI is not installed on this computer";
    static constexpr const char* kHTTPFeedUnavailable = "Could not open the camera's HTTP feed";
    static constexpr const char* kHTTPFeedStopped = "The camera's HTTP feed stopped";

    // What the channel works with beyond its source; all must outlive it.
    struct Context {
        WorkerPool& reaper;      // joins stopped receive threads and stops RTSP clients
        WorkerPool& audioWorker; // builds the RTSP AAC decoder
        ProgramSourceAudio& programAudio;
        NetworkWriter::Options writerOptions;
    };

    NetworkChannel(int channel, NetworkSource source, std::optional<RTSPCredentials> credentials, Context context);
    // Stops.
    ~NetworkChannel();
    NetworkChannel(const NetworkChannel&) = delete;
    NetworkChannel& operator=(const NetworkChannel&) = delete;

    int channel() const { return channel_; }
    const NetworkSource& source() const { return source_; }

    // Called from any thread; set before the channel starts.
    void setOnError(OnError onError);
    void setOnConnection(OnConnection onConnection);

    // Unique in the process: tells a channel from a later one at the same index.
    std::uint64_t identity() const { return identity_; }

    FrameBox& box() { return shared_->box; }
    NetworkWriter& writer() { return shared_->writer; }
    AudioLevelTracker& audioLevel() { return shared_->audioLevel; }
    bool audioSeen() const { return shared_->audioSeen.value(); }
    // The writer belongs to the running recording (main thread).
    bool isRecording = false;

    // Starts by the source's kind.
    void start();
    void startNDI(const std::string& name, const std::optional<std::string>& sourceURL);
    void startRTSP(const std::string& url);
    void startHTTP(const std::string& host, int port, bool sony);
    // An RTSP channel tries again with a new client (one per connection; the failed one is
    // stopped off the main thread), and a take it records goes on across the gap.
    void reconnectRTSP();

    // Ends the take if it records, tells the receive thread to end and hands it (and the RTSP
    // client) to the reaper, which joins it off the main thread.
    void stop();

private:
    struct Shared;

    // The bodies of the receive threads: they touch only what they hold.
    static void receiveNDI(const std::shared_ptr<Shared>& shared, const std::string& name,
                           const std::optional<std::string>& sourceURL);
    static void receiveHTTP(const std::shared_ptr<Shared>& shared, const std::string& host, int port, bool sony,
                            const std::optional<RTSPCredentials>& credentials);

    // Hands a stopped thread and client to the reaper.
    void retire(std::shared_ptr<BoundedThread> thread, std::shared_ptr<RTSPClient> client);

    const int channel_;
    const std::uint64_t identity_;
    const NetworkSource source_;
    const std::optional<RTSPCredentials> credentials_;
    Context context_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<RTSPClient> rtsp_;
    BoundedThread thread_;

    struct Shared {
        Shared(int channel, NetworkWriter::Options writerOptions) : channel(channel), writer(std::move(writerOptions))
        {
        }
        const int channel;
        FrameBox box;
        NetworkWriter writer;
        AudioLevelTracker audioLevel;
        std::unique_ptr<AACDecoderBox> aacDecoderBox;
        Flag audioSeen;
        Flag running;
        ProgramSourceAudio* programAudio = nullptr;
        std::mutex errorMutex; // guards the handlers and the current client
        OnError onError;
        OnConnection onConnection;
        // The client whose reports count; an earlier one may still report while it is stopped.
        std::atomic<std::uint64_t> rtspGeneration {0};
        std::weak_ptr<RTSPClient> currentRTSP; // under errorMutex

        std::shared_ptr<RTSPClient> rtspClient();
        void report(const std::string& sentence);
        void reportConnection(bool playing, const std::string& sentence);
        // The sound of NDI and RTSP alike: meter, programme, file.
        void route(const PCMBufferRef& buffer);
    };
};

} // namespace palomir
