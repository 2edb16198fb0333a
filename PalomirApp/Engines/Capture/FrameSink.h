#pragma once

#include "Engines/Capture/CaptureBackend.h"
#include "Engines/Capture/CaptureSampleDelegate.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Support/SerialExecutor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

class CameraMovieRecorder;
class ProgramSourceAudio;

// What one capture device delivers to: the newest picture and a count of pictures, the peak of each
// audio channel since the hub last took them, and the device's sound handed to the programme audio
// while its capture channel is a programme source. Pictures and sound arrive on two threads of the
// sink's own, so a slow device holds up no other; the hub reads and writes the shared state from
// the main thread, each access a short hold of `lock_`.
class FrameSink final : public CaptureSampleDelegate {
public:
    static constexpr std::string_view kVideoQueueLabel = "com.corbenhale.palomir.camera";
    static constexpr std::string_view kAudioQueueLabel = "com.corbenhale.palomir.camera.audio";
    static constexpr std::string_view kVideoThreadName = "camera";
    static constexpr std::string_view kAudioThreadName = "camera audio";

    // Called by the hub's movie writer when a file is finished (`error` set when it failed), on
    // the writer's thread. Set before recording starts.
    using RecordingFinished = std::function<void(const std::string& path, const std::optional<std::string>& error)>;

    // `programme` (none: ProgramSourceAudio::shared()) must outlive the sink.
    explicit FrameSink(ProgramSourceAudio* programme = nullptr);
    // Runs what is still queued on both threads, then joins them.
    ~FrameSink() override;
    FrameSink(const FrameSink&) = delete;
    FrameSink& operator=(const FrameSink&) = delete;

    CaptureBackend::Outputs outputs();

    // The picture path: a sample without a picture changes nothing.
    void captureVideo(PixelBufferRef image) override;
    // The sound path: the programme hand-off, then the meter.
    void captureAudio(const CaptureAudioSample& sample) override;

    // The recording-delegate hook: passes the outcome of a finished movie file to `onRecordingFinished`.
    void recordingFinished(const std::string& path, const std::optional<std::string>& error) const;
    RecordingFinished onRecordingFinished;

    // The hub's reads and writes, each under the lock.
    PixelBufferRef frame() const;
    std::uint64_t framesDelivered() const;
    // The peaks since the last call; as many zeros are left in their place.
    std::vector<float> takeAudioLevels();
    int programmeChannel() const;
    // The movie file that also takes every picture and sound while the device records; none ends that.
    void setRecorder(std::shared_ptr<CameraMovieRecorder> recorder);
    // −1 for none.
    void setProgrammeChannel(int channel);

    // PCM buffers made for the programme so far (traces and tests).
    std::uint64_t pcmBuffersMade() const { return pcmBuffersMade_.load(); }

private:
    void handToProgramme(const CaptureAudioSample& sample, int channel);
    void meter(const CaptureAudioSample& sample);

    ProgramSourceAudio& programme_;
    SerialExecutor queue_;
    SerialExecutor audioQueue_;
    mutable std::mutex lock_;
    PixelBufferRef buffer_;
    std::vector<float> peaks_;
    int programmeChannel_ = -1;
    std::uint64_t framesDelivered_ = 0;
    std::shared_ptr<CameraMovieRecorder> recorder_;
    std::atomic<std::uint64_t> pcmBuffersMade_ {0};
};

} // namespace palomir
