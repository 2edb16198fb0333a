#include "Engines/Capture/FrameSink.h"

#include "Engines/Capture/CameraMovieRecorder.h"
#include "Engines/Capture/CaptureAudioSample.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Support/ThreadName.h"

#include <algorithm>
#include <utility>

namespace palomir {

FrameSink::FrameSink(ProgramSourceAudio* programme)
    : programme_(programme ? *programme : ProgramSourceAudio::shared())
    , queue_(std::string(kVideoQueueLabel))
    , audioQueue_(std::string(kAudioQueueLabel))
{
    // The executors keep the full labels for diagnostics; the OS would cut both to the same 15
    // bytes, so each thread takes a short name of its own as its first task.
    queue_.post([] { ThreadName::setCurrent(kVideoThreadName); });
    audioQueue_.post([] { ThreadName::setCurrent(kAudioThreadName); });
}

FrameSink::~FrameSink()
{
    // Queued samples still reach this sink, so the threads end before any member does.
    queue_.stop();
    audioQueue_.stop();
}

CaptureBackend::Outputs FrameSink::outputs()
{
    return {*this, queue_, audioQueue_};
}

void FrameSink::captureVideo(PixelBufferRef image)
{
    if (!image)
        return;
    PixelBufferRef previous;
    std::shared_ptr<CameraMovieRecorder> recorder;
    {
        std::lock_guard hold(lock_);
        recorder = recorder_;
        previous = std::exchange(buffer_, image);
        ++framesDelivered_;
    }
    // The previous picture goes back to its pool here, outside the lock.
    if (recorder)
        recorder->appendVideo(image);
}

void FrameSink::captureAudio(const CaptureAudioSample& sample)
{
    if (!sample.format)
        return;
    const int channel = programmeChannel();
    if (channel >= 0)
        handToProgramme(sample, channel);
    meter(sample);
    std::shared_ptr<CameraMovieRecorder> recorder;
    {
        std::lock_guard hold(lock_);
        recorder = recorder_;
    }
    if (recorder)
        recorder->appendAudio(sample);
}

void FrameSink::setRecorder(std::shared_ptr<CameraMovieRecorder> recorder)
{
    std::shared_ptr<CameraMovieRecorder> previous;
    std::lock_guard hold(lock_);
    previous = std::exchange(recorder_, std::move(recorder));
}

void FrameSink::handToProgramme(const CaptureAudioSample& sample, int channel)
{
    const PCMBufferRef pcm = sample.pcmBuffer();
    if (!pcm)
        return;
    pcmBuffersMade_.fetch_add(1);
    programme_.submit(*pcm, ProgramSourceAudio::SourceKey::channel(channel));
}

void FrameSink::meter(const CaptureAudioSample& sample)
{
    std::vector<float> measured = sample.peaks();
    if (measured.empty())
        return;
    std::lock_guard hold(lock_);
    if (measured.size() != peaks_.size()) {
        peaks_.swap(measured); // the old list is freed after the lock is let go
        return;
    }
    for (std::size_t c = 0; c < peaks_.size(); ++c)
        peaks_[c] = std::max(peaks_[c], measured[c]);
}

void FrameSink::recordingFinished(const std::string& path, const std::optional<std::string>& error) const
{
    if (onRecordingFinished)
        onRecordingFinished(path, error);
}

PixelBufferRef FrameSink::frame() const
{
    std::lock_guard hold(lock_);
    return buffer_;
}

std::uint64_t FrameSink::framesDelivered() const
{
    std::lock_guard hold(lock_);
    return framesDelivered_;
}

std::vector<float> FrameSink::takeAudioLevels()
{
    std::vector<float> zeros;
    std::lock_guard hold(lock_);
    zeros.assign(peaks_.size(), 0.0f);
    return std::exchange(peaks_, std::move(zeros));
}

int FrameSink::programmeChannel() const
{
    std::lock_guard hold(lock_);
    return programmeChannel_;
}

void FrameSink::setProgrammeChannel(int channel)
{
    std::lock_guard hold(lock_);
    programmeChannel_ = channel;
}

} // namespace palomir
