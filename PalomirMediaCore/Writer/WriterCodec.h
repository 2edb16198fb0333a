#pragma once

#include "PalomirMediaCore.h"

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace palomir {

// How each recording codec is written: which FFmpeg encoder and profile, the sample description
// tag, the encoder's picture format and the audio that goes beside it.
struct WriterCodec {
    PalomirCodec code;
    const char* encoder;     // FFmpeg encoder name
    int profile;             // encoder profile, -1 for the encoder's default
    std::uint32_t tag;       // sample description four-character code, as FFmpeg packs it
    AVPixelFormat pixelFormat;
    bool aacAudio;           // false: 32-bit integer PCM
    bool usesBitRate;        // H.264 and HEVC are rate controlled; ProRes profiles fix their own rate

    // The codec for a code; any unknown code counts as ProRes 422.
    static WriterCodec forCode(PalomirCodec code);

    // The requested rate, or 0.12 bits per pixel per frame when 0 (truncated toward zero).
    static std::uint32_t averageBitRate(std::uint32_t requested, std::uint32_t width,
                                        std::uint32_t height, double framesPerSecond);
    // One key frame a second: the rate taken to the nearest whole number, halves away from zero.
    static int keyFrameInterval(double framesPerSecond);
};

} // namespace palomir
