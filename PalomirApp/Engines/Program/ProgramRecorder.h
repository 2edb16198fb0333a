#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"
#include "Audio/SoundPlacement.h"
#include "Failure.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Scheduling/DropEpisode.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palomir {

class AudioResampler;
class ChannelWriter;

// Writes what went to air, the programme pictures with the programme sound, to one QuickTime movie
// per take through the media core's channel writer: its worker encodes, so a picture the full
// queue cannot take leaves a gap and the file keeps real time. Sound is resampled to 48 kHz stereo
// and written as AAC at 192 kbit/s, each buffer at the time it was heard on the take's clock, which
// starts with the first picture: the programme hands on no sound while it is silent, so sound may
// begin part way through a take and pause, and silence stands in for it. Sound that runs past the
// last picture is held until the next picture covers it, so a take ends with both tracks at the
// same time. The file is opened off the main thread: what comes before it is open is held and
// written first. Main thread only, apart from appendAudio.
class ProgramRecorder : public QObject {
    Q_OBJECT

public:
    struct Size {
        double width = 1920;
        double height = 1080;
    };

    static constexpr std::uint32_t kDefaultH264BitRate = 12'000'000;
    static constexpr std::uint32_t kDefaultHEVCBitRate = 20'000'000;
    static constexpr std::uint32_t kAudioSampleRate = 48'000;
    static constexpr std::uint32_t kAudioChannels = 2;
    // Silence stands in for sound that has not come this far (in 48 kHz frames, one second) behind
    // the pictures, so a long silent stretch is written as it passes, not in one burst that would
    // hold up the encoder when sound returns. Sound on its way (a device's buffer, a main thread held
    // up) comes after its picture, and silence written in its place would push it late.
    static constexpr std::int64_t kSilenceHoldback = kAudioSampleRate;
    // Sound is held past the pictures at most this far (one second); beyond it the pictures have
    // stopped coming and the sound goes on to the file without them.
    static constexpr std::int64_t kSoundLead = kAudioSampleRate;

    static constexpr const char* kCannotEncodeSentence = "This computer cannot encode that format.";
    static constexpr const char* kNotFinishedPrefix = "The programme recording could not be finished: ";
    static constexpr const char* kDiskFullSentence = "The disk is full.";

    explicit ProgramRecorder(QObject* parent = nullptr);
    ~ProgramRecorder() override; // shuts down
    ProgramRecorder(const ProgramRecorder&) = delete;
    ProgramRecorder& operator=(const ProgramRecorder&) = delete;

    bool isRecording() const { return isRecording_; }
    // The current take's file is being opened; what the take hands on meanwhile is held.
    bool isOpening() const { return opening_.has_value(); }
    // The last failure, as a sentence for the operator; cleared when a take starts.
    const std::optional<std::string>& error() const { return error_; }
    // The last failure was a disk with no room left: it stopped the take, or kept one from starting.
    bool failedForLackOfSpace() const { return noSpace_; }
    // The last failure ended a take that was recording, rather than keeping one from starting.
    bool stoppedByFailure() const { return stoppedByFailure_; }
    // Pictures of the current or last take that its file holds or will (held for the writer while
    // the file opens, or waiting for the encoder).
    std::uint64_t framesWritten() const { return framesWritten_; }
    // Frames of the take's time its file will not hold, each a gap at its time: pictures offered
    // that made way for newer ones (the encoder fell a second behind), and frames a late frame loop
    // never drew (a busy main thread or renderer hands one picture for the periods gone by).
    std::uint64_t framesDropped() const { return framesDropped_; }
    // The file name (without folder) of the current or last take, once its file is open.
    const std::optional<std::string>& currentFile() const { return currentFile_; }
    // Pictures of the current take waiting for the encoder (0 when idle).
    int queuedPictures() const;

    // Starts a take in `directory`: "<name>.mov", or the first free "<name>-<n>.mov" from n = 2.
    // A bit rate of 0 takes the codec's default. Returns at once: the take records from now, and
    // its file is opened on the blocking pool; a file that cannot be opened ends the take, with the
    // failure in error().
    void start(const std::filesystem::path& directory, const std::string& name, PalomirCodec codec,
               std::int64_t bitRate, Size size, double frameRate, bool recordAudio);
    // One programme picture, BGRA of the take's size, after `periods` frame periods passed since
    // the one before (the frame loop's count: more than 1 when it ran late), handed on at host time
    // `handedAt` (CLOCK_MONOTONIC ns).
    void append(const PixelBufferRef& picture, std::int64_t periods, std::uint64_t handedAt = AudioTime::hostNow());
    // A take that is not started, for `sentence`, as if its start had failed; ignored while recording.
    void refuse(const std::string& sentence, bool lackOfSpace);
    // Any thread: copies the buffer and hands it to the main thread, one queued call per buffer.
    void appendAudio(const ConstPCMBufferRef& buffer, const AudioTime& time);
    // Ends the take; the file is finished in the background.
    void stop();
    // Ends the take and returns once every file this recorder wrote is finished.
    void shutDown();
    // The same without blocking the caller: the files are finished on the blocking pool and `done`
    // follows on the main thread while the recorder lives.
    void shutDown(std::function<void()> done);
    // The same in bounded time (the application quitting): pictures still queued once `drainBy`
    // has passed are dropped and said in the log, and the file is finished with what it holds.
    void shutDown(std::function<void()> done, std::chrono::steady_clock::time_point drainBy);

signals:
    void changed();

private:
    // What a take handed on while its file was opening, in order, for the writer once it is open.
    struct HeldWrites {
        std::vector<std::pair<PixelBufferRef, std::int64_t>> pictures;
        std::vector<std::int32_t> sound;
        // Sound beyond what the writer's queue would take: silence in its place, so what follows
        // stays in step.
        std::int64_t silenceOwed = 0;
    };
    // A take whose writer is being opened, with what it hands on meanwhile.
    struct Opening {
        std::shared_future<Failure> opened;
        HeldWrites held;
    };
    // Main thread: the file of take `take` opened, or could not be (`lackOfSpace`: for want of room).
    void opened(std::uint64_t take, const Failure& failure, bool lackOfSpace, const std::string& path);
    // Hands a picture or interleaved stereo sound to the writer, or holds it while the file opens.
    bool writePicture(const PixelBufferRef& picture, std::int64_t index);
    void writeSoundFrames(const std::int32_t* samples, std::int64_t frames);
    static void handOver(ChannelWriter& writer, HeldWrites& held);
    // Interleaved stereo frames to the writer in spans it takes.
    static void sendSound(ChannelWriter& writer, const std::int32_t* samples, std::int64_t frames);
    void acceptAudio(const ConstPCMBufferRef& buffer, const AudioTime& time);
    void placeAudio(const PCMBuffer& buffer, const AudioTime& time);
    void writeSound(const PCMBuffer& buffer);
    // Silence up to `place` on the take's 48 kHz count, unless the sound placed reaches it.
    void writeSilenceUntil(std::int64_t place);
    // Puts interleaved 48 kHz stereo frames at the end of the take's sound; silence without samples.
    void placeSound(const std::int32_t* samples, std::int64_t frames);
    // Hands the held sound to the writer as far as the pictures reach.
    void handOnSound();
    // Where the pictures so far end on the take's 48 kHz count.
    std::int64_t picturesEnd() const;
    // A take given up for finishing: its writer and, when its file was still opening, that.
    struct Ended {
        std::shared_ptr<ChannelWriter> writer;
        std::optional<Opening> opening;
    };
    // Marks the take ended and gives its writer up for finishing.
    Ended endTake();
    // Once its file is open, writes what the take held meanwhile, then closes the writer; the
    // reason when the file could not be finished (any thread).
    static std::optional<std::string> finish(
        Ended& ended, std::chrono::steady_clock::time_point drainBy = std::chrono::steady_clock::time_point::max());
    void reportFinish(const std::string& reason);
    // Reads the take's dropped pictures so far, and so what the file holds of those offered; the
    // frames never drawn count as dropped too.
    void countDrops();

    bool isRecording_ = false;
    std::optional<std::string> error_;
    bool noSpace_ = false;
    bool stoppedByFailure_ = false;
    std::uint64_t framesWritten_ = 0;
    std::uint64_t framesOffered_ = 0;
    std::uint64_t framesDropped_ = 0;
    // Held pictures dropped while the file opened, beside the writer's own.
    std::uint64_t heldDropped_ = 0;
    // Frames of the take no picture was handed for.
    std::uint64_t framesNeverDrawn_ = 0;
    int heldPictureLimit_ = 0;
    DropEpisode dropEpisode_ {"programme"};
    std::optional<std::string> currentFile_;

    std::shared_ptr<ChannelWriter> writer_;
    // While the take's file opens.
    std::optional<Opening> opening_;
    // Counts takes, so a file opened for a take already ended is not taken for a later one.
    std::uint64_t take_ = 0;
    bool withAudio_ = false;
    bool started_ = false;
    // When the take began (host time, as `handedAt`).
    std::uint64_t startedAt_ = 0;
    std::int64_t frameIndex_ = 0;
    double frameRate_ = 25.0;

    // The sound of the take: where its buffers go on the take's 48 kHz count, whose zero is the
    // host time the first picture was handed on at; how far it is placed; what is placed but held
    // (interleaved) until the pictures reach it; and the converter for the source's shape.
    SoundPlacement placement_ {0, int(kAudioSampleRate)};
    std::int64_t soundPlaced_ = 0;
    std::vector<std::int32_t> heldSound_;
    std::unique_ptr<AudioResampler> resampler_;

    std::vector<std::future<void>> finishing_; // takes stop() left finishing in the background
};

} // namespace palomir
