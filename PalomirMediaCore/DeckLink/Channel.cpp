/*
 * Takes one DeckLink input from opening and signal detection through arming, streaming and
 * recording to teardown. The steps build on each other: open finds the input, detectFormat learns
 * mode, size and rate, arm makes the buffers and enables the input with them, and openWriter needs
 * the audio channel count that arm settled. While streaming, the driver's callback copies each
 * frame into a pooled buffer, keeps it for preview and hands it to the writer if it falls between
 * the start and stop instants. Time stamps measured against the frame duration show which frames
 * are missing. writerLock_ orders changes to the take, while finalising a file runs outside it.
 */
#include "DeckLink/Channel.h"

#include "DeckLink/DeckLinkDeviceList.h"
#include "DeckLink/DeckLinkLibrary.h"
#include "DeckLink/FormatDetector.h"
#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "Support/ThreadName.h"
#include "System/ThreadPriority.h"
#include "Writer/ChannelWriter.h"
#include "Writer/WriterFormat.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <utility>

namespace palomir {

namespace {

// Fifteen characters, the most Linux keeps for a thread name.
constexpr const char* kEncoderThreadName = "palomir encoder";
// Reference stamps are whole microseconds, so a slot n frames on may read a microsecond short.
constexpr double kStampSlackMicroseconds = 2;

// Words for a failed stream start. The listed codes have the top bit set, so they are compared as
// unsigned; any other code is shown in hexadecimal.
std::string startFailureReason(DeckLinkResult result)
{
    switch (static_cast<std::uint32_t>(result)) {
    case 0x80000001u:
        return "E_NOTIMPL — unsupported on this device";
    case 0x80000002u:
        return "E_OUTOFMEMORY";
    case 0x80000003u:
        return "E_INVALIDARG — the hardware rejected the arguments";
    case 0x80000006u:
        return "E_HANDLE";
    case 0x80000008u:
        return "E_FAIL";
    case 0x80000009u:
        return "E_ACCESSDENIED — the input is held by another application";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "HRESULT 0x%08x", static_cast<unsigned>(result));
        return text;
    }
    }
}

// Raises `target` to `value` when larger; the status read lowers it by exchange.
} // namespace

Channel::Channel(ChannelConfig config) : config_(std::move(config)) {}

Channel::~Channel()
{
    // A second run after an explicit teardown finds no writer and no input, so nothing is stopped
    // twice.
    teardown();
}

std::string Channel::quotedName() const
{
    return "\"" + displayName_ + "\"";
}

// Sets the health and builds the sentence in one place, so the two agree: access denied gives
// InUse and `held`, any other result DeviceError and `refused`. Both texts follow the quoted name
// directly and so begin with a space.
std::string Channel::refuseInput(DeckLinkResult result, const char* held, const char* refused)
{
    bool denied = result == kDeckLinkAccessDenied;
    health_ = denied ? ChannelHealth::InUse : ChannelHealth::DeviceError;
    return quotedName() + (denied ? held : refused);
}

void Channel::setDetail(const std::string& text)
{
    std::lock_guard lock(statusLock_);
    detail_ = text;
}

Failure Channel::open()
{
    DeckLinkRef<IDeckLinkIterator> iterator(CreateDeckLinkIteratorInstance());
    if (!iterator)
        return "Blackmagic Desktop Video is not installed on this computer.";
    DeckLinkRef<IDeckLink> device;
    // The iterator can only step forward: deviceIndex 2 takes three Next calls and keeps the third
    // device. Running out earlier means the list has shrunk since the index was chosen.
    for (std::uint32_t step = 0; step <= config_.deviceIndex; ++step) {
        if (iterator->Next(device.put()) != kDeckLinkOK || !device)
            return "The selected capture device is no longer present.";
    }
    iterator.reset();
    device_ = std::move(device);
    DeckLinkString name = nullptr;
    if (device_->GetDisplayName(&name) == kDeckLinkOK)
        displayName_ = cfStringToUtf8(name);
    if (device_->QueryInterface(kIIDInput, input_.putVoid()) != kDeckLinkOK || !input_) {
        // input_ stays empty on failure; detectFormat, arm, startStreams and teardown all test it
        // before use.
        input_.reset();
        return "Device " + quotedName() +
               " does not offer a capture input, or Desktop Video is older than the SDK Palomir was built against.";
    }
    // Attributes are optional: if the query fails, open still succeeds and these fields keep the
    // values they had.
    DeckLinkRef<IDeckLinkProfileAttributes> attributes;
    if (device_->QueryInterface(kIIDProfileAttributes, attributes.putVoid()) == kDeckLinkOK && attributes) {
        bool flag = false;
        if (attributes->GetFlag(kAttributeSupportsCaptureGroup, &flag) == kDeckLinkOK)
            supportsCaptureGroupSync_ = flag;
        attributes->GetInt(kAttributeTopologicalID, &topologicalID_);
        attributes->GetInt(kAttributeSubDeviceIndex, &subDeviceIndex_);
    }
    return std::nullopt;
}

// Runs a short capture of its own to learn the signal, blocking for up to timeoutMs. Needs open
// first, and leaves the input disabled so that arm can enable it afresh.
Failure Channel::detectFormat(std::uint32_t timeoutMs)
{
    if (!input_)
        return "Device " + quotedName() + " refused to open for capture.";
    DeckLinkRef<FormatDetector> detector(new FormatDetector);
    input_->SetCallback(detector.get());
    // The mode passed here is only a starting point: with format detection on, the mode used later
    // is the one the detector reports.
    DeckLinkResult enabled = input_->EnableVideoInput(kModeHD1080p2997, kFormat8BitYUV, kVideoInputEnableFormatDetection);
    if (enabled != kDeckLinkOK) {
        input_->SetCallback(nullptr);
        return refuseInput(enabled, " is in use by another application. DeckLink inputs are exclusive.",
                           " refused to open for capture.");
    }
    if (input_->StartStreams() != kDeckLinkOK) {
        input_->DisableVideoInput();
        input_->SetCallback(nullptr);
        health_ = ChannelHealth::DeviceError;
        return quotedName() + " could not start a detection stream.";
    }
    FormatDetector::Result found;
    bool detected = detector->wait(timeoutMs, found);
    // Runs whether or not a signal was found. The callback is cleared before the detector
    // reference goes, so the input no longer points at it.
    input_->StopStreams();
    input_->FlushStreams();
    input_->DisableVideoInput();
    input_->SetCallback(nullptr);
    detector.reset();
    if (!detected) {
        health_ = ChannelHealth::NoSignal;
        return "No video signal on " + quotedName() + ".";
    }
    displayMode_ = found.displayMode;
    pixelFormat_ = found.pixelFormat;
    // Clamped while still signed: a negative size cast straight to unsigned would become huge,
    // whereas here it becomes 0, which createPixelBufferPool refuses.
    width_ = std::uint32_t(std::clamp<std::int64_t>(found.width, 0, PixelBuffer::kMaxSide));
    height_ = std::uint32_t(std::clamp<std::int64_t>(found.height, 0, PixelBuffer::kMaxSide));
    frameDuration_ = found.frameDuration;
    timeScale_ = found.timeScale;
    interlaced_ = found.interlaced;
    if (frameDuration_ == 0 || timeScale_ == 0) {
        // The size came from a frame: the rate comes from the mode the input was asked for.
        DeckLinkRef<IDeckLinkDisplayMode> mode;
        // If this lookup fails as well, the rate stays unknown and detection still succeeds;
        // frameMicroseconds then answers 0 and no missing frames are counted.
        if (input_->GetDisplayMode(displayMode_, mode.put()) == kDeckLinkOK && mode) {
            width_ = std::uint32_t(std::clamp<std::int64_t>(mode->GetWidth(), 0, PixelBuffer::kMaxSide));
            height_ = std::uint32_t(std::clamp<std::int64_t>(mode->GetHeight(), 0, PixelBuffer::kMaxSide));
            mode->GetFrameRate(&frameDuration_, &timeScale_);
            interlaced_ = isInterlaced(mode->GetFieldDominance());
        }
    }
    health_ = ChannelHealth::Signal;
    return std::nullopt;
}

// Enables the input with the detected format, so detectFormat must have succeeded. Joining the
// capture group is an attempt, not a condition: if the device lacks support or refuses the
// setting, the input is enabled without the flag and inCaptureGroup_ stays false, which status
// reports as not synchronized.
Failure Channel::arm(std::int64_t groupID, bool useGroup)
{
    inCaptureGroup_ = false;
    std::uint32_t flags = 0;
    if (!input_)
        return quotedName() + " rejected the detected video mode.";
    if (useGroup && supportsCaptureGroupSync_) {
        DeckLinkRef<IDeckLinkConfiguration> configuration;
        if (device_->QueryInterface(kIIDConfiguration, configuration.putVoid()) == kDeckLinkOK && configuration &&
            configuration->SetInt(kConfigCaptureGroup, groupID) == kDeckLinkOK) {
            inCaptureGroup_ = true;
            flags = kVideoInputSynchronizeToCaptureGroup;
        }
    }
    // Made before the callback is set, because takePicture draws from the pool on the driver's
    // thread.
    if (auto failure = createPixelBufferPool())
        return failure;
    input_->SetCallback(this);
    DeckLinkResult enabled = input_->EnableVideoInput(displayMode_, pixelFormat_, flags);
    if (enabled != kDeckLinkOK) {
        input_->SetCallback(nullptr);
        return refuseInput(enabled, " was claimed by another application.", " rejected the detected video mode.");
    }
    if (config_.audioChannelCount == 0) {
        audioChannels_ = 0;
        return std::nullopt;
    }
    if (input_->EnableAudioInput(kAudioSampleRate48kHz, kAudioSampleType32bitInteger, config_.audioChannelCount) ==
        kDeckLinkOK) {
        audioChannels_ = config_.audioChannelCount;
    } else {
        // Losing sound does not fail the arm. A count of 0 makes handleAudio return at once, gives
        // the writer's format no audio channels and tells teardown there is no audio input to
        // disable.
        audioChannels_ = 0;
        setDetail("Embedded audio is unavailable on this input; recording video only.");
    }
    return std::nullopt;
}

Failure Channel::createPixelBufferPool()
{
    // The old pool goes first, so a failure leaves none rather than one of the wrong size.
    bufferPool_.reset();
    if (width_ == 0 || height_ == 0)
        return "The detected video format has no usable frame size.";
    bufferPool_ = PixelBufferPool::make(width_, height_, PixelBuffer::Format::UYVY, kMinimumPoolBuffers);
    if (!bufferPool_)
        return "Could not allocate video buffers for this channel.";
    return std::nullopt;
}

Failure Channel::startStreams()
{
    // A missing input is turned into a handle error, so it takes the same failure path as a
    // refusal by the driver.
    DeckLinkResult started = input_ ? input_->StartStreams() : kDeckLinkHandle;
    if (started == kDeckLinkOK) {
        streamsStarted_ = true;
        return std::nullopt;
    }
    health_ = ChannelHealth::DeviceError;
    return quotedName() + " failed to start streaming (" + startFailureReason(started) + ").";
}

// Opens the file for the next take; call it after arm and before setRecordStart. On failure the
// current writer and the last take's result stay as they were.
Failure Channel::openWriter(std::uint32_t encoderThreads)
{
    WriterFormat format{width_, height_, frameDuration_, timeScale_, interlaced_, audioChannels_, kAudioSampleRate,
                        encoderThreads};
    auto writer = std::make_unique<ChannelWriter>();
    Failure failure;
    // Opened on a thread of its own given the encoders' priority first: the encoder's threads and the
    // writer's worker are made during open and inherit its niceness (Linux keeps it per thread) and
    // its name.
    std::thread([&] {
        ThreadName::setCurrent(kEncoderThreadName);
        ThreadPriority::raiseCurrent(kEncoderNiceness);
        // The thread is joined at once, so it may use this function's locals by reference, and
        // `failure` is settled before it is read.
        failure = writer->open(config_.outputPathWithoutExtension, config_.channelName, config_.codec,
                               config_.videoBitRate, format);
    }).join();
    if (failure)
        return failure;
    // Every buffer the take's queue can hold stays with the pool: freed and made again while the
    // writer catches up, each would cost a page fault per page of every picture.
    if (bufferPool_)
        bufferPool_->setMaxIdle(kMinimumPoolBuffers + std::uint32_t(ChannelWriter::maxPendingVideo(format)));
    // Declared outside the lock so that a replaced writer is destroyed after writerLock_ is
    // released and cannot hold up the capture callback.
    std::unique_ptr<ChannelWriter> previous;
    {
        std::lock_guard lock(writerLock_);
        previous = std::exchange(writer_, std::move(writer));
        finishedTakeWritten_ = 0;
        finishedTakeFailure_.reset();
    }
    return std::nullopt;
}

// Ends the take and finishes its file, returning the writer's failure if there was one. closeLock_
// makes a second caller wait until the first has finished; it then finds no writer and reports
// nothing.
Failure Channel::closeWriter(std::chrono::steady_clock::time_point drainBy)
{
    std::lock_guard closing(closeLock_);
    gangID_ = 0;
    std::unique_ptr<ChannelWriter> writer;
    std::int64_t start = kNoTake, stop = kNoTake, reached = 0;
    {
        std::lock_guard lock(writerLock_);
        // No frame reaches the take after this: what it holds is final.
        stop = recordStopTime_.exchange(kNoTake);
        start = recordStartTime_.exchange(kNoTake);
        writer = std::move(writer_);
        // The local pointer owns the writer from here; closing_ only lets status and filePath
        // still see it. It must be cleared under writerLock_ before `writer` is destroyed.
        closing_ = writer.get();
        reached = takeReached_;
    }
    if (!writer)
        return std::nullopt;
    // A take that never had a frame and no start instant on the clock has nothing to count from.
    if (stop != kNoTake && start != kNoTake && (reached != 0 || start != kFromTheFirstFrame))
        countFramesLostToStop(stop, reached != 0 ? reached : start - std::llround(frameMicroseconds()));
    // Finalising may take seconds: outside the lock, so the callback thread never waits for it.
    writer->close(drainBy);
    Failure failure;
    if (writer->failed())
        failure = writer->failureReason();
    {
        std::lock_guard lock(writerLock_);
        // With the take out of sight in one step, so no status counts its drops twice or not at all.
        closing_ = nullptr;
        // The writer's total includes what it dropped at the stop, so that part is split off: 10
        // dropped with 4 at the stop adds 10 to the total, 6 to the writer's share and 4 to the
        // stop's.
        const std::uint64_t atStop = writer->framesDroppedAtStop();
        framesDropped_ += writer->framesDropped();
        framesDroppedByWriter_ += writer->framesDropped() - atStop;
        framesDroppedAtStop_ += atStop;
        finishedTakeWritten_ = writer->framesWritten();
        finishedTakeFailure_ = failure;
    }
    if (bufferPool_)
        bufferPool_->setMaxIdle(kMinimumPoolBuffers);
    return failure;
}

// The order matters: the take is closed first, then the streams stop, and the callback is cleared
// before the input, device and buffer pool it uses are let go.
void Channel::teardown()
{
    closeWriter(); // the channel goes with its status: nobody is left to tell
    if (input_) {
        if (streamsStarted_) {
            input_->StopStreams();
            input_->FlushStreams();
            streamsStarted_ = false;
        }
        input_->DisableVideoInput();
        if (audioChannels_ != 0)
            input_->DisableAudioInput();
        input_->SetCallback(nullptr);
        input_.reset();
    }
    device_.reset();
    bufferPool_.reset();
    std::lock_guard lock(previewLock_);
    latestFrame_ = nullptr;
}

// Frames may still be delivered after the removal is reported; deviceGone_ keeps takePicture from
// setting the health back to Signal.
void Channel::markDeviceGone()
{
    deviceGone_ = true;
    health_ = ChannelHealth::NoSignal;
}

// Begins a take with fresh counters. Call it after openWriter: addToTake counts frames as soon as
// the start is set, and with no writer they would be counted but not written.
void Channel::setRecordStart(std::int64_t startTime, std::uint32_t gangID)
{
    std::lock_guard lock(writerLock_);
    recordStopTime_ = kNoTake;
    recordedFrames_ = 0;
    nextSlot_ = 0;
    firstFrameTime_ = 0;
    lastWrittenTime_ = 0;
    takeReached_ = 0;
    framesDropped_ = 0;
    framesDroppedByWriter_ = 0;
    framesDroppedInGaps_ = 0;
    framesDroppedAtStop_ = 0;
    gangID_ = gangID;
    // Set last, because this opens the take: handleVideo compares against it before it takes the
    // lock.
    recordStartTime_ = startTime;
}

void Channel::setRecordStop(std::int64_t stopTime)
{
    recordStopTime_ = stopTime;
}

// True once a frame stamped at or after the stop instant has been handled, false if the deadline
// passes first. Set the stop before calling: the instant is read once, at the beginning.
bool Channel::waitForStop(std::chrono::steady_clock::time_point deadline)
{
    std::int64_t stop = recordStopTime_;
    std::unique_lock lock(stopLock_);
    return stopReached_.wait_until(lock, deadline, [&] { return lastFrameTime_ >= stop; });
}

// Length of one frame on the reference clock: 1001 over 30000 gives about 33366.67. Zero means the
// rate is unknown, and the counting methods then count nothing.
double Channel::frameMicroseconds() const
{
    if (timeScale_ == 0 || frameDuration_ == 0)
        return 0;
    return double(frameDuration_) * double(kReferenceTimeScale) / double(timeScale_);
}

// Counts the frames missing between two stamps by rounding the distance to whole frames, so jitter
// below half a frame does no harm. At 29.97, going from 1000000 to 1100100 is three frames, so two
// were skipped. A repeated or earlier stamp counts as none. addToTake holds writerLock_ around
// this.
std::int64_t Channel::countFramesSkipped(std::int64_t previous, std::int64_t time)
{
    double frame = frameMicroseconds();
    if (previous == 0 || frame == 0 || time <= previous)
        return 0;
    std::int64_t skipped = std::llround(double(time - previous) / frame) - 1;
    if (skipped <= 0)
        return 0;
    framesDropped_ += std::uint64_t(skipped);
    framesDroppedInGaps_ += std::uint64_t(skipped);
    return skipped;
}

void Channel::leaveSlotsEmpty(std::int64_t frames)
{
    if (frames <= 0)
        return;
    // The sound of a slot is the samples up to its end less those up to its start, so slots of a
    // fractional count (1601.6 at 29.97) add up to the rate over any run of them.
    const auto samplesBefore = [this](std::int64_t slot) {
        return std::llround(double(slot) * kAudioSampleRate * double(frameDuration_)
                            / double(std::max<std::int64_t>(timeScale_, 1)));
    };
    // At 29.97 the slot ends fall at 1602, 3203 and 4805 samples, so leaving slots 1 and 2 empty
    // owes 4805 less 1602, which is 3203 samples.
    if (writer_)
        writer_->oweSilence(samplesBefore(nextSlot_ + frames) - samplesBefore(nextSlot_));
    nextSlot_ += frames;
}

// Whole frames that fit in a span, rounded down. The slack matters at the edge: a one-frame span
// read as 33366 against 33366.67 would otherwise give 0 instead of 1.
std::uint64_t Channel::slotsWithin(std::int64_t span) const
{
    double frame = frameMicroseconds();
    if (frame == 0 || span <= 0)
        return 0;
    return std::uint64_t(std::floor((double(span) + kStampSlackMicroseconds) / frame));
}

// At 29.97 with the start at 1000000, a first frame at 1020000 means none missed, since this
// input's grid is merely offset; one at 1070000 means two missed.
void Channel::countFramesMissedAtStart(std::int64_t startTime, std::int64_t first)
{
    if (startTime == kFromTheFirstFrame)
        return;
    // The slots of this input's own grid from the start instant (which may lie anywhere between two
    // of them on another card's clock) up to its first frame: the card captured them and the host
    // never took them.
    const std::uint64_t missed = slotsWithin(first - startTime);
    framesDropped_ += missed;
    framesDroppedInGaps_ += missed;
}

// With the last frame at 1000000 and the stop at 1050000, one frame is lost at 29.97; the next
// would fall after the stop. A last frame at or past the stop gives none.
void Channel::countFramesLostToStop(std::int64_t stopTime, std::int64_t last)
{
    // The slots of this input's own grid after `last` and not after the stop instant, which may lie
    // anywhere between two of them on another card's clock.
    const std::uint64_t lost = slotsWithin(stopTime - last);
    framesDropped_ += lost;
    framesDroppedAtStop_ += lost;
}

void Channel::setRecordingFormat(PalomirCodec codec, std::uint32_t videoBitRate)
{
    std::lock_guard lock(writerLock_);
    // Only writer_ is tested, not closing_: a change is ignored while a take records, but accepted
    // for the next one while the previous file is still being finished.
    if (writer_)
        return;
    config_.codec = codec;
    config_.videoBitRate = videoBitRate;
}

bool Channel::setOutputPath(std::string pathWithoutExtension)
{
    std::lock_guard lock(writerLock_);
    // As in setRecordingFormat, a file still being finished does not block the change; here a
    // refusal is reported to the caller.
    if (writer_)
        return false;
    config_.outputPathWithoutExtension = std::move(pathWithoutExtension);
    return true;
}

PixelBufferRef Channel::latestFrame()
{
    std::lock_guard lock(previewLock_);
    return latestFrame_;
}

std::string Channel::filePath()
{
    std::lock_guard lock(writerLock_);
    ChannelWriter* current = openWriterLocked();
    return current ? current->filePath() : std::string();
}

bool Channel::hasWriter()
{
    std::lock_guard lock(writerLock_);
    return openWriterLocked() != nullptr;
}

// The recording writer, or else the one being finished, so path and status remain available until
// the file is closed. The pointer may be used only while writerLock_ is held.
ChannelWriter* Channel::openWriterLocked() const
{
    return writer_ ? writer_.get() : closing_;
}

// Offers no other interface, and clears `out` so the caller is not left with a stale pointer.
DeckLinkResult Channel::QueryInterface(const DeckLinkIID&, void** out)
{
    if (out)
        *out = nullptr;
    return kDeckLinkNoInterface;
}

DeckLinkResult Channel::VideoInputFormatChanged(std::uint32_t, IDeckLinkDisplayMode*, std::uint32_t)
{
    setDetail("The input signal format changed during capture. Stop and re-prepare the group.");
    return kDeckLinkOK;
}

DeckLinkResult Channel::VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket* audio)
{
    // Either pointer may be null. Video goes first: handleAudio discards sound until a picture has
    // been recorded, so the reverse order would lose the sound delivered with the first one.
    if (frame)
        handleVideo(frame);
    if (audio)
        handleAudio(audio);
    return kDeckLinkOK;
}

void Channel::handleVideo(IDeckLinkVideoInputFrame* frame)
{
    // The driver's threads are its own: each is raised the first time it brings a frame.
    thread_local bool raised = false;
    if (!std::exchange(raised, true))
        ThreadPriority::raiseCurrent(kCaptureNiceness);
    std::int64_t time = 0, duration = 0;
    bool stamped = frame->GetHardwareReferenceTimestamp(kReferenceTimeScale, &time, &duration) == kDeckLinkOK;
    PixelBufferRef picture;
    // A frame without a source leaves `picture` empty but still goes on to the take, where its
    // slot is counted as dropped and the timeline keeps its length.
    if (frame->GetFlags() & kFrameHasNoInputSource)
        health_ = ChannelHealth::NoSignal;
    else
        picture = takePicture(frame);
    // A quick test without the lock, so frames outside a take skip writerLock_; addToTake repeats
    // it under the lock, since the take may close in between.
    if (inTake(stamped, time))
        addToTake(picture, stamped, time);
    if (!stamped)
        return;
    // Stored once the frame is handled, so a stop that sees it knows the take's frames up to here
    // have reached the writer.
    lastFrameTime_ = time;
    // Taking and releasing stopLock_ after the store prevents a lost wake-up: waitForStop has
    // either not yet tested the time, and will see the new one, or is already asleep and gets the
    // notification.
    if (recordStopTime_ != kNoTake) {
        { std::lock_guard lock(stopLock_); }
        stopReached_.notify_all();
    }
}

PixelBufferRef Channel::takePicture(IDeckLinkVideoInputFrame* frame)
{
    if (!deviceGone_)
        health_ = ChannelHealth::Signal;
    ++framesReceived_;
    readTimecode(frame);
    // With no pool, no buffer or a failed copy the frame still counts as received, the preview
    // keeps its previous picture and the caller gets an empty reference.
    PixelBufferRef buffer = bufferPool_ ? bufferPool_->buffer() : PixelBufferRef();
    if (!buffer || !copyPicture(frame, *buffer))
        return {};
    std::lock_guard lock(previewLock_);
    // Preview and writer share this one buffer, so its pixels must not change from here on.
    latestFrame_ = buffer;
    return buffer;
}

// Both ends are inclusive. This relies on kNoTake comparing above every real stamp: as a start it
// admits no frame, as a stop it shuts none out. A frame without a stamp cannot be placed against
// the stop, so it is taken only until a stop is set.
bool Channel::inTake(bool stamped, std::int64_t time) const
{
    std::int64_t start = recordStartTime_;
    std::int64_t stop = recordStopTime_;
    return stamped ? time >= start && time <= stop : start != kNoTake && stop == kNoTake;
}

// Gives a frame its slot in the file. Say slot 10 was written, the next frame has no picture and
// the two after it never arrive: the pictureless one uses slot 11, the gap uses 12 and 13, and the
// next picture goes to slot 14, with three frames counted as dropped.
void Channel::addToTake(const PixelBufferRef& picture, bool stamped, std::int64_t time)
{
    std::lock_guard lock(writerLock_);
    if (!inTake(stamped, time))
        return; // the take closed meanwhile: its stop counts what it never received
    std::int64_t skipped = 0;
    if (stamped) {
        if (takeReached_ == 0)
            countFramesMissedAtStart(recordStartTime_, time);
        else
            skipped = countFramesSkipped(takeReached_, time);
        // Moved on even for a frame without a picture, so that it is counted once, as dropped, and
        // not again as part of a gap.
        takeReached_ = time;
    }
    // The file begins at its first picture: only what is missing after it leaves slots empty.
    const bool begun = recordedFrames_ > 0;
    if (begun)
        leaveSlotsEmpty(skipped);
    if (!picture) {
        ++framesDropped_;
        // Its sound still comes, so its slot stays empty without silence owed.
        if (begun)
            ++nextSlot_;
        return;
    }
    // fetch_add returns the count before this frame, so 0 marks the first picture. A count above
    // zero also lets handleAudio begin passing sound on.
    std::int64_t number = recordedFrames_.fetch_add(1);
    if (stamped && number == 0)
        firstFrameTime_ = time;
    if (writer_)
        writer_->appendVideo(picture, nextSlot_);
    ++nextSlot_;
    if (stamped)
        lastWrittenTime_ = time;
}

bool Channel::copyPicture(IDeckLinkVideoInputFrame* frame, PixelBuffer& buffer)
{
    DeckLinkRef<IDeckLinkVideoBuffer> pixels;
    if (frame->QueryInterface(kIIDVideoBuffer, pixels.putVoid()) != kDeckLinkOK || !pixels)
        return false;
    if (pixels->StartAccess(kBufferAccessRead) != kDeckLinkOK)
        return false;
    void* bytes = nullptr;
    pixels->GetBytes(&bytes);
    std::int64_t rowBytes = frame->GetRowBytes();
    std::int64_t height = frame->GetHeight();
    // Kept as a flag rather than an early return, because the access begun above must be ended on
    // every path from here.
    bool copied = bytes && rowBytes >= 1 && height >= 1;
    if (copied) {
        // A signal change while armed can deliver a frame larger than the buffers made at detection:
        // copy only what fits.
        std::int64_t rows = std::min<std::int64_t>(height, buffer.height());
        std::size_t length = std::min<std::size_t>(buffer.bytesPerRow(), std::size_t(rowBytes));
        const auto* source = static_cast<const std::uint8_t*>(bytes);
        // Copied row by row, since the frame and the buffer may have different row lengths.
        for (std::int64_t y = 0; y < rows; ++y)
            std::memcpy(buffer.row(std::uint32_t(y)), source + y * rowBytes, length);
    }
    pixels->EndAccess(kBufferAccessRead);
    return copied;
}

// Without a timecode the last value is marked invalid but kept; if its parts cannot be read, both
// value and mark stay as they were. The lock covers only the fields, not the driver calls.
void Channel::readTimecode(IDeckLinkVideoInputFrame* frame)
{
    DeckLinkRef<IDeckLinkTimecode> timecode;
    if (frame->GetTimecode(kTimecodeRP188Any, timecode.put()) != kDeckLinkOK || !timecode) {
        std::lock_guard lock(statusLock_);
        timecodeValid_ = false;
        return;
    }
    std::array<std::uint8_t, 4> parts{};
    if (timecode->GetComponents(&parts[0], &parts[1], &parts[2], &parts[3]) != kDeckLinkOK)
        return;
    std::lock_guard lock(statusLock_);
    timecodeValid_ = true;
    timecode_ = parts;
}

// Updates the meters whether or not a take is running, then passes the samples on if one is.
void Channel::handleAudio(IDeckLinkAudioInputPacket* packet)
{
    std::uint32_t channels = audioChannels_;
    if (channels == 0)
        return;
    void* bytes = nullptr;
    packet->GetBytes(&bytes);
    std::int64_t frames = packet->GetSampleFrameCount();
    if (!bytes || frames < 1)
        return;
    const auto* samples = static_cast<const std::int32_t*>(bytes);
    // Bounds the metering work per packet; the writer is still given the whole packet.
    std::size_t count = std::min<std::size_t>(std::size_t(frames) * channels, kMaxMeteredSamples);
    std::uint32_t metered = std::min<std::uint32_t>(channels, kMaxAudioLevels);
    std::array<std::int64_t, kMaxAudioLevels> levels{};
    std::int64_t peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Widened first because the lowest 32-bit sample, -2147483648, has no positive 32-bit
        // counterpart; the scale below maps its magnitude to exactly 1.0.
        std::int64_t magnitude = std::abs(std::int64_t(samples[i]));
        peak = std::max(peak, magnitude);
        // Samples are interleaved: with two channels, even positions are channel 0 and odd ones
        // channel 1.
        std::size_t channel = i % channels;
        if (channel < metered)
            levels[channel] = std::max(levels[channel], magnitude);
    }
    constexpr float kScale = 1.0f / 2147483648.0f;
    {
        std::lock_guard lock(meterLock_);
        // Peaks accumulate over packets until status reads them, so a short burst between two
        // reads still shows.
        audioPeak_ = std::max(audioPeak_, float(peak) * kScale);
        for (std::uint32_t c = 0; c < metered; ++c)
            audioLevels_[c] = std::max(audioLevels_[c], float(levels[c]) * kScale);
    }
    // Sound goes with the take's pictures: from its first written frame through its stop frame.
    std::int64_t stop = recordStopTime_;
    if (recordedFrames_ == 0 || (stop != kNoTake && lastFrameTime_ > stop))
        return;
    std::lock_guard lock(writerLock_);
    // recordedFrames_ keeps its count after a take is closed, so sound can still get this far with
    // no writer left.
    if (writer_)
        writer_->appendAudio(samples, std::uint32_t(frames), 0);
}

// Gathers one snapshot for display. Reading has a side effect: it resets the meters, so two
// callers polling the same channel would each see only part of the peaks.
ChannelStatus Channel::status()
{
    ChannelStatus out;
    out.health = health_;
    out.synchronized = inCaptureGroup_;
    out.width = width_;
    out.height = height_;
    out.frameRate = frameDuration_ != 0 && timeScale_ != 0 ? double(timeScale_) / double(frameDuration_) : 0;
    out.interlaced = interlaced_;
    out.framesReceived = framesReceived_;
    out.gangID = gangID_;
    out.audioLevels.resize(std::min<std::uint32_t>(audioChannels_, kMaxAudioLevels));
    {
        std::lock_guard lock(meterLock_);
        out.audioPeak = std::exchange(audioPeak_, 0.0f);
        for (std::size_t c = 0; c < out.audioLevels.size(); ++c)
            out.audioLevels[c] = audioLevels_[c];
        audioLevels_.fill(0);
    }
    {
        std::lock_guard lock(statusLock_);
        out.timecodeValid = timecodeValid_;
        out.timecode = timecode_;
        out.detail = detail_;
    }
    // Held to the end, so closeWriter can neither destroy the writer while it is read nor move its
    // drops into the stored counters halfway through.
    std::lock_guard lock(writerLock_);
    out.framesDropped = framesDropped_;
    out.framesDroppedByWriter = framesDroppedByWriter_;
    out.framesDroppedInGaps = framesDroppedInGaps_;
    out.framesDroppedAtStop = framesDroppedAtStop_;
    ChannelWriter* writer = openWriterLocked();
    out.recording = writer != nullptr;
    if (!writer) {
        // Between takes the last one's figures remain, and a failure to finish its file outranks
        // the input's own health until openWriter succeeds again.
        out.framesWritten = finishedTakeWritten_;
        if (finishedTakeFailure_) {
            out.health = ChannelHealth::WriterFailed;
            out.detail = *finishedTakeFailure_;
        }
        return out;
    }
    out.framesWritten = writer->framesWritten();
    // Added to the copy only: closeWriter adds the writer's drops to the stored counters when the
    // take ends.
    out.framesDropped += writer->framesDropped();
    out.framesDroppedByWriter += writer->framesDropped();
    if (writer->failed()) {
        out.health = ChannelHealth::WriterFailed;
        out.detail = writer->failureReason();
    } else if (writer->framesDropped() > 0 && out.health == ChannelHealth::Signal) {
        // Replaces only Signal, so a lost signal or a device error stays visible. Frames missing
        // from the input do not lead here, only the writer's own drops.
        out.health = ChannelHealth::Dropping;
    }
    return out;
}

} // namespace palomir
