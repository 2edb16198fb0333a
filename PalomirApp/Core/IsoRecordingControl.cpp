/*
 * Starts, stops and follows recordings across three engines: the recorder for DeckLink channels,
 * the camera hub and the network hub for the "unlocked" rest. prepare() opens the DeckLink devices
 * as one group and notes in groupSlots_ which recorder id each channel got; recorderChannel()
 * translates by it afterwards. Starts go through beginTake(), and stops lead to
 * noteRecordingStoppedIfIdle(), which ends the take once nothing writes any more.
 * pullRecorderState() copies the recorder's state into the application state, which the recording
 * and idle checks read, so it must run before them.
 */
#include "Core/IsoRecordingControl.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcePlan.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/RecordingActivity.h"
#include "Core/RecordingFormats.h"
#include "Core/StreamDeckGlue.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Support/TakeStamp.h"
#include "System/PalomirDiagnostics.h"

#include <QPointer>

#include <algorithm>
#include <string_view>
#include <utility>

namespace palomir {

namespace {

// The characters a file name must not carry (path separators and what shells and other systems
// read as wildcards or quoting).
constexpr std::string_view kNameHyphenated = "/:\\?%*|\"<>";

// The host clock the capture hubs take their take origins from.
double hostSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// These sources are addressed in the network hub by channel number, whereas cameras are addressed
// in theirs by the source's identifier.
bool isNetworkSource(const VideoSource& source)
{
    return source.kind == VideoSource::Kind::ndi || source.kind == VideoSource::Kind::rtsp ||
           source.kind == VideoSource::Kind::httpCamera;
}

} // namespace

IsoRecordingControl::IsoRecordingControl(AppState& state, std::unique_ptr<RecordingActivity> activity)
    : state_(state)
    , activity_(std::move(activity))
{
}

// Defined here, where RecordingActivity is a complete type, as the unique_ptr needs that to
// destroy it.
IsoRecordingControl::~IsoRecordingControl() = default;

// The timer is this area's own member, so it never outlives the state.
void IsoRecordingControl::startStatusTimer()
{
    statusTimer_ = state_.scheduler().every(kStatusInterval, [this] {
        // Pulled first, so that the picture watch and the Stream Deck work with this tick's state
        // and not the last one's.
        pullRecorderState();
        state_.channelStatus().watchPictures();
        state_.streamDeckGlue().publishStatus();
    });
}

void IsoRecordingControl::stopStatusTimer()
{
    statusTimer_.cancel();
}

void IsoRecordingControl::installSchedulerHooks()
{
    RecordingScheduler& scheduler = state_.recordingScheduler();
    // The hooks stay with the scheduler, so they hold a pointer that turns null when the state is
    // destroyed; each one then does nothing or returns an empty set.
    const QPointer<AppState> weak(&state_);
    scheduler.recordingChannels = [weak] {
        std::set<RecordingScheduler::ChannelID> ids;
        if (!weak)
            return ids;
        for (const auto& snapshot : weak->capture().channels.get())
            if (snapshot.recording)
                ids.insert(snapshot.id);
        return ids;
    };
    scheduler.startChannels = [weak](const std::vector<RecordingScheduler::ChannelID>& ids) {
        if (weak)
            weak->isoRecording().startChannels(ids);
    };
    scheduler.stopChannels = [weak](const std::vector<RecordingScheduler::ChannelID>& ids) {
        if (weak)
            weak->isoRecording().stopRecorderChannels(ids);
    };
}

// Asks the recorder to open one group with a place for each DeckLink channel whose device is
// present and takes input. The completion then stores the places, provided the group came out as
// asked.
void IsoRecordingControl::prepare()
{
    const auto& capture = state_.capture();
    std::vector<RecorderEngine::ChannelRequest> requests;
    std::map<int, GroupSlot> placed;
    for (const int channel : deckLinkChannels()) {
        const std::uint32_t device = capture.channelSources.get().at(channel).deckLinkDevice;
        auto made = request(channel, device);
        if (!made)
            continue;
        // The id is the request's position in the list, so it has to be read before the push. With
        // channels 0, 2 and 3 and the device of channel 2 absent, channel 0 gets id 0 and channel
        // 3 gets id 1.
        placed.emplace(channel, GroupSlot {device, ChannelID(requests.size())});
        requests.push_back(std::move(*made));
    }
    // Pinned before the wait for the scan; pullRecorderState() later sets the pin again from what
    // the recorder really holds.
    if (!requests.empty())
        state_.deckLinkWatch().setCapturePinned(true);
    // The cards are not opened under a scan that is enumerating them.
    state_.deckLinkWatch().whenScanSettled(whileAlive([requests = std::move(requests), placed = std::move(placed),
                                                       folder = capture.destination.get()](IsoRecordingControl& control) {
        const bool opens = !requests.empty();
        control.state_.recorder().prepare(requests, folder, control.whileAlive([opens, placed](IsoRecordingControl& control) {
            control.adoptGroup(opens, placed);
            control.pullRecorderState();
        }));
    }));
}

// Without requests the engine opened nothing and the group stays as it was. A group that does not
// hold what was asked for (a refused prepare) is addressed by list position.
void IsoRecordingControl::adoptGroup(bool opened, const std::map<int, GroupSlot>& placed)
{
    if (!opened)
        return;
    // An empty map makes recorderChannel() fall back to the position that the channel sources
    // give.
    if (state_.recorder().channels().size() == placed.size())
        groupSlots_ = placed;
    else
        groupSlots_.clear();
}

std::optional<RecorderEngine::ChannelRequest> IsoRecordingControl::request(int channel, std::uint32_t device) const
{
    const auto& capture = state_.capture();
    const auto& devices = capture.devices.get();
    const auto found = std::find_if(devices.begin(), devices.end(), [device](const RecorderEngine::Device& candidate) {
        return candidate.id == device;
    });
    // A device that is absent or has no input gives no request, and prepare() then leaves the
    // channel out of the group.
    if (found == devices.end() || !found->supportsInput)
        return std::nullopt;
    RecorderEngine::ChannelRequest made;
    made.deviceIndex = device;
    // Channels count from 0 inside and from 1 in names: channel 0 is written as "Channel 1".
    made.name = "Channel " + std::to_string(channel + 1) + " " + found->displayName;
    made.codec = static_cast<PalomirCodec>(capture.codec.get());
    made.videoBitRate = state_.recordingFormats().videoBitRate();
    made.audioChannelCount = capture.recordAudio.get() ? 2 : 0;
    return made;
}

// Can run more than once in a take: toggleSelectedRecording() gets here twice when it starts
// channels. Calls of this method and the ending of the take therefore do not pair one to one.
void IsoRecordingControl::beginTake()
{
    state_.deckLinkWatch().suspendScanning();
    activity_->begin();
    auto& started = state_.capture().recordingStartedAtHostSeconds;
    // A channel that joins a running take keeps the take's first start time; only the end of the
    // take clears it.
    if (!started.get())
        started.set(hostSeconds());
}

// Every file of the take is named by its start, in the folder chosen then.
void IsoRecordingControl::startRecording()
{
    beginTake();
    // One stamp is taken for all three engines, so the files of a take carry the same time even if
    // the starts fall in different seconds.
    const std::string stamp = TakeStamp::now();
    if (!deckLinkChannels().empty())
        state_.recorder().startRecording(state_.capture().destination.get(), stamp);
    startUnlockedRecording(stamp);
    // Pulled at once, so the pages show the recording without waiting for the next status tick.
    pullRecorderState();
}

// Capture devices name their files after the device; the network channels after the channel.
void IsoRecordingControl::startUnlockedRecording(const std::string& stamp)
{
    const auto& capture = state_.capture();
    state_.cameraInputs().startRecording(capture.destination.get(), stamp);
    std::map<int, std::string> names;
    // The source cannot be null here, because unlockedChannels() lists only channels that have an
    // entry among the sources.
    for (const int channel : unlockedChannels())
        names.emplace(channel, unlockedChannelName(channel, state_.channelStatus().sourceLabel(*source(channel))));
    state_.networkInputs().startRecording(capture.destination.get().string(), stamp, names,
                                          static_cast<PalomirCodec>(capture.codec.get()),
                                          state_.recordingFormats().videoBitRate());
}

void IsoRecordingControl::startChannels(const std::vector<ChannelID>& ids)
{
    beginTake();
    state_.recorder().startChannels(ids, state_.capture().destination.get(), TakeStamp::now());
    pullRecorderState();
}

void IsoRecordingControl::startUnlockedChannels(const std::vector<int>& channels)
{
    beginTake();
    const auto& capture = state_.capture();
    // Taken once before the loop, so channels started together share a stamp.
    const std::string stamp = TakeStamp::now();
    const auto& folder = capture.destination.get();
    for (const int channel : channels) {
        const VideoSource* assigned = source(channel);
        // Channels without a source and DeckLink channels are passed over; the latter start
        // through startChannels() with recorder ids.
        if (!assigned || assigned->kind == VideoSource::Kind::deckLink)
            continue;
        const std::string name =
            unlockedChannelName(channel, state_.channelStatus().sourceLabel(*assigned)) + " " + stamp;
        if (assigned->kind == VideoSource::Kind::camera) {
            state_.cameraInputs().startRecording(assigned->identifier, folder, name);
            continue;
        }
        // The hub skips a channel it does not have or that records already, takes this channel's
        // own origin and reports a writer's failure in the channel's error.
        state_.networkInputs().startRecording(channel, folder.string(), name,
                                              static_cast<PalomirCodec>(capture.codec.get()),
                                              state_.recordingFormats().videoBitRate());
    }
    pullRecorderState();
}

// Ends every recording, whichever way it was started. The camera and network hubs are told first,
// then the recorder, whose completion pulls the state and checks whether the take is over. `done`
// waits for the recorder alone and is dropped if this object is gone by then; camera and network
// files may still be closing when it runs.
void IsoRecordingControl::stopRecording(std::function<void()> done)
{
    state_.cameraInputs().stopRecording();
    NetworkCaptureHub& network = state_.networkInputs();
    network.stopRecording();
    // The hub's own stop ends only its take's files; channels started one by one would go on
    // writing after "stop all", and a take that ends while they write lets the computer sleep.
    for (const auto& [channel, entry] : network.channels())
        if (network.isRecording(channel))
            network.stopRecording(channel);
    state_.recorder().stopRecording(whileAlive([done = std::move(done)](IsoRecordingControl& control) {
        control.pullRecorderState();
        control.noteRecordingStoppedIfIdle();
        if (done)
            done();
    }));
}

void IsoRecordingControl::stopUnlockedChannels(const std::vector<int>& channels)
{
    for (const int channel : channels) {
        const VideoSource* assigned = source(channel);
        if (!assigned || assigned->kind == VideoSource::Kind::deckLink)
            continue;
        if (assigned->kind == VideoSource::Kind::camera)
            state_.cameraInputs().stopRecording(assigned->identifier);
        else
            state_.networkInputs().stopRecording(channel);
    }
    // The pull comes before the idle check, which reads the published recorder state and channels.
    pullRecorderState();
    noteRecordingStoppedIfIdle();
}

void IsoRecordingControl::stopRecorderChannels(const std::vector<ChannelID>& ids)
{
    // The idle check sits in the completion because the recorder's channels go on writing after
    // this call returns.
    state_.recorder().stopChannels(ids, whileAlive([](IsoRecordingControl& control) {
                                       control.pullRecorderState();
                                       control.noteRecordingStoppedIfIdle();
                                   }));
}

// A recorder channel being stopped still writes its file until the stop completes (whose own
// pull comes back here), a camera or network channel until its writer has finished (its hub says
// so): the take, and with it the activity, lasts until then.
void IsoRecordingControl::noteRecordingStoppedIfIdle()
{
    if (isRecording() || isFinishing())
        return;
    // Cleared so that the next beginTake() sets a fresh start time.
    state_.capture().recordingStartedAtHostSeconds.set(std::nullopt);
    state_.deckLinkWatch().resumeScanning();
    activity_->end();
    // The exchange clears the flag as it reads it, so any number of changes put off during a take
    // lead to one prepare after it.
    if (std::exchange(prepareAfterTake_, false))
        scheduleAutoPrepare();
}

void IsoRecordingControl::toggleChannel(ChannelID id)
{
    const RecorderEngine::ChannelSnapshot* found = nullptr;
    for (const auto& snapshot : state_.capture().channels.get())
        if (snapshot.id == id) {
            found = &snapshot;
            break;
        }
    if (!found)
        return;
    // `found` points into the published channels, which the pull inside startChannels() may
    // replace, so it must not be used after this decision.
    if (found->recording)
        stopRecorderChannels({id});
    else
        startChannels({id});
}

void IsoRecordingControl::toggleUnlockedChannel(int channel)
{
    if (channelIsRecording(channel))
        stopUnlockedChannels({channel});
    else
        startUnlockedChannels({channel});
}

void IsoRecordingControl::toggleRecordingChannel(int channel)
{
    // Channels that are not active are ignored. The source is used below without a check, which
    // relies on each active channel having one.
    const auto active = state_.channelStatus().activeChannels();
    if (std::find(active.begin(), active.end(), channel) == active.end())
        return;
    if (source(channel)->kind != VideoSource::Kind::deckLink) {
        toggleUnlockedChannel(channel);
        return;
    }
    // A DeckLink channel without a place in the open group has no id, and nothing happens.
    if (const auto id = recorderChannel(channel))
        toggleChannel(*id);
}

void IsoRecordingControl::toggleRecordingSelection(int channel)
{
    const auto active = state_.channelStatus().activeChannels();
    if (std::find(active.begin(), active.end(), channel) == active.end())
        return;
    state_.capture().selectedChannelIDs.modify([channel](std::set<int>& selected) {
        // erase() returns how many elements it removed; 0 means the channel was not selected, so
        // it is added.
        if (!selected.erase(channel))
            selected.insert(channel);
    });
}

// Starting wins over stopping: if at least one selected channel is idle, the idle ones start and
// the running ones are left alone. With channel 1 recording and channel 2 idle, the first call
// starts 2 and the next one stops both.
void IsoRecordingControl::toggleSelectedRecording()
{
    const std::set<int>& selected = state_.capture().selectedChannelIDs.get();
    if (selected.empty())
        return;
    // Recorder ids and channel numbers are different numberings, so the two groups are kept in
    // separate lists until the end.
    std::vector<ChannelID> deckLink;
    std::vector<int> unlocked;
    for (const int channel : selected) {
        const VideoSource* assigned = source(channel);
        // A group place that records is its channel's whatever the channel's source is now.
        if (const auto id = recorderChannel(channel))
            deckLink.push_back(*id);
        else if (!assigned || assigned->kind != VideoSource::Kind::deckLink)
            unlocked.push_back(channel);
    }
    std::vector<ChannelID> deckLinkToStart;
    std::vector<ChannelID> deckLinkToStop;
    for (const ChannelID id : deckLink) {
        // An id that the telemetry does not know counts as not recording.
        const auto* found = snapshot(id);
        (found && found->recording ? deckLinkToStop : deckLinkToStart).push_back(id);
    }
    std::vector<int> unlockedToStart;
    std::vector<int> unlockedToStop;
    for (const int channel : unlocked)
        (channelIsRecording(channel) ? unlockedToStop : unlockedToStart).push_back(channel);

    if (!deckLinkToStart.empty() || !unlockedToStart.empty()) {
        startChannels(deckLinkToStart);
        startUnlockedChannels(unlockedToStart);
        return;
    }
    stopRecorderChannels(deckLinkToStop);
    stopUnlockedChannels(unlockedToStop);
}

// The group's places are dropped only once the recorder has released the devices; until then
// recorderChannel() still finds the ids of the open group.
void IsoRecordingControl::releaseDevices(std::function<void()> done)
{
    state_.recorder().releaseDevices(whileAlive([done = std::move(done)](IsoRecordingControl& control) {
        control.groupSlots_.clear();
        control.pullRecorderState();
        if (done)
            done();
    }));
    // The selection and the fullscreen view are cleared on their own, not as part of the
    // completion above.
    state_.capture().selectedChannelIDs.set({});
    state_.capture().fullscreenChannel.set(std::nullopt);
}

void IsoRecordingControl::setSelectedDeviceIndices(std::set<std::uint32_t> indices)
{
    // Only a selection that set() reports as changed leads to a new prepare.
    if (state_.capture().selectedDeviceIndices.set(std::move(indices)))
        scheduleAutoPrepare();
}

// The group is never reopened under a take (its files would end): a change during one waits for
// the take's end.
void IsoRecordingControl::scheduleAutoPrepare()
{
    if (isRecording()) {
        prepareAfterTake_ = true;
        return;
    }
    // Replacing the pending work withdraws it: a burst of changes prepares once, for the last.
    autoPrepareTask_ = state_.scheduler().after(
        kAutoPrepareDelay, [this, captured = state_.capture().selectedDeviceIndices.get()] {
            // The work was scheduled for one selection; if the state holds another by now, it does
            // nothing.
            if (state_.capture().selectedDeviceIndices.get() != captured)
                return;
            // A take may have begun during the delay, so the check made before scheduling is
            // repeated.
            if (isRecording()) {
                prepareAfterTake_ = true;
                return;
            }
            // The selection only decides between releasing and opening: prepare() takes its
            // devices from the channels' sources.
            if (captured.empty())
                releaseDevices();
            else
                prepare();
        });
}

// Brings the recorder's state into the application state. Most of the take logic trusts these
// copies, so methods that change the recorder pull right afterwards.
void IsoRecordingControl::pullRecorderState()
{
    RecorderEngine& recorder = state_.recorder();
    recorder.refresh();
    // The telemetry takes the channels at every pull, counters included, and snapshot() searches
    // it, so lookups by id are as fresh as the last pull.
    state_.channelTelemetry().update(recorder.channels());
    auto& capture = state_.capture();
    // Publishing only on a status difference keeps a running frame counter from waking everything
    // that watches the channels on each tick.
    if (statusDiffers(capture.channels.get(), recorder.channels()))
        capture.channels.set(recorder.channels());
    capture.recorderState.set(recorder.state());
    // Pinned while the recorder prepares, when it may have no channels yet, and for as long as a
    // group is open.
    state_.deckLinkWatch().setCapturePinned(recorder.state() == PALOMIR_RECORDER_PREPARING ||
                                            !recorder.channels().empty());
    capture.recorderMessage.set(recorder.message());
    capture.syncSummary.set(recorder.lastSyncSummary());
}

bool IsoRecordingControl::statusDiffers(const std::vector<RecorderEngine::ChannelSnapshot>& before,
                                        const std::vector<RecorderEngine::ChannelSnapshot>& after)
{
    // The fields that count as status. framesWritten is left out on purpose, since it would make
    // nearly every pull during a take a change; a new field that must reach the published channels
    // has to be added here.
    auto status = [](const RecorderEngine::ChannelSnapshot& snapshot) {
        return std::tie(snapshot.id, snapshot.health, snapshot.synchronized, snapshot.width, snapshot.height,
                        snapshot.frameRate, snapshot.interlaced, snapshot.detail, snapshot.filePath,
                        snapshot.recording, snapshot.gangID);
    };
    // The form with both end iterators also reports a difference when the lists differ in length.
    return !std::equal(before.begin(), before.end(), after.begin(), after.end(),
                       [&](const auto& left, const auto& right) { return status(left) == status(right); });
}

// Reads the recorder's state as last published, but asks the two hubs directly.
bool IsoRecordingControl::isRecording() const
{
    if (state_.capture().recorderState.get() == PALOMIR_RECORDER_RECORDING || state_.cameraInputs().isRecording())
        return true;
    // Also channels started one by one, which the hub's own flag does not count.
    const NetworkCaptureHub& network = state_.networkInputs();
    if (network.isRecording())
        return true;
    return std::any_of(network.channels().begin(), network.channels().end(),
                       [&network](const auto& entry) { return network.isRecording(entry.first); });
}

// Reports files that are still being closed. A channel whose recording flag is set counts even
// when the recorder's overall state has moved on, so the take is not ended under a file that is
// still open.
bool IsoRecordingControl::isFinishing() const
{
    const auto& capture = state_.capture();
    return capture.recorderState.get() == PALOMIR_RECORDER_STOPPING || state_.cameraInputs().isFinishing() ||
           state_.networkInputs().isFinishing() ||
           std::any_of(capture.channels.get().begin(), capture.channels.get().end(),
                       [](const RecorderEngine::ChannelSnapshot& channel) { return channel.recording; });
}

bool IsoRecordingControl::isRecordingBySchedule() const
{
    const RecordingScheduler& scheduler = state_.recordingScheduler();
    return scheduler.isChannelRecordingScheduled() || scheduler.isProgrammeRecordingScheduled();
}

// Finds the recorder id of a channel in three steps: a place that records now wins, whatever the
// source has become; without an open group or known places the position among the channel sources
// is used; otherwise the place noted at the prepare counts, if the channel still names the same
// device.
std::optional<IsoRecordingControl::ChannelID> IsoRecordingControl::recorderChannel(int channel) const
{
    if (const auto recording = recordingSlot(channel))
        return recording->id;
    const auto position = state_.channelSourcesControl().recorderChannel(channel);
    if (!position || state_.recorder().channels().empty() || groupSlots_.empty())
        return position;
    // A channel whose device was absent at the prepare, or that now names another device, has no
    // place in the open group.
    const auto slot = groupSlots_.find(channel);
    if (slot == groupSlots_.end() || slot->second.device != source(channel)->deckLinkDevice)
        return std::nullopt;
    return slot->second.id;
}

// Gives the channel's place only while it records. An idle place gives none, so that
// recorderChannel() goes on to compare devices.
std::optional<IsoRecordingControl::GroupSlot> IsoRecordingControl::recordingSlot(int channel) const
{
    if (state_.recorder().channels().empty())
        return std::nullopt;
    const auto slot = groupSlots_.find(channel);
    if (slot == groupSlots_.end())
        return std::nullopt;
    const auto* found = snapshot(slot->second.id);
    if (!found || !found->recording)
        return std::nullopt;
    return slot->second;
}

// Lists channels whose recorder file goes on although their source has been removed, changed to
// another kind or moved to another device. A channel prepared on device 4 and now set to device 5
// is listed until its file stops.
std::vector<int> IsoRecordingControl::channelsRecordingPastTheirSource() const
{
    std::vector<int> channels;
    for (const auto& [channel, slot] : groupSlots_) {
        if (!recordingSlot(channel))
            continue;
        const VideoSource* assigned = source(channel);
        if (!assigned || assigned->kind != VideoSource::Kind::deckLink || assigned->deckLinkDevice != slot.device)
            channels.push_back(channel);
    }
    return channels;
}

// Asks the engine that belongs to the channel's present source. A recorder file that runs on after
// the source became a camera or network one is not seen here but by
// channelsRecordingPastTheirSource().
bool IsoRecordingControl::channelIsRecording(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (!assigned)
        return false;
    if (isNetworkSource(*assigned))
        return state_.networkInputs().isRecording(channel);
    if (assigned->kind == VideoSource::Kind::camera)
        return state_.cameraInputs().isRecording(assigned->identifier);
    const auto found = deckLinkSnapshot(channel);
    return found && found->recording;
}

// Counters come from the channel telemetry, which every pull refreshes: the published channels
// keep the counters of their last status change.
std::uint64_t IsoRecordingControl::channelFramesWritten(int channel) const
{
    const VideoSource* assigned = source(channel);
    if (!assigned)
        return 0;
    if (isNetworkSource(*assigned))
        return state_.networkInputs().framesWritten(channel);
    if (assigned->kind == VideoSource::Kind::camera)
        return state_.cameraInputs().framesWritten(assigned->identifier);
    const auto found = deckLinkSnapshot(channel);
    return found ? found->framesWritten : 0;
}

// Returns a copy, so the caller does not depend on the telemetry's list, which changes with the
// next pull.
std::optional<RecorderEngine::ChannelSnapshot> IsoRecordingControl::deckLinkSnapshot(int channel) const
{
    const auto id = recorderChannel(channel);
    if (!id)
        return std::nullopt;
    const auto* found = snapshot(*id);
    return found ? std::optional(*found) : std::nullopt;
}

// Entries at or beyond the channel count are passed over: with a count of 4, a source still stored
// for channel 6 does not record.
std::vector<int> IsoRecordingControl::unlockedChannels() const
{
    std::vector<int> channels;
    const auto& capture = state_.capture();
    for (const auto& [channel, assigned] : capture.channelSources.get())
        if (channel >= 0 && channel < capture.channelCount.get() && assigned.kind != VideoSource::Kind::deckLink)
            channels.push_back(channel);
    return channels;
}

RecorderEngine::PreviewFrame IsoRecordingControl::previewFrame(ChannelID id) const
{
    return state_.recorder().previewFrame(id);
}

// The button also works during a take, as it is then the way to stop it. When idle it needs a
// prepared recorder or at least one channel that records without one.
bool IsoRecordingControl::recordAllEnabled() const
{
    return isRecording() || state_.capture().recorderState.get() == PALOMIR_RECORDER_READY ||
           !unlockedChannels().empty();
}

// A take in which every file has failed does not offer a stop: the button reads "Record All" again
// and starts a new take.
bool IsoRecordingControl::recordAllStops() const
{
    return isRecording() && !takeHasStoppedWriting();
}

std::string IsoRecordingControl::recordAllTitle() const
{
    return recordAllStops() ? "Stop All Recording" : "Record All";
}

// Three cases: idle starts a take, a take that still writes is stopped, and a take whose files
// have all ended is replaced by a new one, after a fresh look at the disk if it was last seen
// full.
void IsoRecordingControl::recordAllOrStop()
{
    if (!isRecording()) {
        startRecording();
        return;
    }
    if (recordAllStops()) {
        stopRecording();
        return;
    }
    // The last look may be a cycle old: the operator may just have made room.
    if (state_.preflight().diskFull()) {
        // The answer may come after the state is gone. This object belongs to the state, so `this`
        // is used only once the weak pointer shows that the state still exists.
        state_.preflight().lookAtTheDiskNow([this, weak = QPointer<AppState>(&state_)] {
            if (weak)
                restartFailedTake();
        });
        return;
    }
    restartFailedTake();
}

void IsoRecordingControl::restartFailedTake()
{
    // Checked again because the disk look may take a while: by then the take may have been
    // stopped, or a channel may be writing again.
    if (!isRecording() || recordAllStops())
        return;
    // A new take on a disk that is still full would fail as this one did, leaving empty files.
    if (state_.preflight().diskFull()) {
        PalomirDiagnostics::note("iso-recording-refused cause=disk-full");
        return;
    }
    PalomirDiagnostics::note("iso-recording-restarted after=files-failed");
    // The new take begins in the stop's completion, so the recorder has let go of the old take
    // before it is asked to start again.
    stopRecording([this] { startRecording(); });
}

// True only if the take has at least one file and each of them has ended. Two failed channels give
// true; one failed and one still writing give false.
bool IsoRecordingControl::takeHasStoppedWriting() const
{
    if (!isRecording())
        return false;
    // Without this flag, a take in which neither loop finds a recording channel would pass for one
    // whose files have all failed.
    bool anyFile = false;
    for (const auto& channel : state_.capture().channels.get()) {
        if (!channel.recording)
            continue;
        if (channel.health != PALOMIR_HEALTH_WRITER_FAILED)
            return false;
        anyFile = true;
    }
    for (const int channel : unlockedChannels()) {
        if (!channelIsRecording(channel))
            continue;
        // Never null here, as unlockedChannels() lists only channels with a source.
        const VideoSource& assigned = *source(channel);
        const bool ended = assigned.kind == VideoSource::Kind::camera
            ? state_.cameraInputs().fileEnded(assigned.identifier)
            : state_.networkInputs().fileFailed(channel);
        if (!ended)
            return false;
        anyFile = true;
    }
    return anyFile;
}

std::string IsoRecordingControl::unlockedChannelName(int channel, std::string_view label)
{
    std::string safe(label);
    // Channel 0 with the label "Cam A/B" becomes "Channel 1 Cam A-B". The replaced characters are
    // all ASCII, so the bytes of multi-byte UTF-8 letters are left as they are.
    std::replace_if(
        safe.begin(), safe.end(), [](char c) { return kNameHyphenated.find(c) != std::string_view::npos; }, '-');
    return "Channel " + std::to_string(channel + 1) + " " + safe;
}

// Null for a channel without an entry. The pointer leads into the published sources, so it must
// not be kept across a change to them.
const VideoSource* IsoRecordingControl::source(int channel) const
{
    const auto& sources = state_.capture().channelSources.get();
    const auto found = sources.find(channel);
    return found == sources.end() ? nullptr : &found->second;
}

// Searches the telemetry and not the published channels, whose counters can be old. The pointer is
// good only until the next pull updates the telemetry.
const RecorderEngine::ChannelSnapshot* IsoRecordingControl::snapshot(ChannelID id) const
{
    for (const auto& candidate : state_.channelTelemetry().channels())
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

std::vector<int> IsoRecordingControl::deckLinkChannels() const
{
    const auto& capture = state_.capture();
    return ChannelSourcePlan::deckLinkChannels(capture.channelSources.get(), capture.channelCount.get());
}

// Wraps a completion so that it does nothing once this object is destroyed: alive_ goes with the
// object, the weak pointer to it then expires, and the raw `control` is never touched. Completions
// handed to the recorder or the device watch need this, as they can arrive late.
std::function<void()> IsoRecordingControl::whileAlive(std::function<void(IsoRecordingControl&)> then)
{
    return [alive = std::weak_ptr<void>(alive_), control = this, then = std::move(then)] {
        if (alive.lock())
            then(*control);
    };
}

} // namespace palomir
