#pragma once

#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Capture/VideoSource.h"
#include "Scheduling/ScheduledWork.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

class AppState;
class RecordingActivity;

// ISO recording: prepares the DeckLink recorder group from the channel assignment, starts and
// stops every channel or single ones (the group's channels by recorder channel index, the
// unlocked USB, NDI, RTSP and HTTP channels by channel number), names the unlocked channels'
// files, mirrors the recorder engine into the capture facet, keeps the computer awake and the
// DeckLink watch still while anything records, and prepares the group again by itself when the
// chosen DeckLink devices change. The recorder engine's stops and release finish off the main
// thread; what follows them runs on their completion. Main thread only; owned by the state.
class IsoRecordingControl {
public:
    using ChannelID = RecorderEngine::ChannelID;

    static constexpr std::chrono::milliseconds kAutoPrepareDelay {400};
    static constexpr std::chrono::milliseconds kStatusInterval {250};

    // `activity` is what keeps the computer awake during a take.
    IsoRecordingControl(AppState& state, std::unique_ptr<RecordingActivity> activity);
    ~IsoRecordingControl();
    IsoRecordingControl(const IsoRecordingControl&) = delete;
    IsoRecordingControl& operator=(const IsoRecordingControl&) = delete;

    // Start-up: the status timer's pull (with the Stream Deck's status), and the recording
    // scheduler's three channel hooks.
    void startStatusTimer();
    // Shut-down: the status pull ends; nothing else is stopped.
    void stopStatusTimer();
    void installSchedulerHooks();

    void prepare();
    // Record all: the DeckLink group when there are DeckLink channels, and every unlocked channel.
    void startRecording();
    void startChannels(const std::vector<ChannelID>& ids);
    void startUnlockedChannels(const std::vector<int>& channels);
    // Stop all. Capture previews and the prepared group stay open; `done` runs once the
    // recorder's files are finished and the take has ended (when nothing records any more).
    void stopRecording(std::function<void()> done = {});
    void stopUnlockedChannels(const std::vector<int>& channels);
    // Stops those channels of the DeckLink group; once the recorder has finished them, pulls its
    // state and ends the take when nothing records any more.
    void stopRecorderChannels(const std::vector<ChannelID>& ids);
    void toggleChannel(ChannelID id);
    void toggleUnlockedChannel(int channel);
    void toggleRecordingChannel(int channel);
    void toggleRecordingSelection(int channel);
    void toggleSelectedRecording();
    // Closes the DeckLink group; `done` runs once it is closed and pulled.
    void releaseDevices(std::function<void()> done = {});

    // Publishes the DeckLink devices for the group; a different set prepares again (or releases,
    // for none) kAutoPrepareDelay after the last change, or after the take when one runs.
    void setSelectedDeviceIndices(std::set<std::uint32_t> indices);
    void scheduleAutoPrepare();

    // Copies the recorder engine into the capture facet; channel snapshots are republished only
    // when a status field changed, never for counters alone (the channel telemetry carries those).
    void pullRecorderState();
    // Ends the take when nothing records any more.
    void noteRecordingStoppedIfIdle();

    bool isRecording() const;
    // A take of which nothing writes any more: every file it holds has ended for a failure (a
    // full disk). Record all then begins a new take rather than stopping this one.
    bool takeHasStoppedWriting() const;
    // A stopped take whose files are still being finished: the take, its activity and its
    // channels' counts last until they are.
    bool isFinishing() const;
    bool isRecordingBySchedule() const;
    // The channel's index in the recorder group. The group holds only the channels whose device
    // was present when it was prepared, so while it is open the answer comes from that prepare;
    // otherwise it is the channel's position among the DeckLink channels. A place that records
    // stays its channel's, whatever the channel's source has become since: the group is prepared
    // again only after the take, so that file goes on until the place stops.
    std::optional<ChannelID> recorderChannel(int channel) const;
    // The channels whose place in the group records an input they no longer name (their source
    // was changed, or set to none, during the take), in ascending order.
    std::vector<int> channelsRecordingPastTheirSource() const;
    bool channelIsRecording(int channel) const;
    std::uint64_t channelFramesWritten(int channel) const;
    // The recorder's latest snapshot of a DeckLink channel, counters included.
    std::optional<RecorderEngine::ChannelSnapshot> deckLinkSnapshot(int channel) const;
    std::vector<int> unlockedChannels() const;
    RecorderEngine::PreviewFrame previewFrame(ChannelID id) const;

    // The "Record All" / "Stop All Recording" command, and the Recording page's main button. On a
    // take that has stopped writing it finishes that take's files and begins a new take, or, while
    // a fresh look finds the disk still full, does nothing (the window says the disk is full).
    bool recordAllEnabled() const;
    // Whether the command stops the take.
    bool recordAllStops() const;
    std::string recordAllTitle() const;
    void recordAllOrStop();

    // "Channel <n + 1> <label>", the label's path and wildcard characters each made a hyphen.
    static std::string unlockedChannelName(int channel, std::string_view label);
    // True when the two lists differ in count or in a status field at some position.
    static bool statusDiffers(const std::vector<RecorderEngine::ChannelSnapshot>& before,
                              const std::vector<RecorderEngine::ChannelSnapshot>& after);

private:
    // Record all on a take none of whose files write any more: a new take, unless the disk is full.
    void restartFailedTake();
    // Where prepare() put a channel: the device it asked for and the request's position, which is
    // the channel's snapshot id in the group.
    struct GroupSlot {
        std::uint32_t device = 0;
        ChannelID id = 0;
    };

    // The channel's place in the open group while it records.
    std::optional<GroupSlot> recordingSlot(int channel) const;
    void beginTake();
    void startUnlockedRecording(const std::string& stamp);
    std::optional<RecorderEngine::ChannelRequest> request(int channel, std::uint32_t device) const;
    const VideoSource* source(int channel) const;
    const RecorderEngine::ChannelSnapshot* snapshot(ChannelID id) const;
    std::vector<int> deckLinkChannels() const;
    void adoptGroup(bool opened, const std::map<int, GroupSlot>& placed);
    // Work for an engine to run later (a completion, a wait on the watch): it does nothing once
    // this area is gone, which it is before the engines while the state is released.
    std::function<void()> whileAlive(std::function<void(IsoRecordingControl&)> then);

    AppState& state_;
    std::unique_ptr<RecordingActivity> activity_;
    std::map<int, GroupSlot> groupSlots_;
    // A prepare was asked for during the take.
    bool prepareAfterTake_ = false;
    ScheduledWork autoPrepareTask_;
    ScheduledWork statusTimer_;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

} // namespace palomir
