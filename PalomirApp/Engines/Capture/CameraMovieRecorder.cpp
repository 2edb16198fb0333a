#include "Engines/Capture/CameraMovieRecorder.h"

#include "Engines/Capture/CaptureAudioSample.h"
#include "PixelBuffer/PixelBuffer.h"

#include <climits>
#include <cmath>

namespace palomir {

namespace {

// Frame stamps on a millisecond-fine scale keep rates like 29.97 exact enough.
constexpr std::int64_t kCameraMovieFrameDuration = 1000;

} // namespace

Failure CameraMovieRecorder::open(const std::string& pathWithoutExtension, const std::string& title,
                                  const Format& format)
{
    frameRate_ = format.picture.maxFrameRate > 0 ? format.picture.maxFrameRate : 30;
    WriterFormat writerFormat;
    writerFormat.width = format.picture.width;
    writerFormat.height = format.picture.height;
    writerFormat.frameDuration = kCameraMovieFrameDuration;
    writerFormat.timeScale = std::llround(frameRate_ * kCameraMovieFrameDuration);
    writerFormat.audioChannels = format.withSound ? kSoundChannels : 0;
    writerFormat.audioSampleRate = kSoundRate;
    writerFormat.pictureFormat = PixelBuffer::Format::BGRA;
    // Names count on without a bound: a USB take never refuses for a crowded folder.
    return writer_.open(pathWithoutExtension, title, PALOMIR_CODEC_H264, 0, writerFormat, INT_MAX);
}

void CameraMovieRecorder::appendVideo(const PixelBufferRef& picture)
{
    // A camera's pictures carry no number: each takes the slot of its arrival time, so a late or
    // lost picture leaves a gap rather than pulling the rest of the take early.
    const auto now = std::chrono::steady_clock::now();
    if (!firstPicture_)
        firstPicture_ = now;
    const double elapsed = std::chrono::duration<double>(now - *firstPicture_).count();
    writer_.appendVideo(picture, std::llround(elapsed * frameRate_));
}

void CameraMovieRecorder::appendAudio(const CaptureAudioSample& sample)
{
    const PCMBufferRef pcm = sample.pcmBuffer();
    if (!pcm)
        return;
    const auto input = AudioResampler::Format::of(*pcm);
    if (!resampler_ || resampler_->input() != input)
        resampler_ = AudioResampler::make(input, {double(kSoundRate), int(kSoundChannels), PCMFormat::int32, true});
    if (!resampler_)
        return;
    const auto capacity = static_cast<std::uint32_t>(resampler_->maxOutput(int(pcm->frameLength())));
    const PCMBufferRef out = PCMBuffer::make(kSoundRate, kSoundChannels, PCMFormat::int32, true, std::max(capacity, 1u));
    if (!out || !resampler_->convert(*pcm, *out) || out->frameLength() == 0)
        return;
    writer_.appendAudio(reinterpret_cast<const std::int32_t*>(out->plane(0)), out->frameLength(), 0);
}

Failure CameraMovieRecorder::finish()
{
    writer_.close();
    if (writer_.failed())
        return writer_.failureReason();
    return std::nullopt;
}

} // namespace palomir
