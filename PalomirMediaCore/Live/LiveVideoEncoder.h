#pragma once

#include "PixelBuffer/PixelBufferRef.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct AVCodecContext;

namespace palomir {

class LiveSession;

// The one H.264 encode of a go-live (libx264, profile high, average bit rate with no VBV), shared
// by every destination: each picture is encoded once on the encoder's own thread and every packet
// goes by reference to each session that joined. BGRA pictures are scaled to fill the encoded size
// and cropped.
class LiveVideoEncoder {
public:
    struct Settings {
        int width = 0;
        int height = 0;
        int bitRate = 0;
        int keyFrameIntervalSeconds = 0;
        double frameRate = 0;
        bool operator==(const Settings&) const = default;
    };

    // x264's preset: the cheapest that keeps CABAC, B-frames and the 8×8 transform of the high
    // profile (ultrafast drops all three); about a third less CPU than veryfast at 1080p25.
    static constexpr const char* kPreset = "superfast";
    // Pictures waiting for the encoder (a third of a second at 25 fps, to ride out a busy
    // machine); a further one is dropped (counted) rather than waited for.
    static constexpr std::size_t kQueuedPictures = 8;

    LiveVideoEncoder();
    ~LiveVideoEncoder();
    LiveVideoEncoder(const LiveVideoEncoder&) = delete;
    LiveVideoEncoder& operator=(const LiveVideoEncoder&) = delete;

    // Opens the encoder the first time; later calls with the same settings share it. None or the
    // error text.
    std::optional<std::string> open(const Settings& settings);
    // Codec parameters for a muxer's stream (with the SPS/PPS as global header); empty before open.
    const AVCodecContext* context() const;
    void join(const std::shared_ptr<LiveSession>& session);
    // The session stops taking packets, after every joined session got what the encoder still held
    // (its look-ahead and B-frames), so a stopped stream ends with its sound; blocks until then.
    // Those that stay go on from a key frame.
    void leave(const LiveSession& session);
    // Never waits. A picture at or before the last one taken is the same picture handed on behalf
    // of another destination and is ignored.
    void submit(PixelBufferRef picture, std::int64_t milliseconds);
    std::uint64_t droppedPictures() const;

private:
    // A job without a picture drains the encoder.
    struct Job {
        PixelBufferRef picture;
        std::int64_t milliseconds;
    };

    std::optional<std::string> openCodec();
    void run();
    void encode(const Job& job);
    bool convert(const PixelBuffer& picture);
    void deliver();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool finished_ = false;
    bool drained_ = false;
    std::optional<std::int64_t> lastSubmitted_;
    std::uint64_t dropped_ = 0;
    std::optional<Settings> settings_;
    std::optional<std::string> openError_;
    std::vector<std::weak_ptr<LiveSession>> sessions_;

    struct Codec;
    std::unique_ptr<Codec> codec_; // encoder thread only, once open
    std::thread worker_;
};

} // namespace palomir
