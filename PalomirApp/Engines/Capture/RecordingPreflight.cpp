/*
 * Turns disk and input state into the lists of findings and incidents shown to the operator. A
 * timer calls refresh(), which starts a background disk look and then builds its list from the
 * result of an earlier look, held in disk_. While something records, checkIncidents compares frame
 * counts between passes, so the per-channel maps and sets carry state from one pass to the next
 * and are emptied once nothing records. Background results come back through callbacks that store
 * the new value first and then signal or call whoever waits.
 */
#include "Engines/Capture/RecordingPreflight.h"

#include "Engines/Capture/RecoveredTakeScan.h"
#include "Scheduling/BackgroundWork.h"
#include "System/DiskSpace.h"
#include "System/PalomirDiagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace palomir {

namespace {

using PreflightFinding = RecordingPreflight::Finding;
using PreflightSeverity = RecordingPreflight::Severity;

// The byte limits are compared with <=, so each one means "under" a round decimal figure:
// 1,999,999,999 bytes is critical, 2,000,000,000 is not. The critical limit blocks before a take;
// the out-of-space and tight limits apply while one runs.
constexpr std::int64_t kPreflightCriticalSpace = 1'999'999'999;
constexpr std::int64_t kPreflightOutOfSpace = 999'999'999;
constexpr std::int64_t kPreflightTightSpace = 4'999'999'999;
constexpr double kPreflightLowSpaceMinutes = 20;
// ProRes takes no bit rate; its byte rate per channel is assumed.
constexpr double kPreflightProResBytesPerSecond = 12'000'000;
// In bit/s. Lower configured rates are counted as this one, which keeps the estimate of remaining
// minutes from growing too hopeful: 3,000,000 is treated as 8,000,000, or 1,000,000 bytes per
// second.
constexpr std::int64_t kPreflightBitRateFloor = 8'000'000;

PreflightFinding preflightDestinationMissing()
{
    return {"dest-missing", PreflightSeverity::blocking, "The recording folder is not there",
            "Choose a folder on the Recording page. The last one may be on a disk that has been unplugged."};
}

PreflightFinding preflightDestinationReadOnly()
{
    return {"dest-readonly", PreflightSeverity::blocking, "The recording folder cannot be written to",
            "Choose a different folder, or check the disk is not locked or full."};
}

PreflightFinding preflightSpaceCritical()
{
    return {"space-critical", PreflightSeverity::blocking, "Less than 2 GB free",
            "This is not enough for a take. Clear space or choose another disk."};
}

// The minutes are cut, not rounded, so 19.9 reads as 19. The title is part of the comparison in
// refresh(), so a changed minute count publishes the list again under the same id.
PreflightFinding preflightSpaceLow(double minutes)
{
    return {"space-low", PreflightSeverity::advisory,
            "About " + std::to_string(std::int64_t(minutes)) + " minutes of recording left",
            "Clear space or choose another disk before a long service."};
}

PreflightFinding preflightNoSources()
{
    return {"no-sources", PreflightSeverity::advisory, "No inputs are set up",
            "Pick a source for at least one input on the left."};
}

PreflightFinding preflightNoPicture(int channel, const std::string& label)
{
    return {"source-" + std::to_string(channel), PreflightSeverity::advisory, label + " is not sending a picture",
            "Check the camera is on and reachable. Recording will start, but this input will produce an empty file."};
}

PreflightFinding preflightSpaceOut()
{
    return {"space-out", PreflightSeverity::blocking, "The disk is almost full",
            "Stop the take now — a disk that fills mid-write can cost the recording."};
}

PreflightFinding preflightSpaceFull()
{
    return {"space-full", PreflightSeverity::blocking, "The disk is full",
            "Nothing more can be recorded on it. Clear space or choose another folder."};
}

PreflightFinding preflightSpaceTight()
{
    return {"space-tight", PreflightSeverity::advisory, "Under 5 GB left on the disk", "Plan to stop soon."};
}

// Why an input stopped writing: its source, or the disk, still full or with room again.
enum class StallCause { source, diskFull, diskHadFilled };

// Shares its id with preflightCameraAway, so for a listener both are the same incident with
// different advice. checkIncidents adds at most one of the two per channel in a pass.
PreflightFinding preflightStall(int channel, const std::string& label, StallCause cause)
{
    std::string advice;
    switch (cause) {
    case StallCause::source:
        advice = "The source has gone away. The file so far is safe; stop and restart this input to carry on.";
        break;
    case StallCause::diskFull:
        advice = "The disk is full. The file so far is safe; clear space or choose another folder, then restart this "
                 "input.";
        break;
    case StallCause::diskHadFilled:
        advice = "The disk was full. The file so far is safe; there is room again, so restart this input to carry on.";
        break;
    }
    return {RecordingPreflight::stallID(channel), PreflightSeverity::blocking, label + " has stopped writing",
            std::move(advice)};
}

// A camera the channel is getting back by itself: its take goes on when the camera does, so the
// advice is not to restart the input (a restart while it is away leaves no picture to record).
PreflightFinding preflightCameraAway(int channel, const std::string& label)
{
    return {RecordingPreflight::stallID(channel), PreflightSeverity::blocking, label + " has stopped writing",
            "The camera has gone away. Palomir is reconnecting; the recording carries on in the same file "
            "when the camera is back."};
}

// Higher severity first; within one, the greater identifier in plain byte order.
void preflightSort(std::vector<PreflightFinding>& list)
{
    // Byte order is not numeric order: source-2 comes first, then source-10, then source-1. Ids
    // within a list are distinct, so the result is the same on each pass and lists can be compared
    // with !=.
    std::sort(list.begin(), list.end(), [](const PreflightFinding& a, const PreflightFinding& b) {
        if (a.severity != b.severity)
            return a.severity > b.severity;
        return a.id > b.id;
    });
}

// A channel without a source entry gets a one-based name, so channel 2 reads "Input 3", while the
// ids keep the zero-based index.
std::string preflightLabel(const RecordingPreflightState& state, const std::map<int, VideoSource>& sources, int channel)
{
    auto source = sources.find(channel);
    return source == sources.end() ? "Input " + std::to_string(channel + 1) : state.sourceLabel(source->second);
}

} // namespace

RecordingPreflight::RecordingPreflight(MainThreadScheduler& scheduler, DiskProbe diskProbe, WallClock wallClock,
                                       QObject* parent)
    : QObject(parent), scheduler_(scheduler), diskProbe_(std::move(diskProbe)), wallClock_(std::move(wallClock))
{
}

std::string RecordingPreflight::stallID(int channel)
{
    return kStallPrefix + std::to_string(channel);
}

// The state has to be stored before refresh() and the scan, as both lock it and return early
// without it. The first pass runs before any disk result is in, with the defaults of DiskState:
// folder present, writable, free space unknown. It therefore reports nothing about the
// destination.
void RecordingPreflight::start(std::weak_ptr<RecordingPreflightState> state)
{
    state_ = std::move(state);
    timer_ = scheduler_.every(kRefreshInterval, [this] { refresh(); });
    refresh();
    scanForRecoveredTakes();
}

// The lists and the stored state stay as they are, so the last findings can still be read and
// lookAtTheDiskNow still works.
void RecordingPreflight::stop()
{
    timer_.cancel();
}

RecordingPreflight::DiskState RecordingPreflight::systemDiskProbe(const std::filesystem::path& folder)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a folder passes as a folder.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {false, true, std::nullopt};
    return {true, ::access(folder.c_str(), W_OK) == 0, DiskSpace::available(folder)};
}

void RecordingPreflight::refresh()
{
    auto state = state_.lock();
    if (!state)
        return;
    // One look at a time: on a slow volume the passes go on with the last known disk_ instead of
    // piling up checks.
    if (!diskCheckInFlight_)
        refreshDiskState(state->destination());
    if (state->isRecording() || state->programRecorderIsRecording()) {
        assignFindings({});
        checkIncidents(*state);
        return;
    }
    // With no take running, the stall bookkeeping is dropped too. Left in place, an old stall time
    // could make the next take's input look stalled for longer than it has been.
    assignIncidents({});
    lastWrittenCounts_.clear();
    stalledSince_.clear();
    stalled_.clear();
    stalledByTheDisk_.clear();
    auto list = destinationFindings(*state);
    auto sources = sourceFindings(*state);
    list.insert(list.end(), sources.begin(), sources.end());
    preflightSort(list);
    if (list != findings_)
        assignFindings(std::move(list));
}

void RecordingPreflight::refreshDiskState(const std::filesystem::path& destination)
{
    diskCheckInFlight_ = true;
    // The job takes its own copies of the probe and the path, so the background thread reads no
    // members of this object.
    BackgroundWork::run(
        this, [probe = diskProbe_, destination] { return probe(destination); },
        [this, destination](DiskState disk) {
            // Used from the next pass on: the lists change only on the cycle.
            diskCheckInFlight_ = false;
            // The order matters. The flag is already down because diskLookLanded may start another
            // look, which raises it again; the disk is stored first so that waiting callbacks see
            // the new result in diskFull().
            setDisk(disk, destination);
            diskLookLanded();
        });
}

// When the state is gone there is no folder to look at, and `then` runs at once, before this call
// returns.
void RecordingPreflight::lookAtTheDiskNow(std::function<void()> then)
{
    auto state = state_.lock();
    if (!state) {
        then();
        return;
    }
    waitingForALook_.push_back(std::move(then));
    // The look in flight began before this request and may be out of date, so another is asked for
    // when it lands. Several requests made meanwhile share that one.
    if (diskCheckInFlight_)
        lookAgain_ = true;
    else
        refreshDiskState(state->destination());
}

void RecordingPreflight::diskLookLanded()
{
    auto state = state_.lock();
    // The callbacks stay queued while a newer look is owed. If the state has gone in the meantime,
    // no further look can start and they are called with what is known.
    if (std::exchange(lookAgain_, false) && state) {
        refreshDiskState(state->destination());
        return;
    }
    // The list is emptied before the calls, so a callback that asks for another look adds to a
    // fresh list and not to the one being walked.
    for (auto& then : std::exchange(waitingForALook_, {}))
        then();
}

// Unknown free space does not count as full.
bool RecordingPreflight::diskFull() const
{
    return disk_.freeBytes && DiskSpace::isFull(*disk_.freeBytes);
}

void RecordingPreflight::diskFilled()
{
    auto state = state_.lock();
    if (!state)
        return;
    DiskState disk = disk_;
    // Zero bytes replaces the last measurement; whether the folder exists and is writable is kept.
    // The refresh below then rebuilds the list from this value without waiting for a probe.
    disk.freeBytes = 0;
    setDisk(disk, state->destination());
    refresh();
}

void RecordingPreflight::setDisk(const DiskState& disk, const std::filesystem::path& folder)
{
    // Has to be read before disk_ is replaced, since diskFull() works on disk_. Only a change
    // between full and not full is logged and signalled; in the log, free=-1 means unknown.
    const bool wasFull = diskFull();
    disk_ = disk;
    if (diskFull() == wasFull)
        return;
    PalomirDiagnostics::note(std::string(diskFull() ? "disk-full" : "disk-has-room") + " folder=" + folder.string()
                             + " free=" + std::to_string(disk_.freeBytes.value_or(-1)));
    emit diskFullChanged();
}

// The first match wins, so at most one finding comes back. Existence is tested first because a
// missing folder is reported as writable, and full comes before critical because the 0 bytes set
// by diskFilled() would match both.
std::vector<RecordingPreflight::Finding> RecordingPreflight::destinationFindings(
    const RecordingPreflightState& state) const
{
    if (!disk_.exists)
        return {preflightDestinationMissing()};
    if (!disk_.writable)
        return {preflightDestinationReadOnly()};
    if (!disk_.freeBytes)
        return {};
    if (diskFull())
        return {preflightSpaceFull()};
    if (*disk_.freeBytes <= kPreflightCriticalSpace)
        return {preflightSpaceCritical()};
    auto minutes = estimatedMinutesRemaining(state, *disk_.freeBytes);
    if (minutes && *minutes < kPreflightLowSpaceMinutes)
        return {preflightSpaceLow(*minutes)};
    return {};
}

std::optional<double> RecordingPreflight::estimatedMinutesRemaining(const RecordingPreflightState& state,
                                                                    std::int64_t freeBytes)
{
    const auto channels = state.activeChannels().size();
    if (channels == 0)
        return std::nullopt;
    const double perChannel = state.codecUsesBitRate()
        ? double(std::max(state.recordingBitRate(), kPreflightBitRateFloor)) / 8
        : kPreflightProResBytesPerSecond;
    // Bytes divided by bytes per second, then by 60. With 10,000,000,000 bytes free and two ProRes
    // channels at 12,000,000 each, that is about 417 seconds or 6.9 minutes, shown as "About 6
    // minutes".
    return double(freeBytes) / (perChannel * double(channels)) / 60;
}

std::vector<RecordingPreflight::Finding> RecordingPreflight::sourceFindings(const RecordingPreflightState& state) const
{
    const auto channels = state.activeChannels();
    if (channels.empty())
        return {preflightNoSources()};
    const auto sources = state.channelSources();
    std::vector<Finding> list;
    for (int channel : channels) {
        auto source = sources.find(channel);
        // A channel listed as active but without a source entry counts as having no picture, and
        // takes its label from the fallback in preflightLabel.
        if (source == sources.end() || !hasPicture(state, channel, source->second))
            list.push_back(preflightNoPicture(channel, preflightLabel(state, sources, channel)));
    }
    return list;
}

// Network inputs are asked by channel, cameras by device identifier, and DeckLink inputs leave the
// switch to be judged by the recorder's snapshot.
bool RecordingPreflight::hasPicture(const RecordingPreflightState& state, int channel, const VideoSource& source)
{
    switch (source.kind) {
    case VideoSource::Kind::ndi:
    case VideoSource::Kind::rtsp:
    case VideoSource::Kind::httpCamera:
        return state.networkInputIsRunning(channel);
    case VideoSource::Kind::camera:
        return state.cameraInputIsRunning(source.identifier);
    case VideoSource::Kind::deckLink:
        break;
    }
    // The inputs are being opened: no verdict until the recorder has them.
    if (state.recorderState() == PALOMIR_RECORDER_PREPARING)
        return true;
    // Having received frames once is not enough; the health must also be current. An input that
    // drops frames still delivers a picture, so it passes.
    auto snapshot = state.deckLinkSnapshot(channel);
    return snapshot && snapshot->framesReceived > 0
        && (snapshot->health == PALOMIR_HEALTH_SIGNAL || snapshot->health == PALOMIR_HEALTH_DROPPING);
}

void RecordingPreflight::checkIncidents(const RecordingPreflightState& state)
{
    std::vector<Finding> list;
    // At most one disk incident per pass, the gravest first: 3,000,000,000 bytes free gives only
    // the "Under 5 GB" advisory.
    if (diskFull())
        list.push_back(preflightSpaceFull());
    else if (disk_.freeBytes && *disk_.freeBytes <= kPreflightOutOfSpace)
        list.push_back(preflightSpaceOut());
    else if (disk_.freeBytes && *disk_.freeBytes <= kPreflightTightSpace)
        list.push_back(preflightSpaceTight());
    const auto now = scheduler_.now();
    const auto sources = state.channelSources();
    for (int channel : state.activeChannels()) {
        if (!state.channelIsRecording(channel))
            continue;
        const std::uint64_t written = state.channelFramesWritten(channel);
        // For a channel not seen before, this stores the current count as the baseline; otherwise
        // it leaves the old count in place for the comparison below.
        auto [earlier, firstSeen] = lastWrittenCounts_.try_emplace(channel, written);
        // Known at once, with no count to wait for.
        if (state.networkInputIsReconnecting(channel)) {
            // Count and stall time are kept up during a reconnect. If the camera returns but no
            // frame is written, the stall is measured from when the loss was noticed, not from the
            // return.
            earlier->second = written;
            stalledSince_.try_emplace(channel, now);
            list.push_back(preflightCameraAway(channel, preflightLabel(state, sources, channel)));
            // insert succeeds only the first time, so the log gets one line per stall although the
            // incident is added on each pass.
            if (stalled_.insert(channel).second)
                PalomirDiagnostics::note("input-stalled channel=" + std::to_string(channel + 1) + " cause=camera-lost");
            continue;
        }
        if (firstSeen)
            continue;
        const std::uint64_t previous = std::exchange(earlier->second, written);
        // Any difference counts as writing, including a count that started over at a lower value.
        if (written != previous) {
            stalledSince_.erase(channel);
            stalledByTheDisk_.erase(channel);
            if (stalled_.erase(channel) != 0)
                PalomirDiagnostics::note("input-writing channel=" + std::to_string(channel + 1));
            continue;
        }
        // try_emplace keeps the time of the first unchanged pass. With a count of 100 at 0, 3, 6
        // and 9 seconds, the clock starts at 3 and the stall is reported at 9, when the difference
        // reaches the 6-second limit.
        auto since = stalledSince_.try_emplace(channel, now).first->second;
        if (now - since < kStallLimit)
            continue;
        // An input the full disk stopped stays stopped once there is room: still the disk's doing.
        if (diskFull())
            stalledByTheDisk_.insert(channel);
        // The cause is worked out anew on each pass, so the advice moves from diskFull to
        // diskHadFilled once space is cleared. The log line below keeps the cause of the first
        // report.
        const StallCause cause = diskFull()       ? StallCause::diskFull
            : stalledByTheDisk_.contains(channel) ? StallCause::diskHadFilled
                                                  : StallCause::source;
        list.push_back(preflightStall(channel, preflightLabel(state, sources, channel), cause));
        if (stalled_.insert(channel).second)
            PalomirDiagnostics::note("input-stalled channel=" + std::to_string(channel + 1)
                                     + (diskFull() ? " cause=disk-full" : " cause=source"));
    }
    preflightSort(list);
    // Sorted before the comparison, so an unchanged situation emits no signal.
    if (list != incidents_)
        assignIncidents(std::move(list));
}

void RecordingPreflight::scanForRecoveredTakes()
{
    auto state = state_.lock();
    if (!state)
        return;
    scanInFlight_ = true;
    BackgroundWork::run(
        this, [folder = state->destination(), clock = wallClock_] { return RecoveredTakeScan::find(folder, clock()); },
        [this](std::optional<std::vector<std::filesystem::path>> takes) {
            scanInFlight_ = false;
            // Without a result the earlier list stays and nothing is signalled; an empty result
            // does replace it and is signalled.
            if (!takes)
                return;
            recoveredTakes_ = std::move(*takes);
            emit recoveredTakesChanged();
        });
}

void RecordingPreflight::assignFindings(std::vector<Finding> findings)
{
    // Stored before the signal, so a directly connected slot that reads findings() gets the new
    // list.
    findings_ = std::move(findings);
    emit findingsChanged();
}

void RecordingPreflight::assignIncidents(std::vector<Finding> incidents)
{
    incidents_ = std::move(incidents);
    emit incidentsChanged();
}

} // namespace palomir
