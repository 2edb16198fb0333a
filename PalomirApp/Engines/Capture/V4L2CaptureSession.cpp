/*
 * Runs one opened V4L2 node: frames arrive in memory-mapped buffers, are converted on a capture
 * thread and posted to the video queue, while sound is copied and posted to the audio queue. Each
 * buffer circulates between driver and thread, and is handed back once its frame was converted or
 * skipped. Stopping ends the sound and joins the thread before the buffers are unmapped, because
 * the thread reads from them.
 */
#include "Engines/Capture/V4L2CaptureSession.h"

#include "Engines/Capture/CaptureAudioSample.h"
#include "Engines/Capture/CaptureSampleDelegate.h"
#include "Engines/Capture/V4L2Io.h"
#include "Support/ThreadName.h"
#include "Support/WorkerPool.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>

namespace palomir {

namespace {

// How long the capture thread waits for a frame before it looks whether it was asked to stop.
constexpr int kV4L2FrameWaitMs = 100;

// For a dequeue the index stays 0, and the driver overwrites it with the buffer it filled.
v4l2_buffer v4l2SessionBuffer(std::uint32_t index = 0)
{
    v4l2_buffer buffer {};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
}

} // namespace

V4L2CaptureSession::V4L2CaptureSession(V4L2Io& io, int fd, const Stream& stream,
                                       std::unique_ptr<AudioInputStream> audio,
                                       const CaptureBackend::Outputs& outputs)
    : io_(io)
    , fd_(fd)
    , stream_(stream)
    , outputs_(outputs)
    , audio_(std::move(audio))
{
}

V4L2CaptureSession::~V4L2CaptureSession()
{
    stop();
    // Closed last, as stop() still needs the descriptor to end streaming.
    io_.close(fd_);
}

CaptureSession::ActiveFormat V4L2CaptureSession::activeFormat() const
{
    return {stream_.width, stream_.height, stream_.frameRate};
}

void V4L2CaptureSession::start()
{
    std::lock_guard hold(lock_);
    if (started_)
        return;
    // stop() leaves this set, so a session that was stopped or failed to start cannot be started
    // again.
    started_ = true;
    if (!beginStreaming()) {
        endStreaming();
        return;
    }
    // Set before the thread exists; set afterwards, it could overwrite the false of a thread that
    // had already failed.
    running_ = true;
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    if (audio_)
        audio_->start([this](const ConstPCMBufferRef& buffer, const AudioTime&) { deliverSound(buffer); }, false, {});
}

void V4L2CaptureSession::stop()
{
    std::lock_guard hold(lock_);
    audio_.reset();
    if (thread_.joinable()) {
        thread_.request_stop();
        // Joining under the lock cannot deadlock on it, since run() does not take it. The wait for
        // a frame is at most 100 ms, so a stop request is soon noticed.
        thread_.join();
    }
    endStreaming();
    running_ = false;
}

bool V4L2CaptureSession::beginStreaming()
{
    v4l2_requestbuffers request {};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io_.ioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
        return false;
    // The driver may grant another number of buffers than asked, so its count is used. They are
    // queued before streaming starts to give it somewhere to write.
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer = v4l2SessionBuffer(index);
        if (io_.ioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0)
            return false;
        void* address = io_.mmap(fd_, buffer.length, buffer.m.offset);
        if (!address)
            return false;
        // Recorded before the buffer is queued, so endStreaming() unmaps it if a later step fails.
        mappings_.push_back({address, buffer.length});
        if (io_.ioctl(fd_, VIDIOC_QBUF, &buffer) < 0)
            return false;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return io_.ioctl(fd_, VIDIOC_STREAMON, &type) == 0;
}

void V4L2CaptureSession::endStreaming()
{
    // A second call finds no mappings and returns, so an explicit stop followed by the destructor
    // tears down once.
    if (mappings_.empty())
        return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    io_.ioctl(fd_, VIDIOC_STREAMOFF, &type);
    for (const Mapping& mapping : mappings_)
        io_.munmap(mapping.address, mapping.length);
    mappings_.clear();
    // A count of 0 frees the driver's buffers. It comes after unmapping, as a driver may refuse
    // while they are still mapped.
    v4l2_requestbuffers release {};
    release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    release.memory = V4L2_MEMORY_MMAP;
    io_.ioctl(fd_, VIDIOC_REQBUFS, &release);
}

void V4L2CaptureSession::run(std::stop_token stop)
{
    ThreadName::setCurrent("v4l2 capture");
    CameraFrameConverter converter;
    while (!stop.stop_requested()) {
        const int ready = io_.waitReadable(fd_, kV4L2FrameWaitMs);
        if (ready == 0)
            continue;
        if (ready < 0)
            break;
        v4l2_buffer buffer = v4l2SessionBuffer();
        const int dequeued = io_.ioctl(fd_, VIDIOC_DQBUF, &buffer);
        // A wake-up without a frame to take is no failure; the loop simply waits again.
        if (dequeued == -EAGAIN)
            continue;
        if (dequeued < 0 || buffer.index >= mappings_.size())
            break;
        // A frame the driver marks as damaged is skipped, but its buffer still goes back below, or
        // the driver would run out.
        if (!(buffer.flags & V4L2_BUF_FLAG_ERROR))
            deliver(mappings_[buffer.index], buffer.bytesused, converter);
        if (io_.ioctl(fd_, VIDIOC_QBUF, &buffer) < 0)
            break;
    }
    // Also reached when the device fails, so the session shows as no longer running while its
    // buffers stay mapped until stop().
    running_ = false;
}

// At most one picture is queued or being handled at a time. The flag raised here falls when the
// delegate returns, or at once if nothing was queued.
void V4L2CaptureSession::deliver(const Mapping& mapping, std::uint32_t bytesUsed, CameraFrameConverter& converter)
{
    // Late frames are discarded before they cost a conversion.
    if (pictureQueued_->exchange(true))
        return;
    // A size of 0 or beyond the mapping is replaced by the mapping's length, so the converter
    // never reads past it: with 614400 mapped, 50000 stays 50000 and 0 becomes 614400.
    const std::size_t used = bytesUsed > 0 && bytesUsed <= mapping.length ? bytesUsed : mapping.length;
    PixelBufferRef picture = converter.convert({stream_.format, stream_.width, stream_.height, stream_.bytesPerLine,
                                                {static_cast<const std::uint8_t*>(mapping.address), used}});
    if (!picture) {
        // Left raised, the flag would make every later picture count as late.
        pictureQueued_->store(false);
        return;
    }
    auto queued = pictureQueued_;
    CaptureSampleDelegate& delegate = outputs_.delegate;
    // The task refers to the delegate and the flag but not to the session, so the delegate must
    // outlive whatever is still queued.
    if (!outputs_.videoQueue.post([&delegate, picture, queued] {
            delegate.captureVideo(picture);
            queued->store(false);
        }))
        pictureQueued_->store(false);
}

void V4L2CaptureSession::deliverSound(const ConstPCMBufferRef& buffer)
{
    if (!buffer || buffer->frameLength() == 0)
        return;
    // The input delivers planar float; the sample keeps one buffer per channel.
    auto sample = std::make_shared<CaptureAudioSample>();
    const auto channels = static_cast<std::uint32_t>(buffer->channelCount());
    sample->format = CaptureAudioSample::Format {buffer->sampleRate(), true, 32, channels, false};
    sample->frameCount = buffer->frameLength();
    // Bytes of one channel: 480 frames make 1920.
    const std::size_t bytes = std::size_t {buffer->frameLength()} * sizeof(float);
    for (int channel = 0; channel < buffer->planeCount(); ++channel) {
        const std::uint8_t* plane = buffer->plane(channel);
        // Copied, because the sample is read later on the audio queue, after this callback has
        // returned.
        sample->buffers.push_back({1, std::vector<std::uint8_t>(plane, plane + bytes)});
    }
    CaptureSampleDelegate& delegate = outputs_.delegate;
    // Unlike pictures, sound is not dropped when the queue lags, as a missing piece would leave a
    // gap.
    outputs_.audioQueue.post([&delegate, sample] { delegate.captureAudio(*sample); });
}

} // namespace palomir
