#pragma once

#include "DeckLink/ChannelConfig.h"
#include "DeckLink/ChannelStatus.h"
#include "DeckLink/DeckLinkAPI.h"
#include "DeckLink/DeckLinkRef.h"
#include "Failure.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace palomir {

class ChannelWriter;
class PixelBufferPool;

// One capture input: opens its device, detects the incoming format, arms the input (into a capture
// group when asked), and from then on copies every frame into a pooled buffer of its own (the
// newest is the preview), meters the audio, reads timecode, applies the start gate and hands frames
// and audio to its writer. Frames and audio arrive on the driver's thread and take only this
// channel's short locks and atomics. The capture group owns the channel: Release never deletes.
class Channel final : public IDeckLinkInputCallback {
public:
    static constexpr std::int64_t kNoTake = std::numeric_limits<std::int64_t>::max();
    // A take's start chosen before any input had a frame: it begins at each input's first frame,
    // and there is no instant on the cards' clock before it to count missed frames from.
    static constexpr std::int64_t kFromTheFirstFrame = 0;
    static constexpr std::uint32_t kMinimumPoolBuffers = 8;
    static constexpr std::uint32_t kAudioSampleRate = 48000;
    static constexpr std::size_t kMaxMeteredSamples = 4096;
    static constexpr std::size_t kMaxAudioLevels = 16;
    static constexpr std::int64_t kReferenceTimeScale = 1'000'000; // microseconds
    // The niceness asked for a take's encoders and the capture callbacks: favoured over ordinary
    // desktop work, which would otherwise starve them into dropping frames, and the capture more
    // than the encoders, so a busy machine delays encoding (whose queue absorbs it) before it
    // delays capture (which would lose frames).
    static constexpr int kEncoderNiceness = -5;
    static constexpr int kCaptureNiceness = kEncoderNiceness - 2;

    explicit Channel(ChannelConfig config);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    [[nodiscard]] Failure open();
    [[nodiscard]] Failure detectFormat(std::uint32_t timeoutMs);
    [[nodiscard]] Failure arm(std::int64_t groupID, bool useGroup);
    [[nodiscard]] Failure createPixelBufferPool();
    [[nodiscard]] Failure startStreams();
    // A capture-group member whose streams the hardware started with the first member's start.
    void markStreamsStarted() { streamsStarted_ = true; }
    // `encoderThreads` is the take's share of the machine's cores for its encoder (0 = all).
    [[nodiscard]] Failure openWriter(std::uint32_t encoderThreads = 0);
    // Finalises the take; the writer's failure, if it had one, is answered and stays in the status
    // (health writer failed) with the take's written count until the next take opens. A second
    // caller meanwhile waits until the take is finished. Pictures still queued once `drainBy` has
    // passed are dropped and counted as dropped at the stop.
    Failure closeWriter(std::chrono::steady_clock::time_point drainBy = std::chrono::steady_clock::time_point::max());
    // The driver reported the device gone: no signal from here on, and no stop waits for its frames.
    void markDeviceGone();
    bool deviceGone() const { return deviceGone_; }
    void teardown();
    // Reading takes the audio peaks: each reading shows the peaks since the one before.
    ChannelStatus status();

    // The gang-start gate: frames stamped at or after `startTime` (reference clock, microseconds)
    // are written. Set by the group once the take's writer is open; the take's counts start here.
    void setRecordStart(std::int64_t startTime, std::uint32_t gangID);
    // The stop gate: frames stamped after `stopTime` are not written. Set by the group on every
    // member before any writer closes, so the takes of one stop end on the same frame.
    void setRecordStop(std::int64_t stopTime);
    // The stamp of the newest frame handed to the writer.
    std::int64_t lastWrittenTime() const { return lastWrittenTime_; }
    // Waits until a frame at or after the stop instant has been handled, so every frame of the take
    // has reached the writer; false when `deadline` came first. The take's frames up to the stop
    // instant that never reached it by the time its writer closes are missing from its file: dropped.
    bool waitForStop(std::chrono::steady_clock::time_point deadline);
    // Codec and bit rate of the next take; ignored while a writer is open.
    void setRecordingFormat(PalomirCodec codec, std::uint32_t videoBitRate);
    // The file of the next take, without extension; refused (false) while a writer is open.
    bool setOutputPath(std::string pathWithoutExtension);
    PixelBufferRef latestFrame();
    std::string filePath();
    bool hasWriter();

    std::int64_t lastFrameTime() const { return lastFrameTime_; }
    std::int64_t firstFrameTime() const { return firstFrameTime_; }
    std::int64_t recordedFrames() const { return recordedFrames_; }
    std::uint32_t gangID() const { return gangID_; }
    std::int64_t topologicalID() const { return topologicalID_; }
    std::int64_t subDeviceIndex() const { return subDeviceIndex_; }
    bool supportsCaptureGroupSync() const { return supportsCaptureGroupSync_; }
    bool inCaptureGroup() const { return inCaptureGroup_; }
    std::int64_t frameDuration() const { return frameDuration_; }
    std::int64_t timeScale() const { return timeScale_; }
    const std::string& displayName() const { return displayName_; }
    IDeckLink* device() const { return device_.get(); }

    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override;
    std::uint32_t AddRef() override { return ++refCount_; }
    std::uint32_t Release() override { return --refCount_; }
    DeckLinkResult VideoInputFormatChanged(std::uint32_t events, IDeckLinkDisplayMode* mode,
                                           std::uint32_t signalFlags) override;
    DeckLinkResult VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket* audio) override;

private:
    std::string quotedName() const;
    void handleVideo(IDeckLinkVideoInputFrame* frame);
    void handleAudio(IDeckLinkAudioInputPacket* packet);
    void readTimecode(IDeckLinkVideoInputFrame* frame);
    bool copyPicture(IDeckLinkVideoInputFrame* frame, PixelBuffer& buffer);
    void setDetail(const std::string& text);
    // Sets the health to in use (another application holds the input) or device error; answers the
    // matching sentence.
    std::string refuseInput(DeckLinkResult result, const char* held, const char* refused);
    // Copies and previews one frame with a signal; none when it could not be copied.
    PixelBufferRef takePicture(IDeckLinkVideoInputFrame* frame);
    // Whether a frame lies inside the take's gates; `stamped` says whether `time` was read.
    bool inTake(bool stamped, std::int64_t time) const;
    // Hands a frame of the take to its writer at its slot on the take's frame grid, or counts it
    // dropped when it has no picture (no signal, no buffer); gaps in the stamps since the take's
    // previous frame, or since its start instant for its first, count as dropped too. A frame
    // missing after the take's first leaves its slot empty in the file, and the sound the driver
    // never delivered with it is written as silence, so the take stays in real time and in step
    // with the other inputs it started with.
    void addToTake(const PixelBufferRef& picture, bool stamped, std::int64_t time);
    // The frame slots from the start instant up to the take's first frame, which it never received.
    void countFramesMissedAtStart(std::int64_t startTime, std::int64_t first);
    // The frame slots after `last` up to the stop instant, which the take never received.
    void countFramesLostToStop(std::int64_t stopTime, std::int64_t last);
    // How many of this input's frame slots fit in `span` microseconds of stamps.
    std::uint64_t slotsWithin(std::int64_t span) const;
    // Frames of the take the driver never delivered between two of its stamped frames (a callback
    // thread starved of time) count as dropped; returns how many.
    std::int64_t countFramesSkipped(std::int64_t previous, std::int64_t time);
    // Moves the take's next slot on past `frames` empty ones, owing their sound as silence.
    void leaveSlotsEmpty(std::int64_t frames);
    double frameMicroseconds() const;
    // Under the writer lock: the take being written or finished, or none.
    ChannelWriter* openWriterLocked() const;

    ChannelConfig config_;
    DeckLinkRef<IDeckLink> device_;
    std::int64_t topologicalID_ = 0;
    std::int64_t subDeviceIndex_ = 0;
    DeckLinkRef<IDeckLinkInput> input_;
    std::string displayName_;
    std::uint32_t displayMode_ = kModeHD1080p2997;
    std::uint32_t pixelFormat_ = kFormat8BitYUV;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::int64_t frameDuration_ = 0;
    std::int64_t timeScale_ = 0;
    bool interlaced_ = false;
    std::uint32_t audioChannels_ = 0;
    bool supportsCaptureGroupSync_ = false;
    bool inCaptureGroup_ = false;
    bool streamsStarted_ = false;
    std::shared_ptr<PixelBufferPool> bufferPool_;

    std::mutex previewLock_;
    PixelBufferRef latestFrame_;

    std::mutex closeLock_; // held while a take is finished, so every closer sees it finished
    std::mutex writerLock_;
    std::unique_ptr<ChannelWriter> writer_;
    // The take being finished, out of the capture callbacks' reach: still open to the status, the
    // file path and the group's count of recording channels until its file is complete.
    ChannelWriter* closing_ = nullptr;
    // The take closed last, until the next one opens: its written count and its failure.
    std::uint64_t finishedTakeWritten_ = 0;
    Failure finishedTakeFailure_;

    std::mutex stopLock_; // with stopReached_: a stop waiting for the frames of its take
    std::condition_variable stopReached_;

    std::mutex statusLock_;
    std::string detail_;
    bool timecodeValid_ = false;
    std::array<std::uint8_t, 4> timecode_{};

    std::atomic<ChannelHealth> health_{ChannelHealth::Undetermined};
    std::atomic<bool> deviceGone_{false};
    std::atomic<std::uint64_t> framesReceived_{0};
    // The frames of the latest take missing from its file, from its start gate on: what is lost
    // while no take runs, or before its first frame, is no take's loss.
    std::atomic<std::uint64_t> framesDropped_{0};
    // Parts of framesDropped_, each also counted there.
    std::atomic<std::uint64_t> framesDroppedByWriter_{0}; // once the take's writer has closed
    std::atomic<std::uint64_t> framesDroppedInGaps_{0};
    std::atomic<std::uint64_t> framesDroppedAtStop_{0};
    // Under the writer lock: the stamp of the take's newest frame accounted for (written or
    // dropped), 0 before its first. The gates change under the writer lock too, so a frame is
    // either accounted for here or left to the stop's count, never both.
    std::int64_t takeReached_ = 0;
    std::atomic<std::int64_t> recordStartTime_{kNoTake};
    std::atomic<std::int64_t> recordStopTime_{kNoTake};
    std::atomic<std::int64_t> lastFrameTime_{0}; // stored once the frame is handled
    std::atomic<std::int64_t> lastWrittenTime_{0};
    std::atomic<std::int64_t> recordedFrames_{0};
    // The slot on the take's frame grid of the next frame written (under writerLock_).
    std::int64_t nextSlot_ = 0;
    std::atomic<std::int64_t> firstFrameTime_{0};
    std::atomic<std::uint32_t> gangID_{0};
    // Peak and levels of one packet are raised together and read (and cleared) together, so a
    // status never shows a packet's peak without its levels.
    std::mutex meterLock_;
    float audioPeak_ = 0;
    std::array<float, kMaxAudioLevels> audioLevels_{};
    std::atomic<std::uint32_t> refCount_{1};
};

} // namespace palomir
