#pragma once

#include "DeckLink/ChannelConfig.h"
#include "DeckLink/ChannelStatus.h"
#include "DeckLink/RecorderState.h"
#include "DeckLink/SyncReport.h"
#include "Failure.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Support/SerialExecutor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace palomir {

class Channel;
class DeviceNotifier;
class IDeckLink;

// The ISO recorder: one input channel per selected input, prepared in one pass, started on one
// frame (a gang start) and stopped together or as a subset. Inputs that can share a hardware
// capture group are armed into one and started by a single call, so their frames carry the same
// time stamps; the gang start then picks one instant a few frames ahead on the reference clock and
// every channel writes from the first frame at or after it.
//
// Lock order: the group lock, then a channel's locks, then its writer's. The capture callbacks take
// only channel locks. A stop holds the group lock only to pick its members and to settle the state:
// its wait for the stop frame and the finishing of its files run without it, so status, preview
// and path queries answer meanwhile. A member whose device the driver reports removed ends its take
// at once, on a worker of the group's own, and reads no signal from then on.
class CaptureGroup {
public:
    static constexpr std::int64_t kCaptureGroupID = 1;
    // Frames between the newest captured frame and the chosen start: covers the work still done
    // under the lock after the instant is chosen.
    static constexpr std::int64_t kStartMarginFrames = 3;
    // How long a stop waits for members behind the newest frame to reach it, one wait for the
    // whole group; frames a member has not received by then count as dropped.
    static constexpr std::chrono::seconds kStopWaitLimit{5};

    CaptureGroup();
    ~CaptureGroup(); // releases
    CaptureGroup(const CaptureGroup&) = delete;
    CaptureGroup& operator=(const CaptureGroup&) = delete;

    // Opens, detects, arms and starts every input in order; blocks up to `timeoutMs` per input while
    // its signal is detected. The configurations are copied.
    bool prepare(std::span<const ChannelConfig> configs, std::uint32_t timeoutMs);
    bool startRecording();
    // Null `indices` means every channel; indices out of range are skipped.
    bool startRecording(const std::uint32_t* indices, std::uint32_t count);
    // Every listed take ends on one frame and the files are finished side by side; false when a
    // take could not be finalised (the sentence is the last error, and the channel shows its
    // writer as failed).
    bool stopRecording();
    // Pictures still queued once `drainBy` has passed are dropped, counted as dropped at the stop,
    // and no wait for a member's last frame goes past it.
    bool stopRecording(const std::uint32_t* indices, std::uint32_t count,
                       std::chrono::steady_clock::time_point drainBy = std::chrono::steady_clock::time_point::max());
    void release();

    RecorderState state() const { return state_; }
    std::string lastError();
    std::uint32_t channelCount();
    // None out of range.
    std::optional<ChannelStatus> channelStatus(std::uint32_t index);
    // None before the first start since the latest prepare.
    std::optional<SyncReport> syncReport();
    void setRecordingFormat(PalomirCodec codec, std::uint32_t videoBitRate);
    PixelBufferRef copyPreviewFrame(std::uint32_t index);
    std::string channelFilePath(std::uint32_t index);
    // The file of the channel's next take; false out of range or while it records.
    bool setChannelOutputPath(std::uint32_t index, std::string pathWithoutExtension);
    void setError(const std::string& text);

private:
    // Shared: a stop or a removed device's finish holds its members while a release takes the list.
    using ChannelList = std::vector<std::shared_ptr<Channel>>;

    // Fails a prepare: keeps the sentence, state failed; the channels made so far go with `made`.
    bool failPrepare(const std::string& sentence);
    static Failure armAndStart(ChannelList& made);
    // Under the lock: the listed channels in the given order, each once, in range.
    ChannelList resolveLocked(const std::uint32_t* indices, std::uint32_t count);
    std::uint32_t recordingCountLocked();
    // After writers closed: the count in the report, and the state from recording (or `from`).
    void settleLocked(RecorderState from);
    // Sets one stop frame on every member and waits, up to one deadline for all, until each has
    // handed its take's frames over.
    static void setStopFrame(const ChannelList& members, std::chrono::steady_clock::time_point drainBy);
    // Finishes the members' takes side by side; each one's answer, in the members' order.
    static std::vector<Failure> closeWriters(
        const ChannelList& members,
        std::chrono::steady_clock::time_point drainBy = std::chrono::steady_clock::time_point::max());
    void deviceRemoved(IDeckLink* device);
    void fillSyncLocked(const std::vector<Channel*>& kept, std::int64_t start, std::int64_t frameMicroseconds);
    static bool referenceLocked(Channel& channel);
    static void teardownAll(ChannelList& channels);

    std::mutex mutex_;
    std::atomic<RecorderState> state_{RecorderState::Idle};
    std::string lastError_;
    ChannelList channels_;
    SyncReport sync_;
    bool syncAvailable_ = false;
    std::uint32_t gangCounter_ = 0;
    std::uint32_t currentGang_ = 0;
    std::unique_ptr<DeviceNotifier> deviceNotifier_;
    SerialExecutor removals_{"palomir capture removals"}; // last: it ends before what its tasks use
};

} // namespace palomir
