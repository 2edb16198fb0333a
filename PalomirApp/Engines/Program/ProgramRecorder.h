#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

class AudioResampler;
class ChannelWriter;

// Writes what went to air, the programme pictures with the programme sound, to one QuickTime movie
// per take through the media core's channel writer: its worker encodes, so a picture the full
// queue cannot take leaves a gap and the file keeps real time. Sound is resampled to 48 kHz stereo
// and written as AAC at 192 kbit/s. Main thread only, apart from appendAudio.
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

    static constexpr const char* kCannotEncodeSentence = "This computer cannot encode that format.";
    static constexpr const char* kNotFinishedPrefix = "The programme recording could not be finished: ";

    explicit ProgramRecorder(QObject* parent = nullptr);
    ~ProgramRecorder() override; // shuts down
    ProgramRecorder(const ProgramRecorder&) = delete;
    ProgramRecorder& operator=(const ProgramRecorder&) = delete;

    bool isRecording() const { return isRecording_; }
    // The last failure, as a sentence for the operator; cleared when a take starts.
    const std::optional<std::string>& error() const { return error_; }
    // Pictures taken by the writer in the current or last take.
    std::uint64_t framesWritten() const { return framesWritten_; }
    // The file name (without folder) of the current or last take.
    const std::optional<std::string>& currentFile() const { return currentFile_; }
    // Pictures of the current take waiting for the encoder (0 when idle).
    int queuedPictures() const;

    // Starts a take in `directory`: "<name>.mov", or the first free "<name>-<n>.mov" from n = 2.
    // A bit rate of 0 takes the codec's default. Failure is reported through error().
    void start(const std::filesystem::path& directory, const std::string& name, PalomirCodec codec,
               std::int64_t bitRate, Size size, double frameRate, bool recordAudio);
    // One programme picture, BGRA of the take's size, after `periods` frame periods passed since
    // the one before (the frame loop's count: more than 1 when it ran late).
    void append(const PixelBufferRef& picture, std::int64_t periods);
    // Any thread: copies the buffer and hands it to the main thread, one queued call per buffer.
    void appendAudio(const ConstPCMBufferRef& buffer, const AudioTime& time);
    // Ends the take; the file is finished in the background.
    void stop();
    // Ends the take and returns once every file this recorder wrote is finished.
    void shutDown();
    // The same without blocking the caller: the files are finished on the blocking pool and `done`
    // follows on the main thread while the recorder lives.
    void shutDown(std::function<void()> done);

signals:
    void changed();

private:
    void acceptAudio(const ConstPCMBufferRef& buffer, const AudioTime& time);
    void placeAudio(const PCMBuffer& buffer, const AudioTime& time);
    void writeSound(const PCMBuffer& buffer);
    void writeSilence(std::int64_t frames);
    // Marks the take ended and gives its writer up for finishing.
    std::shared_ptr<ChannelWriter> endTake();
    // Closes the writer; the reason when the file could not be finished (any thread).
    static std::optional<std::string> finish(ChannelWriter& writer);
    void reportFinish(const std::string& reason);

    bool isRecording_ = false;
    std::optional<std::string> error_;
    std::uint64_t framesWritten_ = 0;
    std::optional<std::string> currentFile_;

    std::shared_ptr<ChannelWriter> writer_;
    bool withAudio_ = false;
    bool started_ = false;
    std::uint64_t startedAt_ = 0; // host time (CLOCK_MONOTONIC ns) the first picture was handed
    std::int64_t frameIndex_ = 0;
    std::optional<std::int64_t> audioOrigin_;
    double frameRate_ = 25.0;

    // The sound of the take: where it stands, and the converter for the source's shape.
    std::int64_t audioOriginPosition_ = 0; // where the origin lies on the take's 48 kHz count
    std::int64_t soundWritten_ = 0;        // 48 kHz frames handed to the writer
    std::int64_t nextSampleTime_ = 0;      // where the source's next buffer would begin
    double audioRate_ = 0;                 // the rate the origin counts at
    std::unique_ptr<AudioResampler> resampler_;

    std::vector<std::future<void>> finishing_; // takes stop() left finishing in the background
};

} // namespace palomir
