#pragma once

#include "Support/CurlHandles.h"
#include "Feed/JPEGDecoder.h"
#include "Feed/MJPEGStreamScanner.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace palomir {

// Reads one camera's picture over HTTP and always holds the latest one decoded. It asks for the
// MJPEG stream first and polls JPEG stills at the requested rate when the camera does not answer
// with a multipart response (for the rest of the feed's life). A stream quiet for kStallAfter is
// reopened; a finished or failed one is reopened after a back-off. All network work runs on the
// feed's own thread.
class PalomirCameraFeed {
public:
    enum State : std::int32_t { Idle = 0, Connecting = 1, Streaming = 2, NeedsLogin = 3, Failed = 4 };

    static constexpr std::chrono::seconds kStallAfter {3};
    static constexpr std::chrono::seconds kStreamTimeout {10};
    static constexpr std::chrono::seconds kStillTimeout {5};
    static constexpr int kMaxStillsInFlight = 4; // across every feed of the process
    static constexpr int kMaxBackOffStep = 3;    // 0.25, 0.5, 1, then 2 s
    // How far back the stream's rate gate lets late pictures take the slots they missed.
    static constexpr std::chrono::milliseconds kCatchUp {500};

    // Whether the host and port make a usable camera address (HTTPClient::cameraOrigin); a feed is
    // made only for one that does, so nothing in the host text can change where it connects, what
    // it asks for or what its trace shows.
    static bool isUsableAddress(const std::string& host, std::uint16_t port);

    PalomirCameraFeed(std::string host, std::uint16_t port, std::optional<std::string> username,
                      std::optional<std::string> password, std::uint32_t width, std::uint32_t height,
                      double framesPerSecond, std::int32_t vendor);
    ~PalomirCameraFeed();
    PalomirCameraFeed(const PalomirCameraFeed&) = delete;
    PalomirCameraFeed& operator=(const PalomirCameraFeed&) = delete;

    void start();
    // Stops reading, drops the latest picture, state Idle.
    void stop();
    // stop, and for good: start does nothing afterwards.
    void invalidate();

    PixelBufferRef copyLatestFrame() const;
    State state() const { return state_.load(); }
    std::uint64_t framesDecoded() const { return framesDecoded_.load(); }
    std::string lastError() const;

    std::int32_t framesPerSecond() const { return framesPerSecond_; }
    // Still requests of every feed of the process that have not yet ended.
    static int stillsInFlight();
    // Paths asked for, as the camera sees them.
    std::string streamPath() const;
    std::string stillPath() const;

private:
    struct Transfer;
    enum class StreamEnd { Finished, Restart, Stopped };

    void run();
    void runStreaming();
    void runPolling();
    StreamEnd streamOnce();
    void fetchStill();
    void waitBackOff();
    bool sleepWhileRunning(std::chrono::steady_clock::duration span);
    // The rate gate of the stream: true when a picture arriving `now` is to be decoded.
    bool pictureIsDue(std::chrono::steady_clock::time_point now);
    void decode(std::span<const std::uint8_t> jpeg);
    void setError(std::string text, State state);
    void trace(const std::string& text) const;

    const std::string host_;
    const std::uint16_t port_;
    const std::string origin_; // "http://host:port"
    const std::string username_;
    const std::string password_;
    const std::uint32_t width_;
    const std::uint32_t height_;
    const std::int32_t framesPerSecond_;
    const std::int32_t vendor_;

    // Fields of the feed's thread.
    MJPEGStreamScanner scanner_;
    JPEGDecoder decoder_;
    std::chrono::steady_clock::time_point nextPictureDue_ {};
    int reconnectAttempts_ = 0;

    std::atomic<bool> useStillPolling_ {false};
    std::atomic<bool> running_ {false};
    std::atomic<bool> invalidated_ {false};
    std::atomic<std::int64_t> lastFrameAt_ {0}; // steady clock, nanoseconds
    std::atomic<State> state_ {Idle};
    std::atomic<std::uint64_t> framesDecoded_ {0};

    mutable std::mutex latestMutex_;
    PixelBufferRef latest_;
    mutable std::mutex errorMutex_;
    std::string lastError_;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    CurlMultiPtr multi_; // the libcurl multi handle of the feed's thread; woken by stop
    std::thread thread_;
};

} // namespace palomir
