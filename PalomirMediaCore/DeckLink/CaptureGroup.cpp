#include "DeckLink/CaptureGroup.h"

#include "DeckLink/Channel.h"
#include "DeckLink/DeckLinkRef.h"
#include "DeckLink/DeviceNotifier.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>

namespace palomir {

namespace {

constexpr const char* kNoInputs = "Select at least one input before preparing a recording.";
constexpr const char* kNotReady = "The capture group is not ready to record.";
constexpr const char* kAlreadyRecording = "Those channels are already recording.";

// Truncated toward zero; 0 when the channel has no time scale.
std::int64_t frameMicroseconds(const Channel& channel)
{
    if (channel.timeScale() == 0)
        return 0;
    return std::int64_t(double(channel.frameDuration()) * 1'000'000.0 / double(channel.timeScale()));
}

} // namespace

CaptureGroup::CaptureGroup() : deviceNotifier_(std::make_unique<DeviceNotifier>()) {}

CaptureGroup::~CaptureGroup()
{
    deviceNotifier_.reset(); // no removal is reported once the channels start going
    release();
}

bool CaptureGroup::prepare(std::span<const ChannelConfig> configs, std::uint32_t timeoutMs)
{
    release();
    if (configs.empty())
        return failPrepare(kNoInputs);
    state_ = RecorderState::Preparing;
    // Listening before the inputs open: a device removed from then on is seen.
    deviceNotifier_->installRemovals([this](IDeckLink* device) { deviceRemoved(device); });
    ChannelList made;
    // One after another: a missing signal costs the full timeout on that input.
    for (const auto& config : configs) {
        made.push_back(std::make_shared<Channel>(config));
        Channel& channel = *made.back();
        Failure failure = channel.open();
        if (!failure)
            failure = channel.detectFormat(timeoutMs);
        if (failure) {
            teardownAll(made);
            return failPrepare(*failure);
        }
    }
    if (Failure failure = armAndStart(made)) {
        teardownAll(made);
        return failPrepare(*failure);
    }
    ChannelList displaced;
    {
        std::lock_guard lock(mutex_);
        // A prepare running at the same time may have installed its list first; it is replaced.
        displaced = std::exchange(channels_, std::move(made));
        lastError_.clear();
        syncAvailable_ = false;
        sync_ = SyncReport{};
        state_ = RecorderState::Ready;
    }
    teardownAll(displaced);
    return true;
}

bool CaptureGroup::failPrepare(const std::string& sentence)
{
    setError(sentence);
    state_ = RecorderState::Failed;
    return false;
}

Failure CaptureGroup::armAndStart(ChannelList& made)
{
    bool useGroup = made.size() >= 2 &&
                    std::all_of(made.begin(), made.end(), [](const auto& c) { return c->supportsCaptureGroupSync(); });
    for (auto& channel : made)
        if (Failure failure = channel->arm(kCaptureGroupID, useGroup))
            return failure;
    bool grouped = std::all_of(made.begin(), made.end(), [](const auto& c) { return c->inCaptureGroup(); });
    if (!grouped) {
        for (auto& channel : made)
            if (Failure failure = channel->startStreams())
                return failure;
        return std::nullopt;
    }
    // The hardware starts every member of the capture group with the first one's start.
    if (Failure failure = made.front()->startStreams())
        return failure;
    for (auto& channel : made)
        channel->markStreamsStarted();
    return std::nullopt;
}

bool CaptureGroup::startRecording()
{
    return startRecording(nullptr, 0);
}

bool CaptureGroup::startRecording(const std::uint32_t* indices, std::uint32_t count)
{
    // The state is read under the lock: a release or prepare running beside us must not let the
    // start see a channel list that is being taken apart.
    std::lock_guard lock(mutex_);
    RecorderState current = state_;
    if (current != RecorderState::Ready && current != RecorderState::Recording) {
        lastError_ = kNotReady;
        return false;
    }
    std::vector<Channel*> kept;
    for (const auto& channel : resolveLocked(indices, count))
        if (!channel->hasWriter())
            kept.push_back(channel.get());
    if (kept.empty()) {
        lastError_ = kAlreadyRecording;
        return false;
    }
    // The cores are shared fairly among the takes recording once these start.
    std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::uint32_t encoderThreads = std::max<std::uint32_t>(1, cores / (recordingCountLocked() + kept.size()));
    for (Channel* channel : kept) {
        if (Failure failure = channel->openWriter(encoderThreads)) {
            for (Channel* opened : kept)
                opened->closeWriter();
            lastError_ = *failure;
            return false;
        }
    }
    // Chosen after every file exists, so file creation time cannot shift the start.
    std::int64_t latest = 0;
    for (Channel* channel : kept)
        latest = std::max(latest, channel->lastFrameTime());
    std::int64_t frame = frameMicroseconds(*kept.front());
    // No input has had a frame yet: there is no instant on the cards' clock to start from.
    std::int64_t start =
        latest == 0 ? Channel::kFromTheFirstFrame : latest + kStartMarginFrames * std::max<std::int64_t>(frame, 1);
    std::uint32_t gang = ++gangCounter_;
    for (Channel* channel : kept)
        channel->setRecordStart(start, gang);
    fillSyncLocked(kept, start, frame);
    currentGang_ = gang;
    syncAvailable_ = true;
    lastError_.clear();
    state_ = RecorderState::Recording;
    return true;
}

CaptureGroup::ChannelList CaptureGroup::resolveLocked(const std::uint32_t* indices, std::uint32_t count)
{
    if (!indices)
        return channels_;
    ChannelList resolved;
    // A repeated index names its channel once: a second writer would replace the first mid-take.
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < count; ++i)
        if (indices[i] < channels_.size() && seen.insert(indices[i]).second)
            resolved.push_back(channels_[indices[i]]);
    return resolved;
}

void CaptureGroup::fillSyncLocked(const std::vector<Channel*>& kept, std::int64_t start, std::int64_t frameMicroseconds)
{
    sync_ = SyncReport{};
    sync_.hardwareSynchronised =
        kept.size() == 1 || std::all_of(kept.begin(), kept.end(), [](Channel* c) { return c->inCaptureGroup(); });
    sync_.startTime = start;
    sync_.frameDurationMicroseconds = frameMicroseconds;
    std::set<std::int64_t> cards;
    for (Channel* channel : kept)
        cards.insert(channel->topologicalID());
    sync_.distinctDevices = std::uint32_t(cards.size());
    sync_.genlocked = std::all_of(kept.begin(), kept.end(), [](Channel* c) { return referenceLocked(*c); });
    sync_.channelsStarted = std::uint32_t(kept.size());
    sync_.channelsRecording = recordingCountLocked();
}

bool CaptureGroup::referenceLocked(Channel& channel)
{
    IDeckLink* device = channel.device();
    if (!device)
        return false;
    DeckLinkRef<IDeckLinkStatus> status;
    if (device->QueryInterface(kIIDStatus, status.putVoid()) != kDeckLinkOK || !status)
        return false;
    bool locked = false;
    return status->GetFlag(kStatusReferenceSignalLocked, &locked) == kDeckLinkOK && locked;
}

std::uint32_t CaptureGroup::recordingCountLocked()
{
    return std::uint32_t(std::count_if(channels_.begin(), channels_.end(), [](const auto& c) { return c->hasWriter(); }));
}

bool CaptureGroup::stopRecording()
{
    return stopRecording(nullptr, 0);
}

bool CaptureGroup::stopRecording(const std::uint32_t* indices, std::uint32_t count,
                                 std::chrono::steady_clock::time_point drainBy)
{
    ChannelList members;
    {
        std::lock_guard lock(mutex_);
        if (state_ != RecorderState::Recording)
            return true;
        // Stopping until settled: no start is let in while the takes end.
        state_ = RecorderState::Stopping;
        for (const auto& channel : resolveLocked(indices, count))
            if (channel->hasWriter())
                members.push_back(channel);
    }
    ChannelList waited;
    for (const auto& channel : members)
        if (!channel->deviceGone()) // its frames will never come
            waited.push_back(channel);
    setStopFrame(waited, drainBy);
    Failure failure;
    for (Failure& closed : closeWriters(members, drainBy))
        if (closed && !failure)
            failure = std::move(closed);
    std::lock_guard lock(mutex_);
    if (failure)
        lastError_ = *failure;
    settleLocked(RecorderState::Stopping);
    return !failure;
}

void CaptureGroup::settleLocked(RecorderState from)
{
    std::uint32_t recording = recordingCountLocked();
    sync_.channelsRecording = recording;
    // A release or prepare that ran meanwhile has set the state itself.
    if (state_ != from && state_ != RecorderState::Recording)
        return;
    if (recording != 0)
        state_ = RecorderState::Recording;
    else
        state_ = channels_.empty() ? RecorderState::Idle : RecorderState::Ready;
}

void CaptureGroup::setStopFrame(const ChannelList& members, std::chrono::steady_clock::time_point drainBy)
{
    // The newest frame any member has handled is the last of every take; members behind it write
    // on until they reach it. A member may hand a frame past it before its gate is set: the stop
    // then moves to that frame for all.
    std::int64_t stop = 0;
    for (const auto& channel : members)
        stop = std::max(stop, channel->lastFrameTime());
    auto deadline = std::min(std::chrono::steady_clock::now() + kStopWaitLimit, drainBy);
    for (;;) {
        for (const auto& channel : members)
            channel->setRecordStop(stop);
        for (const auto& channel : members)
            channel->waitForStop(deadline);
        std::int64_t written = stop;
        for (const auto& channel : members)
            written = std::max(written, channel->lastWrittenTime());
        if (written == stop || std::chrono::steady_clock::now() >= deadline)
            return;
        stop = written;
    }
}

std::vector<Failure> CaptureGroup::closeWriters(const ChannelList& members,
                                                std::chrono::steady_clock::time_point drainBy)
{
    // One thread per member besides the caller's: finishing a file waits for its queue to drain
    // and its header to be written, which the members do at the same time.
    std::vector<Failure> failures(members.size());
    std::vector<std::thread> closers;
    for (std::size_t i = 1; i < members.size(); ++i) {
        try {
            closers.emplace_back([&members, &failures, i, drainBy] { failures[i] = members[i]->closeWriter(drainBy); });
        } catch (const std::system_error&) {
            failures[i] = members[i]->closeWriter(drainBy); // no thread to be had: finished here instead
        }
    }
    if (!members.empty())
        failures[0] = members[0]->closeWriter(drainBy);
    for (auto& closer : closers)
        closer.join();
    return failures;
}

void CaptureGroup::deviceRemoved(IDeckLink* device)
{
    std::shared_ptr<Channel> gone;
    {
        std::lock_guard lock(mutex_);
        for (const auto& channel : channels_)
            if (channel->device() == device)
                gone = channel;
    }
    if (!gone)
        return;
    gone->markDeviceGone();
    // Finished away from the driver's notification thread, which tells every listener in turn.
    removals_.post([this, gone] {
        gone->closeWriter();
        std::lock_guard lock(mutex_);
        settleLocked(RecorderState::Recording);
    });
}

void CaptureGroup::release()
{
    ChannelList taken;
    {
        std::lock_guard lock(mutex_);
        taken = std::move(channels_);
        channels_.clear();
        syncAvailable_ = false;
    }
    teardownAll(taken);
    state_ = RecorderState::Idle;
}

void CaptureGroup::teardownAll(ChannelList& channels)
{
    closeWriters(channels);
    for (auto& channel : channels)
        channel->teardown();
    channels.clear();
}

std::string CaptureGroup::lastError()
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

void CaptureGroup::setError(const std::string& text)
{
    std::lock_guard lock(mutex_);
    lastError_ = text;
}

std::uint32_t CaptureGroup::channelCount()
{
    std::lock_guard lock(mutex_);
    return std::uint32_t(channels_.size());
}

std::optional<ChannelStatus> CaptureGroup::channelStatus(std::uint32_t index)
{
    std::lock_guard lock(mutex_);
    if (index >= channels_.size())
        return std::nullopt;
    return channels_[index]->status();
}

std::optional<SyncReport> CaptureGroup::syncReport()
{
    std::lock_guard lock(mutex_);
    if (!syncAvailable_)
        return std::nullopt;
    SyncReport report = sync_;
    // Measured over every channel of the latest gang, whatever the kept list was.
    std::uint32_t members = 0;
    bool complete = true;
    std::int64_t earliest = 0, latest = 0;
    for (auto& channel : channels_) {
        if (currentGang_ == 0 || channel->gangID() != currentGang_)
            continue;
        std::int64_t first = channel->firstFrameTime();
        if (first == 0) {
            complete = false;
            break;
        }
        earliest = members == 0 ? first : std::min(earliest, first);
        latest = members == 0 ? first : std::max(latest, first);
        ++members;
    }
    report.aligned = complete && members > 1;
    report.firstFrameSpread = report.aligned ? latest - earliest : 0;
    report.channelsRecording = recordingCountLocked();
    return report;
}

void CaptureGroup::setRecordingFormat(PalomirCodec codec, std::uint32_t videoBitRate)
{
    std::lock_guard lock(mutex_);
    for (auto& channel : channels_)
        channel->setRecordingFormat(codec, videoBitRate);
}

PixelBufferRef CaptureGroup::copyPreviewFrame(std::uint32_t index)
{
    std::lock_guard lock(mutex_);
    if (index >= channels_.size())
        return {};
    return channels_[index]->latestFrame();
}

std::string CaptureGroup::channelFilePath(std::uint32_t index)
{
    std::lock_guard lock(mutex_);
    if (index >= channels_.size())
        return {};
    return channels_[index]->filePath();
}

bool CaptureGroup::setChannelOutputPath(std::uint32_t index, std::string pathWithoutExtension)
{
    std::lock_guard lock(mutex_);
    return index < channels_.size() && channels_[index]->setOutputPath(std::move(pathWithoutExtension));
}

} // namespace palomir
