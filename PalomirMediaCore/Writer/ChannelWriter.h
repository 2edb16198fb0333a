#pragma once

#include "Failure.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Writer/TakeFile.h"
#include "Writer/WriterFormat.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace palomir {

// Writes one take of one capture channel into its own QuickTime movie: video in the chosen codec
// and, when the channel carries audio, 48 kHz audio beside it (PCM with ProRes, AAC with H.264 and
// HEVC). Appends only check counters and enqueue; all encoding and writing runs in order on the
// writer's own worker thread, so the capture callback never waits for the disk. The writer never
// overwrites a file, and the first failure it meets is kept as its reason.
class ChannelWriter {
public:
    // Pictures wait for the worker at most this long at the take's rate (the one being encoded
    // included): beyond it the oldest waiting one is dropped, so a writer that falls behind holds a
    // second of pictures, not more.
    static constexpr std::chrono::milliseconds kQueuedTime {1000};
    // However slow the rate, so a slow encoder start never costs pictures.
    static constexpr int kMinPendingVideo = 8;
    static constexpr int kMaxPendingAudio = 256;
    // How long close waits for the frames still queued to be written (a full queue of the heaviest
    // codec takes a few seconds on a busy machine), and then for the file to be finalised.
    static constexpr std::chrono::milliseconds kDrainTimeout{60'000};
    static constexpr std::chrono::milliseconds kFinaliseTimeout{15'000};

    static constexpr const char* kEncoderRefusedSentence =
        "This computer cannot encode the selected codec at the incoming signal format.";

    ChannelWriter();
    // One time limit for both waits of close.
    explicit ChannelWriter(std::chrono::milliseconds timeLimit);
    ~ChannelWriter(); // closes
    ChannelWriter(const ChannelWriter&) = delete;
    ChannelWriter& operator=(const ChannelWriter&) = delete;

    // Reserves the file (up to "-<lastTakeNumber>") and starts writing; on a failure the writer stays
    // idle and no file remains. A bit rate of 0 chooses one from the picture size and rate.
    [[nodiscard]] Failure open(const std::string& pathWithoutExtension, const std::string& channelName,
                               PalomirCodec codec, std::uint32_t videoBitRate, const WriterFormat& format,
                               int lastTakeNumber = TakeFile::kLastNumber);

    // The most pictures of `format` waiting at once: kQueuedTime at its rate, at least kMinPendingVideo.
    static int maxPendingVideo(const WriterFormat& format);

    // A picture of the format's size and pixel format with its frame number (0 for the take's first frame).
    // True when enqueued. With maxPendingVideo pictures waiting, the oldest waiting one but the take's
    // first is dropped and counted, leaving a gap at its frame number.
    bool appendVideo(const PixelBufferRef& picture, std::int64_t frameNumber);

    // Interleaved signed 32-bit samples, `frames` per channel; `time` is ignored (audio is stamped by
    // its sample count). Beyond kMaxPendingAudio waiting packets a packet is dropped (false), and the
    // same span is written as silence so later audio stays in step with the pictures.
    bool appendAudio(const std::int32_t* samples, std::uint32_t frames, std::int64_t time);

    // Owes `frames` sample frames of silence, written before the next sound: the sound of frames
    // the signal skipped, so the sound after their gap stays in step with the pictures.
    void oweSilence(std::int64_t frames);

    // Finalises the file; a second call does nothing.
    void close();
    // The same in bounded time for a writer that cannot keep up (a quit on a busy machine): a
    // picture still queued once `drainBy` has passed is dropped, counted as dropped at the stop,
    // and the file is finished with what it holds; the sound is still written.
    void close(std::chrono::steady_clock::time_point drainBy);

    std::uint64_t framesWritten() const;
    // Pictures of the take the file does not hold; sound never counts here.
    std::uint64_t framesDropped() const;
    // Of those: still queued when a close's time to drain had passed.
    std::uint64_t framesDroppedAtStop() const;
    // Pictures enqueued and not yet encoded; never more than maxPendingVideo.
    int pendingVideo() const;
    bool failed() const;
    std::string failureReason() const;
    // The failure was a disk (or the user's share of it) with no room left for the take.
    bool failedForLackOfSpace() const;
    std::string filePath() const;

    // FFmpeg's encoders narrate every take on standard error; every writer keeps that for tracing.
    static void quietLibraries();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_; // shared with the worker, which may outlive a close that timed out
};

} // namespace palomir
