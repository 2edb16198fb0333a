#pragma once

#include "Audio/AudioResampler.h"
#include "Engines/Capture/CaptureSession.h"
#include "Failure.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Writer/ChannelWriter.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

class CaptureAudioSample;

// One camera's movie file: BGRA pictures at the device's raster as H.264 High, its sound as 48 kHz
// stereo AAC, in a QuickTime movie written by the channel writer on its own thread with its
// bounded queue. The name is reserved with O_CREAT|O_EXCL, stepping "-2", "-3", … without bound.
// Pictures come from one thread and sound from one other (the sink's two queues).
class CameraMovieRecorder {
public:
    struct Format {
        CaptureSession::ActiveFormat picture; // the device's raster and rate
        bool withSound = false;
    };

    static constexpr std::uint32_t kSoundRate = 48000;
    static constexpr std::uint32_t kSoundChannels = 2;

    // Reserves "<pathWithoutExtension>.mov" (or the first free "-N") and starts the file.
    Failure open(const std::string& pathWithoutExtension, const std::string& title, const Format& format);
    void appendVideo(const PixelBufferRef& picture);
    void appendAudio(const CaptureAudioSample& sample);
    // Writes what is queued and the trailer, waiting a bounded time; the first failure's reason.
    Failure finish();

    std::uint64_t framesWritten() const { return writer_.framesWritten(); }
    bool failed() const { return writer_.failed(); }
    std::string failureReason() const { return writer_.failureReason(); }
    std::string path() const { return writer_.filePath(); }

private:
    ChannelWriter writer_;
    double frameRate_ = 0;
    std::optional<std::chrono::steady_clock::time_point> firstPicture_;
    std::unique_ptr<AudioResampler> resampler_;
};

} // namespace palomir
