#pragma once

#include "Engines/Capture/NetworkChannel.h"
#include "Engines/Capture/NetworkSource.h"
#include "Engines/Capture/RTSPReconnection.h"
#include "Net/RTSPCredentials.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Support/WorkerPool.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

class ProgramSourceAudio;

// Puts the network sources (NDI, RTSP, HTTP cameras) on ISO capture channels: one NetworkChannel
// per channel index, with its latest picture, raster, meter and fault, recorded with the rest of
// a take on one clock. An RTSP channel whose camera fails, or sends no picture for kSilenceLimit
// while it plays, tries again with a new client every kReconnectPause while its source stays
// chosen, saying kReconnecting once it had played, and its take goes on in the same file; each
// loss and return is a line of the diagnostics log. Main thread only, and it never waits there: a
// channel it lets go ends its threads and finishes its file on the reaper. `changed()` fires when
// `isRecording` or `errors` changed.
class NetworkCaptureHub : public QObject {
    Q_OBJECT
public:
    using Source = NetworkSource;

    // How long shutDown() waits for the receive threads to end and the files to be finished.
    static constexpr std::chrono::milliseconds kShutDownLimit {5000};
    static constexpr std::chrono::milliseconds kReconnectPause = RTSPReconnection::kPause;
    static constexpr const char* kReconnecting = RTSPReconnection::kReconnecting;
    // How long a playing RTSP camera may send no picture before it counts as lost: one that keeps
    // its connection but has stopped (a hung encoder, a stream that ended) comes back only through
    // a new client.
    static constexpr std::chrono::milliseconds kSilenceLimit {5000};
    static constexpr const char* kSilent = "The camera stopped sending pictures.";

    struct Options {
        ProgramSourceAudio* programAudio = nullptr; // none: ProgramSourceAudio::shared()
        NetworkWriter::Options writer;
    };

    NetworkCaptureHub();
    explicit NetworkCaptureHub(Options options, QObject* parent = nullptr);
    // Shuts down.
    ~NetworkCaptureHub() override;

    bool isRecording() const { return isRecording_; }
    // A stopped take's files still being finished: their counts are not final yet.
    bool isFinishing() const { return finishing_ > 0; }
    const std::map<int, std::string>& errors() const { return errors_; }
    const std::map<int, std::unique_ptr<NetworkChannel>>& channels() const { return channels_; }

    // Stops the channels whose source went or changed, makes and starts the new ones; an equal
    // source leaves its channel (and its recording) as it is.
    void use(const std::map<int, Source>& sources, const std::map<int, RTSPCredentials>& credentials);

    PixelBufferRef frame(int channel) const;
    bool isRunning(int channel) const;
    // Pictures the channel has received so far.
    std::uint64_t framesReceived(int channel) const;
    std::optional<std::string> format(int channel) const;
    bool hasAudio(int channel) const;
    std::vector<float> audioLevels(int channel) const;
    std::uint64_t framesWritten(int channel) const;
    bool isRecording(int channel) const;
    // The channel records, but its file failed (a full disk): nothing more reaches it.
    bool fileFailed(int channel) const;
    // An RTSP channel that had played lost its camera and has not got it back yet.
    bool isReconnecting(int channel) const;

    // A take of every channel not yet recording, on one origin (an RTSP camera's first key frame when
    // the take stores one, so every file begins there); files named from `names` or
    // "Channel <index + 1>", then the stamp. Nothing while a take runs or without channels.
    void startRecording(const std::string& into, const std::string& stamp, const std::map<int, std::string>& names,
                        PalomirCodec codec, std::int64_t bitRate);
    // One channel's file, outside the take.
    void startRecording(int channel, const std::string& into, const std::string& name, PalomirCodec codec,
                        std::int64_t bitRate);
    // Ends the take's files; single channels started alone keep recording.
    void stopRecording();
    void stopRecording(int channel);
    // Stops the take and every channel and waits (bounded) for their receive threads and files;
    // keeps errors. Blocks: the destructor's form.
    void shutDown();
    // The same without blocking the caller: `done` follows on the main thread while the hub lives,
    // once the threads and files have ended or kShutDownLimit has passed.
    void shutDown(std::function<void()> done);
    // The same in bounded time (the application quitting): pictures and sound still queued once
    // `drainBy` has passed are dropped, and each file's count of the pictures is said in the log.
    void shutDown(std::function<void()> done, std::chrono::steady_clock::time_point drainBy);

signals:
    void changed();
    // The last file of the stopped takes is finished.
    void filesFinished();

private:
    void endEverything(std::chrono::steady_clock::time_point drainBy, std::function<void()> ended);
    // Stops the channel (its file too) and lets it go off the main thread.
    void release(std::unique_ptr<NetworkChannel> channel);
    NetworkChannel* channelAt(int channel) const;
    void startChannelFile(NetworkChannel& channel, const std::string& into, const std::string& name,
                          const TakeOrigin& origin, PalomirCodec codec, std::int64_t bitRate);
    void stopFile(NetworkChannel& channel,
                  std::chrono::steady_clock::time_point drainBy = std::chrono::steady_clock::time_point::max());
    void setError(int channel, const std::string& sentence);
    // What an RTSP channel's client reported (main thread), for the channel of that identity only.
    void connectionChanged(int channel, std::uint64_t identity, bool playing, const std::string& sentence);
    // Fails each playing RTSP connection whose pictures stopped kSilenceLimit ago.
    void watchSilence();

    // An RTSP channel's connection as the operator and the log are told it.
    struct Link {
        RTSPReconnection connection;
        std::optional<std::string> shown; // the sentence put in `errors` for it
        bool playing = false;
        std::uint64_t pictures = 0; // the count of pictures when it last moved
        RTSPReconnection::Clock::time_point movedAt;
    };

    Options options_;
    bool isRecording_ = false;
    int finishing_ = 0;
    std::map<int, std::string> errors_;
    std::map<int, Link> links_;
    // Runs while a link plays.
    QTimer silenceWatch_;
    // Outlive the channels: the reaper ends their threads and lets the channels go, the worker
    // builds their AAC decoders.
    WorkerPool reaper_ {"net reaper", 1};
    WorkerPool audioWorker_ {"net aac", 1};
    std::map<int, std::unique_ptr<NetworkChannel>> channels_;
};

} // namespace palomir
