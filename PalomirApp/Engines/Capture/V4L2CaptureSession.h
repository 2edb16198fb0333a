#pragma once

#include "Engines/Capture/CaptureBackend.h"
#include "Engines/Program/AudioInputStream.h"
#include "Feed/CameraFrameConverter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace palomir {

class V4L2Io;

// One opened V4L2 video node streaming by mmap, with the ALSA input joined to it. A thread of its
// own ("v4l2 capture") dequeues each frame, converts it to BGRA and posts it to the video queue
// (a frame arriving while the previous picture is still queued is not converted at all); the sound
// input delivers on its own thread. A node whose device goes away (ENODEV) ends the stream, and
// the session no longer runs.
class V4L2CaptureSession final : public CaptureSession {
public:
    // What the node was set to before the session was made.
    struct Stream {
        CameraFrameConverter::Format format = CameraFrameConverter::Format::yuyv;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t bytesPerLine = 0;
        double frameRate = 0;
    };

    static constexpr std::uint32_t kBufferCount = 4;

    // Takes the descriptor and the (not yet started) sound input, which may be null.
    V4L2CaptureSession(V4L2Io& io, int fd, const Stream& stream, std::unique_ptr<AudioInputStream> audio,
                       const CaptureBackend::Outputs& outputs);
    ~V4L2CaptureSession() override;

    void start() override;
    void stop() override;
    bool isRunning() const override { return running_; }
    ActiveFormat activeFormat() const override;

private:
    struct Mapping {
        void* address = nullptr;
        std::size_t length = 0;
    };

    bool beginStreaming();
    void endStreaming();
    void run(std::stop_token stop);
    void deliver(const Mapping& mapping, std::uint32_t bytesUsed, CameraFrameConverter& converter);
    void deliverSound(const ConstPCMBufferRef& buffer);

    V4L2Io& io_;
    const int fd_;
    const Stream stream_;
    const CaptureBackend::Outputs outputs_;
    std::unique_ptr<AudioInputStream> audio_;
    std::vector<Mapping> mappings_;
    const std::shared_ptr<std::atomic<bool>> pictureQueued_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> running_ {false};
    std::mutex lock_;
    bool started_ = false;
    std::jthread thread_;
};

} // namespace palomir
