#pragma once

#include "Audio/PCMBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

// Reads a movie file for clip playback: BGRA pictures of its first video stream and 48 kHz 32-bit
// float planar sound of its first audio stream (with the file's own channel count), each from the
// latest seek to the end. Not thread-safe: its owner serialises the calls. Its FFmpeg state stays
// inside the media core.
class ClipReader {
public:
    struct Frame {
        PixelBufferRef buffer;
        double time = 0; // presentation time, seconds
    };

    struct Options {
        int threads = 0; // decoder threads; 0 lets FFmpeg choose
        // Test seam: the decoder delivers at most this many channels of each sound buffer
        // (0: all), as a stream that changes its layout mid-way does.
        int deliveredChannelLimit = 0;
    };

    struct Opened {
        double duration = 0;
        std::optional<std::string> failure; // FFmpeg's own description, or kNoVideoTrack
    };

    static constexpr const char* kNoVideoTrack = "it has no video track";
    // Larger pictures are refused as unreadable.
    static constexpr std::uint32_t kMaxPictureSide = 8192;
    static constexpr double kSoundRate = 48000;

    ClipReader();
    explicit ClipReader(Options options);
    ~ClipReader();
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    // Opens the file (closing any earlier one): its duration in seconds, or why it cannot be read.
    Opened open(const std::string& path);
    // Reads afresh from `seconds`: the first picture is the one on show there (decoded forward
    // from the key frame at or before it) and the sound starts there; nothing happens before an open.
    std::optional<std::string> seek(double seconds);
    // The next picture, or nothing (no read started, end of the file, an undecodable picture).
    std::optional<Frame> nextFrame();
    // The next sound buffer, or nothing (no sound, end of it, or a buffer that cannot be made).
    // Every channel is filled: those the decoder did not deliver are silent.
    PCMBufferRef nextAudio();

private:
    struct State;
    Options options_;
    std::unique_ptr<State> state_;
};

} // namespace palomir
