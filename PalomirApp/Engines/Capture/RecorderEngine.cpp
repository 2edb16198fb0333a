/*
 * Drives one media-core capture group from the main thread: opening inputs, starting and stopping
 * takes, releasing devices. Public calls that alter the group become operations handed to
 * submit(), and one operation has to reach finished() before the next may begin. Calls that may
 * block go through runBlocking() to a worker and resume in an outcome on the main thread. An
 * outcome first copies the core's state into the members with reread(), then sets the message,
 * emits changed() and calls finished(), so a completion sees the new state.
 */
#include "Engines/Capture/RecorderEngine.h"

#include "Net/PalomirCString.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/TakeStamp.h"
#include "System/PalomirDiagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <utility>

namespace palomir {

namespace {

// The values pass through C variadic arguments, so their types must match the format exactly; the
// text is cut to the 63 characters the buffer holds.
std::string recorderEngineFormat(const char* format, auto... values)
{
    char text[64] = {};
    int length = std::snprintf(text, sizeof text, format, values...);
    // snprintf returns the length it wanted, not what it wrote: 80 is held to 63, and a negative
    // error result becomes an empty string.
    return std::string(text, static_cast<std::size_t>(std::clamp(length, 0, int(sizeof text) - 1)));
}

// A text field of a media-core record, read up to its first zero or its end.
template <std::size_t N>
std::string recorderEngineText(const char (&field)[N])
{
    // A field with no zero in it yields all N characters, and nothing past the array is read.
    return std::string(field, std::find(field, field + N, '\0'));
}

} // namespace

// The path comes in separately because the caller fetches it with its own media-core call.
RecorderEngine::ChannelSnapshot RecorderEngine::ChannelSnapshot::from(ChannelID id, const PalomirChannelStatus& status,
                                                                      std::string filePath)
{
    ChannelSnapshot snapshot;
    snapshot.id = id;
    snapshot.health = status.health;
    snapshot.synchronized = status.synchronized;
    snapshot.width = status.width;
    snapshot.height = status.height;
    snapshot.frameRate = status.frameRate;
    snapshot.interlaced = status.interlaced;
    snapshot.framesReceived = status.framesReceived;
    snapshot.framesWritten = status.framesWritten;
    snapshot.framesDropped = status.framesDropped;
    snapshot.framesDroppedByWriter = status.framesDroppedByWriter;
    snapshot.framesDroppedInGaps = status.framesDroppedInGaps;
    snapshot.framesDroppedAtStop = status.framesDroppedAtStop;
    snapshot.audioPeak = status.audioPeak;
    // The count is held to the array's size, so a larger one in the record cannot make the copy
    // run past the end.
    std::size_t levels = std::min<std::size_t>(status.audioLevelCount, std::size(status.audioLevels));
    snapshot.audioLevels.assign(status.audioLevels, status.audioLevels + levels);
    // Without a valid timecode the optional stays empty, which keeps "no timecode" distinct from
    // "00:00:00:00".
    if (status.timecodeValid)
        snapshot.timecode = recorderEngineFormat("%02d:%02d:%02d:%02d", int(status.timecode[0]),
                                                 int(status.timecode[1]), int(status.timecode[2]),
                                                 int(status.timecode[3]));
    snapshot.detail = recorderEngineText(status.detail);
    snapshot.filePath = std::move(filePath);
    snapshot.recording = status.recording;
    snapshot.gangID = status.gangID;
    return snapshot;
}

std::string RecorderEngine::ChannelSnapshot::formatDescription() const
{
    if (width == 0 || height == 0)
        return "No signal";
    // 1920 by 1080 interlaced at a frame rate of 25 reads "1920×1080i25.00".
    return recorderEngineFormat("%u×%u%s%.2f", width, height, interlaced ? "i" : "p", frameRate);
}

RecorderEngine::RecorderEngine(QObject* parent) : QObject(parent)
{
    PalomirRecorderHandle* raw = palomirmc_create();
    // The later methods use the handle without checking it, so the process must not get past this
    // point with a null one. The log is flushed first because abort() runs no destructors.
    if (!raw) {
        PalomirDiagnostics::append(kCreationFailed);
        PalomirDiagnostics::flush();
        std::fprintf(stderr, "%.*s\n", int(kCreationFailed.size()), kCreationFailed.data());
        std::abort();
    }
    core_ = Handle(raw, palomirmc_destroy);
}

// Gives up this object's share of the handle; a worker call still running holds another, so
// palomirmc_destroy waits for it. Operations still queued are discarded without their completions.
RecorderEngine::~RecorderEngine() = default;

void RecorderEngine::prepare(std::vector<ChannelRequest> requests, const std::filesystem::path& destinationDirectory,
                             std::function<void()> completion)
{
    // The completion is handed over twice: the operation's copy runs through finished(), the other
    // only if submit() refuses the operation.
    submit([this, requests = std::move(requests), destinationDirectory,
            completion]() { beginPrepare(requests, destinationDirectory, completion); },
           completion);
}

// Runs as a queued operation, so each way out has to reach finished(), or the queue would stay
// blocked. The early exits leave the open group and prepared_ as they were.
void RecorderEngine::beginPrepare(const std::vector<ChannelRequest>& requests,
                                  const std::filesystem::path& destinationDirectory, std::function<void()> completion)
{
    if (requests.empty()) {
        setMessage(std::string(kSelectInput));
        return finished(completion);
    }
    // Taken once for the whole set, so all its files carry the same stamp.
    const std::string stamp = TakeStamp::now();
    std::vector<PalomirChannelConfig> configs;
    for (const auto& request : requests) {
        auto config = channelConfig(request, destinationDirectory, stamp);
        if (!config) {
            // Nothing is opened: a take written beside the folder would be lost to the operator.
            setMessage(std::string(kFolderTooDeep));
            return finished(completion);
        }
        configs.push_back(*config);
    }

    state_ = PALOMIR_RECORDER_PREPARING;
    message_ = kOpening;
    emit changed();
    // The lambdas own copies of what they need, since the operation that holds these arguments is
    // destroyed soon after this call returns. Moving configs into the worker's lambda also keeps
    // data() valid during the blocking prepare.
    runBlocking(
        [configs = std::move(configs)](PalomirRecorderHandle* core) {
            return palomirmc_prepare(core, configs.data(), std::uint32_t(configs.size()), kDetectTimeoutMs);
        },
        [this, requests, completion = std::move(completion)](bool succeeded) {
            // A refused prepare leaves no channels.
            prepared_ = succeeded ? requests : std::vector<ChannelRequest> {};
            finishPrepare(succeeded);
            finished(completion);
        });
}

// Emits even when reread() found no difference, because the message has changed from the opening
// one.
void RecorderEngine::finishPrepare(bool succeeded)
{
    reread();
    message_ = succeeded ? std::string(kPrepared) : lastError();
    emit changed();
}

// Works in two passes: every name is built before the first is handed to the core, so a folder
// that is too deep leaves all the earlier names in place.
bool RecorderEngine::nameTakes(const std::vector<std::uint32_t>& list, const std::filesystem::path& folder,
                               std::string_view stamp)
{
    std::vector<std::pair<std::uint32_t, PalomirChannelConfig>> named;
    for (const std::uint32_t index : list) {
        // An index beyond the prepared set has no request to take a name from and is passed over;
        // after a release that is true of every index.
        if (index >= prepared_.size())
            continue;
        auto config = channelConfig(prepared_[index], folder, stamp);
        if (!config)
            return false;
        named.emplace_back(index, *config);
    }
    // A channel that records keeps its take's file: the media core refuses it a new one.
    for (const auto& [index, config] : named)
        palomirmc_set_channel_output_path(core_.get(), index, config.outputPathWithoutExtension);
    return true;
}

void RecorderEngine::startRecording(const std::filesystem::path& folder, std::string_view stamp)
{
    // The stamp is copied into a string because the operation may wait in the queue longer than
    // the caller's view stays valid.
    submit([this, folder, stamp = std::string(stamp)] {
        // Counted when the operation runs, not when it was asked for, so a prepare queued ahead of
        // it decides how many channels are named.
        std::vector<std::uint32_t> all(prepared_.size());
        std::iota(all.begin(), all.end(), 0u);
        if (!nameTakes(all, folder, stamp)) {
            setMessage(std::string(kFolderTooDeep));
            return finished({});
        }
        bool started = palomirmc_start_recording(core_.get());
        reread();
        message_ = started ? std::string(kRecording) : lastError();
        emit changed();
        finished({});
    });
}

void RecorderEngine::startChannels(const std::vector<ChannelID>& ids, const std::filesystem::path& folder,
                                   std::string_view stamp)
{
    if (ids.empty())
        return;
    // The ids are converted at the call, but whether they exist in the group is only looked at
    // when the operation's turn comes.
    submit([this, list = indices(ids), folder, stamp = std::string(stamp)] {
        if (!nameTakes(list, folder, stamp)) {
            setMessage(std::string(kFolderTooDeep));
            return finished({});
        }
        bool started = palomirmc_start_channels(core_.get(), list.data(), std::uint32_t(list.size()));
        // Has to come before the message, as recordingCount() counts the snapshots. With four
        // channels, one already recording and one just started, it reads "Recording 2 of 4
        // channels."
        reread();
        message_ = started ? "Recording " + std::to_string(recordingCount()) + " of " +
                                 std::to_string(channels_.size()) + " channels."
                           : lastError();
        emit changed();
        finished({});
    });
}

void RecorderEngine::stopChannels(const std::vector<ChannelID>& ids, std::function<void()> completion)
{
    if (ids.empty()) {
        if (completion)
            completion();
        return;
    }
    // The number kept in `stopped` is how many ids were asked for; the number still recording is
    // read from the core afterwards.
    submit(
        [this, list = indices(ids), stopped = ids.size(), completion] {
            // A take that could not be finalised shows in its channel's health and detail.
            runBlocking(
                [list](PalomirRecorderHandle* core) {
                    return palomirmc_stop_channels(core, list.data(), std::uint32_t(list.size()));
                },
                [this, stopped, completion](bool) {
                    reread();
                    std::size_t stillRecording = recordingCount();
                    message_ = stillRecording > 0 ? "Stopped " + std::to_string(stopped) + "; " +
                                                        std::to_string(stillRecording) + " still recording."
                                                  : std::string(kStopped);
                    emit changed();
                    finished(completion);
                });
        },
        completion);
}

void RecorderEngine::stopRecording(std::function<void()> completion)
{
    // The largest time point stands for "no deadline" and selects the core's unbounded stop.
    stopRecording(std::chrono::steady_clock::time_point::max(), std::move(completion));
}

void RecorderEngine::stopRecording(std::chrono::steady_clock::time_point drainBy, std::function<void()> completion)
{
    submit(
        [this, drainBy, completion] {
            runBlocking(
                [drainBy](PalomirRecorderHandle* core) {
                    if (drainBy == std::chrono::steady_clock::time_point::max())
                        return palomirmc_stop_recording(core);
                    // Worked out on the worker just before the call, so time spent waiting in the
                    // queue counts against the deadline. Rounding is upwards: 2500.4 ms left
                    // becomes 2501, while a deadline 300 ms past gives -300, which is held to 0.
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(drainBy - std::chrono::steady_clock::now());
                    return palomirmc_stop_recording_within(
                        core,
                        std::uint32_t(
                            std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<std::uint32_t>::max())));
                },
                [this, completion](bool) {
                    reread();
                    // Needs the snapshots just reread; the old ones would hold the counts from
                    // before the stop.
                    for (const ChannelSnapshot& channel : channels_) {
                        if (channel.framesDroppedAtStop > 0)
                            PalomirDiagnostics::note("recording-dropped-at-stop channel=" + std::to_string(channel.id)
                                                     + " frames=" + std::to_string(channel.framesDroppedAtStop));
                    }
                    message_ = kStopped;
                    emit changed();
                    finished(completion);
                });
        },
        completion);
}

void RecorderEngine::releaseDevices(std::function<void()> completion)
{
    submit(
        [this, completion] {
            runBlocking(
                [](PalomirRecorderHandle* core) {
                    palomirmc_release(core);
                    // The result exists only to fit runBlocking()'s signature; the outcome ignores
                    // it.
                    return true;
                },
                [this, completion](bool) {
                    // With no requests left, a later start has nothing to name until another
                    // prepare succeeds.
                    prepared_.clear();
                    reread();
                    // Cleared after reread(), which could otherwise set it again from the core's
                    // sync report.
                    lastSyncSummary_.reset();
                    message_ = kReleased;
                    emit changed();
                    finished(completion);
                });
        },
        completion);
}

void RecorderEngine::submit(Operation operation, const std::function<void()>& completion)
{
    // The running operation has already left the queue, so 64 can wait behind it and the next one
    // is refused.
    if (queued_.size() >= kMaxQueuedOperations) {
        PalomirDiagnostics::append("recorder-operation-refused queued=" + std::to_string(queued_.size()));
        if (completion)
            completion();
        return;
    }
    queued_.push_back(std::move(operation));
    // While an operation runs, finished() will reach the new one; while the loop in runQueued() is
    // active, the loop will. Starting it here in either case would break the order or nest the
    // calls.
    if (!running_ && !draining_)
        runQueued();
}

void RecorderEngine::runQueued()
{
    // A loop rather than a call from finished(): operations that end at once do not nest.
    draining_ = true;
    while (!running_ && !queued_.empty()) {
        // Moved out before it runs, because an operation's completion may submit more work and so
        // change the deque.
        Operation next = std::move(queued_.front());
        queued_.pop_front();
        // Set before the call: an operation that ends at once clears it inside next(), and setting
        // it afterwards would block the queue for good. One that waits for a worker returns with
        // it still set, which ends the loop until its outcome calls finished().
        running_ = true;
        next();
    }
    draining_ = false;
}

void RecorderEngine::finished(const std::function<void()>& completion)
{
    // Cleared before the completion, so an operation submitted from there can start at once. That
    // is why the flags are tested again below: the completion may already have set the queue
    // going.
    running_ = false;
    if (completion)
        completion();
    if (!running_ && !draining_)
        runQueued();
}

// The call receives only the handle, since the members belong to the main thread; whatever it
// needs besides must be captured by value.
void RecorderEngine::runBlocking(std::function<bool(PalomirRecorderHandle*)> call, std::function<void(bool)> done)
{
    BackgroundWork::run(
        this, [core = core_, call = std::move(call)] { return call(core.get()); }, std::move(done));
}

void RecorderEngine::refresh()
{
    if (reread())
        emit changed();
}

// Gathers everything into locals, compares, then replaces the members. It emits nothing and leaves
// message_ alone, so each caller decides when to signal.
bool RecorderEngine::reread()
{
    PalomirRecorderState state = palomirmc_state(core_.get());
    PalomirSyncReport report{};
    std::optional<std::string> summary;
    if (palomirmc_sync_report(core_.get(), &report))
        summary = syncSummary(report);

    std::vector<ChannelSnapshot> channels;
    std::uint32_t count = palomirmc_channel_count(core_.get());
    for (std::uint32_t i = 0; i < count; ++i) {
        PalomirChannelStatus status;
        // A channel that cannot be read is left out while the others keep their index as id, so a
        // position in channels_ need not equal the id.
        if (!palomirmc_channel_status(core_.get(), i, &status))
            continue;
        channels.push_back(ChannelSnapshot::from(i, status, palomirmc_channel_file_path(core_.get(), i)));
        // try_emplace keeps the episode from earlier reads, so a run of drops carries on across
        // them. The count is observed before a stopped channel's episode ends, so its last drops
        // are still included.
        DropEpisode& episode = dropEpisodes_.try_emplace(i, "channel=" + std::to_string(i)).first->second;
        episode.observe(status.framesDropped);
        if (!status.recording)
            episode.end();
    }

    // Every snapshot field takes part, so a moved audio level or one more received frame is enough
    // to count as a change.
    bool differs = state != state_ || summary != lastSyncSummary_ || channels != channels_;
    state_ = state;
    lastSyncSummary_ = std::move(summary);
    channels_ = std::move(channels);
    return differs;
}

RecorderEngine::PreviewFrame RecorderEngine::previewFrame(ChannelID channel) const
{
    PalomirPixelBuffer* frame = nullptr;
    // Checked before narrowing: 4,294,967,296 would otherwise wrap to 0 and show channel 0's
    // picture. A null result never reaches the release function.
    if (channel >= 0 && channel <= std::numeric_limits<std::uint32_t>::max())
        frame = palomirmc_copy_preview_frame(core_.get(), std::uint32_t(channel));
    return PreviewFrame(frame, palomirpb_release);
}

void RecorderEngine::setRecordingFormat(PalomirCodec codec, std::int64_t videoBitRate)
{
    // Changes neither message nor snapshots, so it emits nothing.
    submit([this, codec, bitRate = clampedBitRate(videoBitRate)] {
        palomirmc_set_recording_format(core_.get(), codec, bitRate);
        finished({});
    });
}

std::optional<PalomirChannelStatus> RecorderEngine::liveStatus(ChannelID channel) const
{
    PalomirChannelStatus status;
    // The range tests come first, so an id that does not fit in 32 bits never reaches the cast.
    if (channel < 0 || channel > std::numeric_limits<std::uint32_t>::max() ||
        !palomirmc_channel_status(core_.get(), std::uint32_t(channel), &status))
        return std::nullopt;
    return status;
}

std::uint64_t RecorderEngine::framesReceived(ChannelID channel) const
{
    const auto status = liveStatus(channel);
    return status ? status->framesReceived : 0;
}

std::vector<RecorderEngine::Device> RecorderEngine::scanDevices()
{
    std::vector<Device> devices;
    std::uint32_t count = palomirmc_device_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        PalomirDeviceInfo info;
        // An unreadable entry is skipped without renumbering the rest, since the id must remain
        // the index the core knows the device by.
        if (!palomirmc_device_at(i, &info))
            continue;
        devices.push_back(Device{i, recorderEngineText(info.displayName), recorderEngineText(info.modelName),
                                 info.hasInput, info.supportsCaptureGroupSync, info.topologicalID, std::nullopt});
    }
    return uniquelyNamed(std::move(devices));
}

// Order and length of the list are kept. Example: inputs A and B on card 70, then A and B on card
// 30, get ordinals 0, 0, 1, 1; the smallest identifiers are 70 and 30, so ordinal 1 becomes card 1
// and ordinal 0 card 2.
std::vector<RecorderEngine::Device> RecorderEngine::uniquelyNamed(std::vector<Device> devices)
{
    std::map<std::string, int> seen;
    std::vector<int> ordinals;
    for (const auto& device : devices)
        ordinals.push_back(seen[device.displayName]++);
    if (std::none_of(seen.begin(), seen.end(), [](const auto& entry) { return entry.second > 1; }))
        return devices;

    // The n-th card of a model is the one holding the n-th input of each name; cards are ordered
    // by the smallest topological identifier among their inputs.
    std::map<int, std::int64_t> smallestCardID;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        auto [entry, inserted] = smallestCardID.try_emplace(ordinals[i], devices[i].cardID);
        if (!inserted)
            entry->second = std::min(entry->second, devices[i].cardID);
    }
    std::vector<std::pair<std::int64_t, int>> order;
    for (const auto& [ordinal, cardID] : smallestCardID)
        order.emplace_back(cardID, ordinal);
    // Pairs sort by card identifier first; the ordinal settles a tie, so the numbering is
    // repeatable for the same list.
    std::sort(order.begin(), order.end());
    std::map<int, int> cardNumber;
    for (std::size_t position = 0; position < order.size(); ++position)
        cardNumber[order[position].second] = int(position) + 1;

    for (std::size_t i = 0; i < devices.size(); ++i)
        if (seen[devices[i].displayName] > 1)
            devices[i].cardNumber = cardNumber[ordinals[i]];
    return devices;
}

// The order of the tests matters: each sentence relies on the earlier cases being ruled out, and
// "Frame-accurate" is reached only by an aligned, hardware-synchronised group of two or more.
std::optional<std::string> RecorderEngine::syncSummary(const PalomirSyncReport& report)
{
    if (report.channelsStarted < report.channelsRecording)
        return "These channels were started separately, so they are not aligned to each other. Only channels "
               "started together share an instant — stop everything and start as one group if the files must match.";
    if (report.channelsStarted < 2)
        return std::nullopt;
    if (!report.hardwareSynchronised)
        return "Started together, but not hardware-synchronised: this hardware does not support DeckLink capture "
               "groups, so the channels are aligned only as closely as the cards free-run.";
    if (!report.aligned)
        return std::nullopt;
    // With a frame duration of 40000, a spread of 39999 passes and 40000 warns. A duration of 0 or
    // 1 gives no usable limit, so there any spread above zero warns.
    bool tooWide = report.frameDurationMicroseconds > 1 ? report.firstFrameSpread >= report.frameDurationMicroseconds
                                                        : report.firstFrameSpread > 0;
    if (tooWide)
        return "Warning: the channels did not start on the same frame. Treat this take as unsynchronised and check "
               "the reference feed.";
    if (report.distinctDevices < 2 || report.genlocked)
        return "Frame-accurate: every channel started on the same frame.";
    return "Frame-accurate for this take, but the cards are not genlocked — " + std::to_string(report.distinctDevices) +
           " cards with no reference signal. Feed reference into each card's REF IN to make this reliable.";
}

// Negative rates become 0 and 5,000,000,000 becomes 4,294,967,295, where a bare cast would wrap to
// 705,032,704.
std::uint32_t RecorderEngine::clampedBitRate(std::int64_t bitRate)
{
    return std::uint32_t(std::clamp<std::int64_t>(bitRate, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<PalomirChannelConfig> RecorderEngine::channelConfig(const ChannelRequest& request,
                                                                  const std::filesystem::path& destinationDirectory,
                                                                  std::string_view stamp)
{
    std::string name = request.name;
    // A slash in the name would otherwise be read as a subfolder.
    std::replace(name.begin(), name.end(), '/', '-');
    // Appending an empty component ends the folder with one separator, whether or not it already
    // had one.
    const std::string folder = (destinationDirectory / "").string();
    const std::string suffix = " " + std::string(stamp);

    // Only the name part gives way: cutting the whole path would cut into the folder and write the
    // take into a parent folder under a stray name.
    const std::size_t fixed = folder.size() + suffix.size();
    // Also guards the unsigned subtractions below, which would wrap to a huge room if either limit
    // were already exceeded.
    if (fixed > kMaxPathBytes || suffix.size() > kMaxBaseNameBytes)
        return std::nullopt;
    // The tighter limit wins: a 20-byte suffix leaves the name at most 227 of the 247 bytes, and
    // fewer in a deep folder.
    const std::size_t room = std::min(kMaxPathBytes - fixed, kMaxBaseNameBytes - suffix.size());
    std::string namePart = PalomirCString::truncate(name, std::int64_t(room));
    // Refuses only a name that was cut away entirely; a request with no name still gets a file
    // named by its suffix.
    if (namePart.empty() && !name.empty())
        return std::nullopt;

    PalomirChannelConfig config{};
    config.deviceIndex = request.deviceIndex;
    PalomirCString::write(folder + namePart + suffix, config.outputPathWithoutExtension);
    // The channel keeps the name as the operator gave it, slashes included; only the file name is
    // altered.
    PalomirCString::write(request.name, config.channelName);
    config.codec = request.codec;
    config.videoBitRate = clampedBitRate(request.videoBitRate);
    config.audioChannelCount = request.audioChannelCount;
    return config;
}

// An empty text from the core is replaced, so a failure never shows as a blank message.
std::string RecorderEngine::lastError() const
{
    std::string text = palomirmc_last_error(core_.get());
    return text.empty() ? std::string(kUnspecifiedFailure) : text;
}

std::size_t RecorderEngine::recordingCount() const
{
    return std::size_t(std::count_if(channels_.begin(), channels_.end(), [](const auto& c) { return c.recording; }));
}

// For paths where only the message changes: repeating the same sentence emits nothing.
void RecorderEngine::setMessage(std::string text)
{
    if (text == message_)
        return;
    message_ = std::move(text);
    emit changed();
}

// Keeps order and duplicates and silently drops ids that do not fit in 32 bits; it does not
// compare them with the channel count.
std::vector<std::uint32_t> RecorderEngine::indices(const std::vector<ChannelID>& ids) const
{
    std::vector<std::uint32_t> list;
    for (ChannelID id : ids)
        if (id >= 0 && id <= std::numeric_limits<std::uint32_t>::max())
            list.push_back(std::uint32_t(id));
    return list;
}

} // namespace palomir
