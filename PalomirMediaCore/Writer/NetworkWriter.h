#pragma once

#include "Audio/PCMBuffer.h"
#include "Failure.h"
#include "Media/EncodedVideoSample.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Support/MonotonicClock.h"
#include "Support/SerialExecutor.h"
#include "Writer/TakeOrigin.h"
#include "Writer/WriterCodec.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVPacket;

namespace palomir {

class MovieFile;

// Writes one network channel's part of each take (NDI, HTTP or RTSP) into a QuickTime movie: BGRA
// pictures encoded in the take's codec, stepping down a ladder of codecs when one cannot be
// written, or an RTSP camera's compressed samples stored as they come (pass-through), with the
// channel's sound as AAC beside them. Every sample is stamped with its arrival on the host clock
// minus the take's origin, which all files of a take share, so they line up and begin together (the
// sound counted on by its samples from the arrival its first buffers say, see kSoundSettle):
// an encoded file begins at the origin with the newest picture offered before it (what the
// channel shows there), a stored stream at its first key frame; nothing else from before the
// origin is written. Appends only stamp,
// count and enqueue: the writer's own worker encodes, writes and finishes each file in order. Faults
// reach the channel through the failure report; nothing throws.
class NetworkWriter {
public:
    // The rate the encoders' rate control plans with; pictures come at the source's own pace.
    static constexpr int kNominalFramesPerSecond = 30;
    // A second of pictures at that rate waits for the worker at most; a further one is not queued.
    static constexpr int kMaxPendingPictures = kNominalFramesPerSecond;
    static constexpr int kMaxPendingAudio = 256;
    // Stamps are in 1/90,000 s, the clock of RTP video.
    static constexpr std::int64_t kTimeScale = 90'000;
    static constexpr std::int64_t kDefaultH264BitRate = 12'000'000;
    static constexpr std::int64_t kDefaultHEVCBitRate = 20'000'000;
    // An encoded file's first sound may still give it an audio track this long after its first
    // picture (a source whose sound is not announced, as NDI's comes between pictures); the
    // pictures of that span are kept, compressed, up to kMaxEarlyPackets.
    static constexpr std::int64_t kSoundWait = kTimeScale;
    static constexpr std::size_t kMaxEarlyPackets = 128;
    // The sound's first buffers are held this long (by their arrivals) before the track is placed.
    static constexpr std::int64_t kSoundSettle = kTimeScale / 2;
    static constexpr const char* kFallbackSentence =
        "This input could not record in the chosen codec and is recording in a safer one instead.";
    static constexpr const char* kRecordingFailed = "The recording failed.";
    static constexpr const char* kStreamRefused = "This file cannot take that stream.";
    static constexpr const char* kNoPictureSentence =
        "No picture came from this input while it recorded, so its empty file was removed.";

    using ReportFailure = std::function<void(const std::string& sentence)>;
    // Whether this machine may encode a codec at all; tests refuse some to walk the ladder.
    using EncoderAvailability = std::function<bool(PalomirCodec codec)>;

    struct Options {
        MonotonicClock clock;                   // none: the steady clock
        EncoderAvailability encoderAvailable;   // none: every codec
        std::uint32_t encoderThreads = 0;       // 0: one per core
    };

    // How a codec of the ladder is encoded at a picture size.
    struct VideoSettings {
        WriterCodec codec;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::int64_t averageBitRate = 0; // 0 for ProRes, whose profile fixes its rate
    };

    NetworkWriter();
    explicit NetworkWriter(Options options);
    // Stops, then waits for the files still being finished (bounded by kFinishWait).
    ~NetworkWriter();
    NetworkWriter(const NetworkWriter&) = delete;
    NetworkWriter& operator=(const NetworkWriter&) = delete;

    static constexpr std::chrono::milliseconds kFinishWait{15'000};

    static std::vector<PalomirCodec> codecLadder(PalomirCodec asked);
    static VideoSettings videoSettings(PalomirCodec codec, std::uint32_t width, std::uint32_t height,
                                       std::int64_t bitRate);

    // Called on the writer's worker (or the caller's thread for nothing) with no lock held.
    void setReportFailure(ReportFailure report);

    // Reserves "<directory>/<name>.mov" (or "-2", "-3", … when taken) and opens the take. Nothing
    // when a take is open already (it stays as it is) or the take started; else the sentence.
    Failure start(const std::string& directory, const std::string& name, TakeOrigin origin, PalomirCodec codec,
                  std::int64_t bitRate, bool passthrough);
    // The channel's sound is known before its first buffer (an RTSP session's audio description):
    // the file gets its audio track even when the first picture comes before the first buffer.
    void announceAudio(double sampleRate, int channels);

    // The stored stream's samples come from a new connection from now on (a camera that came
    // back): the file goes on with its first key frame, keeping its time across the gap, and its
    // sound with the new connection's first, silence between.
    void newStream();

    void append(const PixelBufferRef& pixels);
    void append(const EncodedVideoSample& compressed);
    void append(const ConstPCMBufferRef& audio);

    // Ends the take: the file is finished on the worker and a failure to finish it is reported.
    // `finished`, when given, runs on the worker once the file is finished (at once without a take):
    // from then on the take's count is final.
    void stop(std::function<void()> finished = {});
    // The same in bounded time (the application quitting): a picture still queued once `drainBy`
    // has passed is dropped and counted, sound still queued then is dropped, and the file is
    // finished with what it holds.
    void stop(std::function<void()> finished, std::chrono::steady_clock::time_point drainBy);
    // True once every file stopped so far is finished, within `limit`.
    bool waitUntilFinished(std::chrono::milliseconds limit);

    // Video samples written to the file of the current (or last) take.
    std::uint64_t count() const;
    // The current (or last) take's file failed: nothing more reaches it.
    bool failed() const;
    // Of that take: pictures still queued when its stop's time to drain had passed.
    std::uint64_t droppedAtStop() const;
    // The reserved file of the current (or last) take; empty before the first start.
    std::string filePath() const;

private:
    struct Take;

    // Ticks from the take's origin to `now`; -1 before the origin or while it waits.
    static std::int64_t stampAt(const Take& take, TakeOrigin::TimePoint now);
    std::shared_ptr<Take> openTake() const;
    void post(const std::shared_ptr<Take>& take, std::function<void(Take&)> job);
    // A picture or sample (`picture`) or a sound buffer, within the queue's bound for its kind.
    void enqueue(const std::shared_ptr<Take>& take, bool picture, std::function<void(Take&)> job);

    // On the worker.
    void writePicture(Take& take, const PixelBufferRef& pixels, std::int64_t stamp);
    bool openEncodedVideo(Take& take, const PixelBuffer& picture);
    void writeSample(Take& take, const EncodedVideoSample& sample, std::int64_t stamp);
    bool openPassthrough(Take& take, const std::shared_ptr<const VideoFormat>& format);
    void writeAudio(Take& take, const ConstPCMBufferRef& buffer, std::int64_t stamp);
    void holdSound(Take& take, const ConstPCMBufferRef& buffer, std::int64_t arrival);
    void placeHeldSound(Take& take);
    // Encodes `audio` from its sample `from` on; false once the take failed.
    bool encodeSound(Take& take, const PCMBuffer& audio, std::int64_t from);
    // Makes the movie with the video stream `addVideo` adds and the sound's, then its header.
    bool writeHeader(Take& take, const std::function<int(MovieFile&)>& addVideo);
    // Makes the encoded file again with an audio track and writes its early pictures into it.
    bool beginAgainWithSound(Take& take);
    // The file keeps the tracks it has.
    static void closeSoundWait(Take& take);
    // Holds `packet` and writes the one held before it, now that its duration is known.
    static int writeVideoPacket(Take& take, AVPacket* packet);
    static int writeHeldPicture(Take& take);
    static int writeAudioPacket(Take& take, AVPacket* packet);
    void finish(Take& take);
    void finishMovie(Take& take);
    void fail(Take& take, const std::string& sentence);
    void report(const std::string& sentence);

    Options options_;
    mutable std::mutex mutex_;
    std::shared_ptr<Take> take_;     // the open take
    std::shared_ptr<Take> lastTake_; // the open or last take, for its count and path
    ReportFailure reportFailure_;
    double announcedRate_ = 0;
    int announcedChannels_ = 0;
    SerialExecutor worker_; // last: its thread ends before the members its jobs use
};

} // namespace palomir
