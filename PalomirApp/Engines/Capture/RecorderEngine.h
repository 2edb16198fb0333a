#pragma once

#include "PalomirMediaCore.h"
#include "Scheduling/DropEpisode.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The one door to the media core's DeckLink capture group: lists the inputs, opens a set of them
// as recording channels, starts their writers together on one frame (or single channels), each
// take's file named in the folder and with the stamp its start is given, and turns the media
// core's records into snapshots and the operator's sentences. It alone holds the capture group's handle. Main thread only, except scanDevices().
// `changed()` fires once per operation or refresh that changed what it shows.
//
// Operations on the group run one after another in the order they were called: prepare, stop,
// stop-channels and release run their media-core call on a worker and return at once (their
// outcome lands on the main thread, then their completion runs); the others run at once when
// nothing is queued, else when their turn comes. Reads (refresh, previews, counts) never wait.
class RecorderEngine : public QObject {
    Q_OBJECT

public:
    using ChannelID = std::int64_t;

    // What to capture on one channel.
    struct ChannelRequest {
        std::uint32_t deviceIndex = 0; // a Device's id
        std::string name;              // the channel's name; also the start of its file name
        PalomirCodec codec = PALOMIR_CODEC_PRORES_422;
        std::int64_t videoBitRate = 0; // bit/s; 0 for codecs that take none
        std::uint32_t audioChannelCount = 0;
    };

    // One prepared channel as last read.
    struct ChannelSnapshot {
        ChannelID id = 0; // position in the capture group, not a device index
        PalomirChannelHealth health = PALOMIR_HEALTH_UNDETERMINED;
        bool synchronized = false;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        double frameRate = 0;
        bool interlaced = false;
        std::uint64_t framesReceived = 0;
        std::uint64_t framesWritten = 0;
        std::uint64_t framesDropped = 0; // the latest take's frames missing from its file
        // Of framesDropped, by cause: the writer's queue, gaps in the signal, frames lost at a stop.
        std::uint64_t framesDroppedByWriter = 0;
        std::uint64_t framesDroppedInGaps = 0;
        std::uint64_t framesDroppedAtStop = 0;
        float audioPeak = 0;
        std::vector<float> audioLevels; // at most 16
        std::optional<std::string> timecode; // "hh:mm:ss:ff"
        std::string detail;
        std::string filePath; // the open writer's file, empty when none
        bool recording = false;
        std::uint32_t gangID = 0; // equal numbers started on the same frame

        // The media core's record of channel `id`, with the file its writer writes.
        static ChannelSnapshot from(ChannelID id, const PalomirChannelStatus& status, std::string filePath);

        // "No signal" without a size, else e.g. "1920×1080p25.00".
        std::string formatDescription() const;

        friend bool operator==(const ChannelSnapshot&, const ChannelSnapshot&) = default;
    };

    // One DeckLink capture input.
    struct Device {
        std::uint32_t id = 0; // position in the enumeration; a ChannelRequest's deviceIndex
        std::string displayName;
        std::string modelName;
        bool supportsInput = false;
        bool supportsCaptureGroup = false;
        std::int64_t cardID = 0; // topological identifier; orders the cards for numbering
        std::optional<int> cardNumber; // only when another input shows the same display name

        friend bool operator==(const Device&, const Device&) = default;
    };

    static constexpr std::uint32_t kDetectTimeoutMs = 5000;
    // What the config's path field holds, its terminating zero left out.
    static constexpr std::size_t kMaxPathBytes = sizeof(PalomirChannelConfig::outputPathWithoutExtension) - 1;
    // A file name may hold 255 bytes; the media core adds at most "-999.mov" to the base name.
    static constexpr std::size_t kMaxBaseNameBytes = 255 - 8;

    static constexpr std::string_view kNothingOpen = "No capture devices are open.";
    static constexpr std::string_view kSelectInput = "Select at least one input before preparing.";
    static constexpr std::string_view kOpening = "Opening inputs and waiting for signal lock…";
    static constexpr std::string_view kPrepared = "Every channel is locked and streaming. Previews are live.";
    static constexpr std::string_view kFolderTooDeep =
        "The recording folder's path is too long. Choose a folder nearer the top of the disk.";
    static constexpr std::string_view kRecording = "Recording.";
    static constexpr std::string_view kStopped = "Recording stopped. Previews are still live.";
    static constexpr std::string_view kReleased = "Capture devices released.";
    static constexpr std::string_view kUnspecifiedFailure = "The media engine reported an unspecified failure.";
    static constexpr std::string_view kCreationFailed = "The Palomir media engine could not be created.";
    // Operations waiting behind the running one; an operator and a scheduler never come near it.
    static constexpr std::size_t kMaxQueuedOperations = 64;

    // Makes the media core's capture group; without one the process cannot go on and is stopped
    // (the sentence goes to the diagnostics log and standard error first).
    explicit RecorderEngine(QObject* parent = nullptr);
    ~RecorderEngine() override;

    PalomirRecorderState state() const { return state_; }
    const std::string& message() const { return message_; }
    const std::vector<ChannelSnapshot>& channels() const { return channels_; }
    const std::optional<std::string>& lastSyncSummary() const { return lastSyncSummary_; }

    // Opens the requested inputs as the new channel set; a `destinationDirectory` too deep to hold
    // a take's file opens nothing. The media core's blocking prepare runs on a worker; the outcome
    // lands on the main thread, then `completion` runs (at once when nothing was asked of the media
    // core). refresh() may go on meanwhile.
    void prepare(std::vector<ChannelRequest> requests, const std::filesystem::path& destinationDirectory,
                 std::function<void()> completion = {});
    // Each channel that starts writes "<request name> <stamp>" in `folder` (the media core makes
    // the name unique there); a folder too deep for that starts nothing and says so.
    void startRecording(const std::filesystem::path& folder, std::string_view stamp);
    // An empty list does nothing at all.
    void startChannels(const std::vector<ChannelID>& ids, const std::filesystem::path& folder, std::string_view stamp);
    // The files are finished on a worker; `completion` runs on the main thread once the state and
    // message say so (at once for an empty list).
    void stopChannels(const std::vector<ChannelID>& ids, std::function<void()> completion = {});
    void stopRecording(std::function<void()> completion = {});
    // The same in bounded time (the application quitting): pictures still queued once `drainBy`
    // has passed are dropped, and each channel's count of them is said in the log.
    void stopRecording(std::chrono::steady_clock::time_point drainBy, std::function<void()> completion);
    void releaseDevices(std::function<void()> completion = {});
    // Re-reads the state, the synchronisation sentence and every channel.
    void refresh();

    using PreviewFrame = std::unique_ptr<PalomirPixelBuffer, void (*)(PalomirPixelBuffer*)>;
    // The channel's latest picture; empty when it has none.
    PreviewFrame previewFrame(ChannelID channel) const;
    // Applies to the channels not recording once the operations before it are done; the rate is
    // held to 0…4,294,967,295.
    void setRecordingFormat(PalomirCodec codec, std::int64_t videoBitRate);
    // Straight from the media core; 0 when the status cannot be read.
    std::uint64_t framesReceived(ChannelID channel) const;
    // The channel's status straight from the media core; none for a channel it does not have.
    std::optional<PalomirChannelStatus> liveStatus(ChannelID channel) const;

    // The DeckLink inputs, card-numbered; any thread.
    static std::vector<Device> scanDevices();

    // The pure parts, public for their tests.
    // Card numbers for inputs whose display name repeats (several cards of one model).
    static std::vector<Device> uniquelyNamed(std::vector<Device> devices);
    // The sentence on how well the last group start lined up; none when there is nothing to say.
    static std::optional<std::string> syncSummary(const PalomirSyncReport& report);
    static std::uint32_t clampedBitRate(std::int64_t bitRate);
    // The media core's record for one request: the file "<name with / as -> <stamp>" in the
    // folder, the name part shortened at a character boundary when the whole path would not fit.
    // None when the folder leaves no room for even one character of the name.
    static std::optional<PalomirChannelConfig> channelConfig(const ChannelRequest& request,
                                                             const std::filesystem::path& destinationDirectory,
                                                             std::string_view stamp);

signals:
    void changed();

private:
    using Handle = std::shared_ptr<PalomirRecorderHandle>;

    // Reads everything refresh() reads; true when any of it changed.
    bool reread();
    std::string lastError() const;
    std::size_t recordingCount() const;
    void finishPrepare(bool succeeded);
    using Operation = std::function<void()>;
    // Runs `operation` now when none is running, else after those queued; it calls finished()
    // once, at once or from its outcome on the main thread. Beyond the bound it is refused (and
    // logged), and `completion` runs at once.
    void submit(Operation operation, const std::function<void()>& completion = {});
    // Ends the running operation: its completion runs, then the next queued one.
    void finished(const std::function<void()>& completion);
    void runQueued();
    // An operation whose media-core call runs on a worker; `done` takes its answer on the main thread.
    void runBlocking(std::function<bool(PalomirRecorderHandle*)> call, std::function<void(bool)> done);
    void beginPrepare(const std::vector<ChannelRequest>& requests, const std::filesystem::path& destinationDirectory,
                      std::function<void()> completion);
    void setMessage(std::string text);
    std::vector<std::uint32_t> indices(const std::vector<ChannelID>& ids) const;
    // Names the next take of each listed channel of the group (the recording ones keep theirs);
    // false, naming none, when the folder leaves no room for a name.
    bool nameTakes(const std::vector<std::uint32_t>& list, const std::filesystem::path& folder, std::string_view stamp);

    PalomirRecorderState state_ = PALOMIR_RECORDER_IDLE;
    std::string message_{kNothingOpen};
    std::vector<ChannelSnapshot> channels_;
    // The requests the open group was prepared from, in its channels' order.
    std::vector<ChannelRequest> prepared_;
    std::optional<std::string> lastSyncSummary_;
    // Each channel's runs of dropped frames, said once each in the log.
    std::map<ChannelID, DropEpisode> dropEpisodes_;
    // Shared with a call running on a worker, so the handle outlives that call.
    Handle core_;
    bool running_ = false;  // an operation has begun and not finished
    bool draining_ = false; // runQueued() is taking operations in turn
    std::deque<Operation> queued_;
};

} // namespace palomir
