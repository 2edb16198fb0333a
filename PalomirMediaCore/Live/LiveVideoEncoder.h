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
struct AVCodecParameters;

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
    // What the operator reads when x264 will not open (size, frame rate, bit rate in Mbit/s).
    static constexpr const char* kSettingsRefused =
        "The video encoder would not start at %d×%d, %.4g fps, %.3g Mbit/s. Put a source with a common frame rate "
        "on programme, then go live again.";

    LiveVideoEncoder();
    ~LiveVideoEncoder();
    LiveVideoEncoder(const LiveVideoEncoder&) = delete;
    LiveVideoEncoder& operator=(const LiveVideoEncoder&) = delete;

    // Opens the encoder the first time; later calls with the same settings share it. None or the
    // error text.
    std::optional<std::string> open(const Settings& settings);
    bool isOpen() const;
    // Copies the codec parameters for a muxer's stream (with the SPS/PPS as global header); false
    // before open. A copy, as a session leaving may renew the codec meanwhile.
    bool copyParameters(AVCodecParameters* into) const;
    // The session takes every packet from the next one on until it leaves or forgets the encoder.
    void join(LiveSession& session);
    // The session stops taking packets, after every joined session got what the encoder still held
    // (its look-ahead and B-frames), so a stopped stream ends with its sound; blocks until then.
    // Those that stay go on from a key frame, with a codec the encoder's thread renews between two
    // pictures, never while one is being encoded.
    void leave(const LiveSession& session);
    // The session is gone from the encoder at once, without a drain: it is ending. No packet
    // reaches it after this returns, and a leave of it under way returns.
    void forget(const LiveSession& session);
    // The go-live ends for a quit, when a busy machine must not hold it: the oldest pictures
    // waiting to be encoded are dropped (counted), no picture is taken any more, and as every
    // session is leaving no codec is renewed for others. Returns how many were dropped (none when
    // already cut short).
    std::size_t cutShort();
    // Never waits. A picture at or before the last one taken is the same picture handed on behalf
    // of another destination: it is not queued again. True when the encoder has the picture, false
    // when it dropped it (still busy with earlier ones) or is not open.
    bool submit(PixelBufferRef picture, std::int64_t milliseconds);
    std::uint64_t droppedPictures() const;

private:
    struct Codec;
    // A job without a picture drains the encoder for `leaving`.
    struct Job {
        PixelBufferRef picture;
        std::int64_t milliseconds = 0;
        const LiveSession* leaving = nullptr;
    };

    // A codec of the open settings; fails with its sentence.
    std::optional<std::string> openCodec(std::unique_ptr<Codec>& into) const;
    static std::string refused(const Settings& settings, int result);
    void run();
    void encode(const Job& job);
    void drainFor(const LiveSession* leaving);
    bool convert(const PixelBuffer& picture);
    void deliver();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool finished_ = false;
    // Drained for the last session to leave: it takes no more pictures.
    bool drained_ = false;
    // Cut short for a quit: no picture is taken, no codec renewed.
    bool cutShort_ = false;
    std::optional<std::int64_t> lastSubmitted_;
    bool lastTaken_ = false;
    std::uint64_t dropped_ = 0;
    std::optional<Settings> settings_;
    std::optional<std::string> openError_;
    // Joined sessions, handed packets under the lock. No reference is taken: a session forgets
    // the encoder as it ends, and a thread left holding a session's last reference would end it
    // there, and with it maybe the encoder that thread belongs to.
    std::vector<LiveSession*> sessions_;

    // Read by the encoder's thread without the lock; replaced only by that thread (or by `open`
    // before any picture), under the lock.
    std::unique_ptr<Codec> codec_;
    std::thread worker_;
};

} // namespace palomir
