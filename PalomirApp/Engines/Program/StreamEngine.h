#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"
#include "Engines/Program/AudioQueueStats.h"
#include "Engines/Program/LiveKit.h"
#include "Engines/Program/SentFrameRate.h"
#include "Engines/Program/StreamAudioPump.h"
#include "Models/StreamDestination.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Scheduling/MainThreadScheduler.h"
#include "Scheduling/ScheduledWork.h"
#include "Support/BlockingIOPool.h"
#include "Support/UUID.h"

#include <QObject>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

class LiveAudioOutput;

// Sends the programme to every enabled RTMP destination at once through the live-streaming kit.
// A go-live sets the destinations up one after another (the stream key read off the main thread),
// then a video pump pulls one programme picture per frame period from the frame provider and hands
// it to every stream, the programme sound goes through a bounded queue and an audio pump into one
// mixer whose output feeds each stream through its own bounded queue, and a connection watch marks
// destinations that dropped. Every destination shows its own status text. Main thread, except
// `appendAudio`, which the audio thread calls and which never waits.
class StreamEngine : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kGoLiveLimit {20};
    static constexpr std::chrono::seconds kWatchInterval {2};
    // Frame rates outside this range are clamped into it for pacing and time stamps alike.
    static constexpr double kMinFrameRate = 1;
    static constexpr double kMaxFrameRate = 240;
    // The encoder falls behind when it takes more than this fewer frames a second than the pump asks
    // for, or loses frames, for longer than kBehindFor.
    static constexpr double kRateMargin = 2;
    static constexpr std::chrono::seconds kBehindFor {2};
    // How long a shut-down waits for the destinations to close; those still closing then are
    // abandoned, and said in the log.
    static constexpr std::chrono::milliseconds kShutDownLimit {4000};

    static constexpr std::string_view kLive = "Live";
    static constexpr std::string_view kNoStreamKey = "No stream key saved.";
    static constexpr std::string_view kConnectionDropped = "Connection dropped — nothing is reaching this destination.";
    static constexpr std::string_view kDestinationAudioFellBehind =
        "Live audio fell behind — this destination was stopped.";
    static constexpr std::string_view kNoDestinationEnabled = "No destination is switched on.";
    static constexpr std::string_view kNoDestinationAccepted = "No destination accepted the connection.";
    static constexpr std::string_view kNoAnswer =
        "No destination answered within 20 seconds — check the network and the server URL, then Go live again.";
    static constexpr std::string_view kEveryConnectionDropped =
        "The connection to every destination dropped. Nothing is going out — check the network, then Go live again.";
    static constexpr std::string_view kNoEventLoop =
        "Cannot go live: the application's event loop is not running.";
    static constexpr std::string_view kAudioFellBehind =
        "Live audio fell behind; the stream was stopped to prevent corrupted sound.";

    struct State {
        enum class Kind { idle, connecting, live, stopping, failed };

        Kind kind = Kind::idle;
        std::string message; // failed only

        static State failed(std::string_view message) { return {Kind::failed, std::string(message)}; }
        bool operator==(const State&) const = default;
    };

    // While live: of the destinations this go-live tried, how many nothing reaches.
    struct Reach {
        std::size_t down = 0;
        std::size_t tried = 0;
        bool operator==(const Reach&) const = default;
    };

    struct Settings {
        int width = 1920;
        int height = 1080;
        int videoBitRate = 6'000'000;
        int audioBitRate = 128'000;
        std::int32_t keyFrameInterval = 2; // seconds
        double frameRate = 25.0;

        nlohmann::json toJSON() const;
        // All six keys are required.
        static std::optional<Settings> fromJSON(const nlohmann::json& json);
        bool operator==(const Settings&) const = default;
    };

    using AudioPacket = StreamAudioPump::Packet;
    // Main thread: the programme picture after `periods` frame periods, or none, handed to `made` on
    // the main thread once drawn (the pump asks for no other meanwhile).
    using FrameMade = std::function<void(PixelBufferRef)>;
    using FrameProvider = std::function<void(std::int64_t periods, FrameMade made)>;
    // Blocking; run on `keyCalls`. None (or empty) when the destination has no key.
    using KeyLookup = std::function<std::optional<std::string>(const UUID& destination)>;

    // `kit`, `scheduler` and `keyCalls` outlive the engine. The application's key writes go
    // through the same serial `keyCalls`, so a go-live reads every key saved before it began.
    StreamEngine(LiveKit& kit, MainThreadScheduler& scheduler, KeyLookup keys,
                 WorkerPool& keyCalls = BlockingIOPool::shared(), QObject* parent = nullptr);
    ~StreamEngine() override;

    // Written by the application core before `start`; the engine never stores it.
    Settings settings;

    const State& state() const { return state_; }
    const std::map<UUID, std::string>& destinationStates() const { return destinationStates_; }
    std::uint64_t framesSent() const { return sent_.framesSent(); }
    double sentRate() const { return sent_.rate(); }
    Reach reach() const;
    // The encoder has taken fewer pictures than the programme's rate for more than kBehindFor.
    bool isFallingBehind() const { return fallingBehind_; }
    // While live, what the operator must see at a glance: destinations down ("1 of 2 destinations
    // down") before an encoder falling behind ("12 fps — falling behind"); none while all is well.
    std::optional<std::string> liveWarning() const;

    static bool rateFallsShort(double sentRate, double expectedRate);
    static std::string destinationsDownText(const Reach& reach);
    static std::string fallingBehindText(double sentRate);
    // Of the engine's audio queue; reset at each go-live that turns live.
    const AudioQueueStats& audioQueueStats() const { return *audioQueueStats_; }

    // Goes live to the enabled destinations, in order; ignored unless idle or failed. The outcome
    // shows in `state` and `destinationStates`.
    void start(const std::vector<StreamDestination>& destinations, FrameProvider frames);
    // Ends whatever runs and returns at once; streams close in the background, then idle unless
    // the state was changed meanwhile.
    void stop();
    // For the orderly shut-down: idle at once, every destination closing at once and promptly (the
    // pictures still waiting to be encoded are dropped); `done` once every stream, connection and
    // the mixer are closed (at once when already idle), or after kShutDownLimit, when the
    // destinations still closing are abandoned.
    void shutDown(std::function<void()> done);

    // Any thread, never waits: queues a copy of a programme buffer while live.
    void appendAudio(const PCMBuffer& buffer, const AudioTime& time);
    // An independent copy; none for 64-bit float samples or when memory is short.
    static PCMBufferRef copyAudioBuffer(const PCMBuffer& source);

signals:
    void changed();

private:
    struct Session;
    struct GoLive;
    struct Attempt;
    struct Pump;
    struct HandOff;
    struct Watch;
    using SessionList = std::vector<std::shared_ptr<Session>>;
    enum class SetupStep { videoSettings, audioSettings, connect, publish, published };

    static void postToMainThread(QPointer<StreamEngine> engine, std::function<void(StreamEngine&)> work);
    static double pacedFrameRate(double frameRate);
    // Closes under way, counted so a shut-down ends only once every destination has closed: the
    // last owner of a destination's thread is then let go on the main thread, never on that thread.
    struct Closing {
        struct Underway {
            StreamDestination destination;
            std::shared_ptr<LiveKit::Stream> stream;
        };
        int pending = 0;
        std::vector<std::function<void()>> waiting;
        // The destinations whose close has not come back, by the number of their close.
        std::map<std::uint64_t, Underway> underway;
        std::uint64_t nextClose = 0;
    };
    // A stop's close sends everything the stream holds; a quit's drops the pictures not yet encoded.
    enum class CloseKind { whole, prompt };
    // Every session closes at once; `then` once all have.
    static void closeSessions(std::shared_ptr<Closing> closing, SessionList sessions, CloseKind kind,
                              std::function<void()> then);
    static void closeStream(std::shared_ptr<Closing> closing, const StreamDestination& destination,
                            std::shared_ptr<LiveKit::Stream> stream, std::shared_ptr<LiveKit::Connection> connection,
                            CloseKind kind, std::function<void()> then);
    static void closeEnded(Closing& closing);
    // A shut-down's wait is over: every close still under way is given up, on this thread.
    void abandonClosing();
    // `done` once no close is under way.
    static void whenClosed(Closing& closing, std::function<void()> done);

    void setState(State state);
    void setDestinationState(const UUID& destination, std::string_view text);
    // A destination that was live is no longer reached, or is again: said in the log.
    void noteDestinationDown(const StreamDestination& destination, std::string_view reason);
    void noteDestinationBack(const StreamDestination& destination);

    void goLiveBegin(const std::shared_ptr<GoLive>& goLive);
    void goLiveNext(const std::shared_ptr<GoLive>& goLive);
    void lookUpKey(const std::shared_ptr<GoLive>& goLive, const StreamDestination& destination);
    void goLiveWithKey(const std::shared_ptr<GoLive>& goLive, const StreamDestination& destination,
                       const std::optional<std::string>& key);
    void goLiveStep(const std::shared_ptr<GoLive>& goLive, const std::shared_ptr<Attempt>& attempt, SetupStep step);
    void destinationPublished(const std::shared_ptr<GoLive>& goLive, const std::shared_ptr<Attempt>& attempt);
    void goLiveFinish(const std::shared_ptr<GoLive>& goLive);
    void goLiveTurnLive(const std::shared_ptr<GoLive>& goLive);
    void endWatchdog(const std::shared_ptr<GoLive>& goLive);
    void watchdogFired(std::uint64_t goLiveID);
    void abandonGoLive();
    void cancelTasks();

    void startPump(FrameProvider frames);
    void pumpWait(const std::shared_ptr<Pump>& pump);
    void pumpFrame(const std::shared_ptr<Pump>& pump);
    void pumpPicture(const std::shared_ptr<Pump>& pump, PixelBufferRef picture, MainThreadScheduler::Instant madeAt);
    void countSentFrame(MainThreadScheduler::Instant madeAt);
    // Once a pump period is over, `lost` of its pictures not taken: whether the encoder keeps pace.
    void judgePace(MainThreadScheduler::Instant now, std::int64_t lost);
    void setFallingBehind(bool behind);
    void sendVideo(const std::shared_ptr<Pump>& pump, const std::shared_ptr<HandOff>& handOff);
    void pumpAdvance(const std::shared_ptr<Pump>& pump);

    void startConnectionWatch();
    void watchSleep(const std::shared_ptr<Watch>& watch);
    void watchAsk(const std::shared_ptr<Watch>& watch, SessionList sessions, std::size_t next, bool anyConnected);
    // A destination whose connection was found dropped is said down, one found back live again.
    void noteConnection(const Session& session, bool connected);

    std::shared_ptr<StreamAudioPump::Queue> exchangeAudioQueue(std::shared_ptr<StreamAudioPump::Queue> queue);
    void startAudioPump(std::shared_ptr<LiveKit::Mixer> mixer);
    void endAudioPump();
    void audioFellBehind();
    void destinationAudioFellBehind(const std::shared_ptr<Session>& session);
    void traceAudioQueueStats() const;

    LiveKit& kit_;
    MainThreadScheduler& scheduler_;
    KeyLookup keys_;
    WorkerPool& keyCalls_;

    State state_;
    std::map<UUID, std::string> destinationStates_;
    SentFrameRate sent_;
    // Pace: the first rate window of a go-live includes its connecting and is not judged.
    bool firstWindowJudged_ = false;
    std::int64_t lostInWindow_ = 0;
    std::optional<MainThreadScheduler::Instant> shortSince_;
    bool fallingBehind_ = false;
    std::map<UUID, MainThreadScheduler::Instant> downSince_;
    std::shared_ptr<LiveKit::Mixer> mixer_;
    SessionList sessions_;
    std::shared_ptr<GoLive> goLive_;
    std::shared_ptr<Closing> closing_ = std::make_shared<Closing>();
    ScheduledWork shutDownLimit_;
    std::uint64_t nextGoLiveID_ = 1;
    std::shared_ptr<Pump> pump_;
    std::shared_ptr<Watch> connectionWatch_;

    // Read by the audio thread, set and cleared on the main thread. A lock held for one pointer
    // copy, not libstdc++'s atomic shared_ptr: that one spins on a bit of its own (so it is no
    // more wait-free) and is invisible to the thread sanitizer.
    mutable std::mutex audioQueueLock_;
    std::shared_ptr<StreamAudioPump::Queue> audioQueue_;
    std::unique_ptr<StreamAudioPump> audioPump_;
    const std::shared_ptr<AudioQueueStats> audioQueueStats_ = std::make_shared<AudioQueueStats>();
};

} // namespace palomir
