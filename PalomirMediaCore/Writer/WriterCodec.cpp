/*
 * Maps a recording codec code to a fixed row of encoder settings and works out the bit rate and
 * key frame spacing from the picture size and frame rate. A lookup returns a copy of its row, so
 * callers share no changeable state. Both calculations run in double and end in an integer, so
 * each deals with zero, NaN and overflow before it casts.
 */
#include "Writer/WriterCodec.h"

#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/common.h>
}

namespace palomir {

namespace {

// prores_aw holds real time for several 1080p channels where prores_ks costs about five times the
// CPU per frame at a similar picture quality (see bench/channel_writer.cpp).
constexpr const char* kProResEncoder = "prores_aw";

// FFmpeg's ProRes profile numbers.
constexpr int kProxy = 0, kLT = 1, kStandard = 2, kHQ = 3, k4444 = 4, k4444XQ = 5;

// Rows are found by their code, not their position, but the first row doubles as the fallback for
// unknown codes, so ProRes 422 must stay first.
constexpr WriterCodec kCodecs[] = {
    {PALOMIR_CODEC_PRORES_422, kProResEncoder, kStandard, MKTAG('a', 'p', 'c', 'n'), AV_PIX_FMT_YUV422P10LE, false, false},
    {PALOMIR_CODEC_PRORES_422_HQ, kProResEncoder, kHQ, MKTAG('a', 'p', 'c', 'h'), AV_PIX_FMT_YUV422P10LE, false, false},
    {PALOMIR_CODEC_PRORES_422_LT, kProResEncoder, kLT, MKTAG('a', 'p', 'c', 's'), AV_PIX_FMT_YUV422P10LE, false, false},
    {PALOMIR_CODEC_PRORES_4444, kProResEncoder, k4444, MKTAG('a', 'p', '4', 'h'), AV_PIX_FMT_YUV444P10LE, false, false},
    {PALOMIR_CODEC_H264, "libx264", -1, MKTAG('a', 'v', 'c', '1'), AV_PIX_FMT_YUV420P, true, true},
    {PALOMIR_CODEC_HEVC, "libx265", -1, MKTAG('h', 'v', 'c', '1'), AV_PIX_FMT_YUV420P, true, true},
    {PALOMIR_CODEC_PRORES_422_PROXY, kProResEncoder, kProxy, MKTAG('a', 'p', 'c', 'o'), AV_PIX_FMT_YUV422P10LE, false, false},
    {PALOMIR_CODEC_PRORES_4444_XQ, kProResEncoder, k4444XQ, MKTAG('a', 'p', '4', 'x'), AV_PIX_FMT_YUV444P10LE, false, false},
};

constexpr double kAutomaticBitsPerPixel = 0.12;

} // namespace

WriterCodec WriterCodec::forCode(PalomirCodec code)
{
    for (const WriterCodec& codec : kCodecs) {
        if (codec.code == code)
            return codec;
    }
    return kCodecs[0];
}

std::uint32_t WriterCodec::averageBitRate(std::uint32_t requested, std::uint32_t width,
                                          std::uint32_t height, double framesPerSecond)
{
    if (requested != 0)
        return requested;
    // 1920 × 1080 at 25 frames per second gives 51,840,000 pixels a second, so about 6.2 million
    // bits.
    double bits = double(width) * double(height) * framesPerSecond * kAutomaticBitsPerPixel;
    // Written as a negation so that NaN, which fails every comparison, also returns 0 here.
    if (!(bits > 0))
        return 0;
    // Casting a double beyond the integer's range is undefined, so the limit is tested first.
    return bits >= double(std::numeric_limits<std::uint32_t>::max())
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(bits);
}

int WriterCodec::keyFrameInterval(double framesPerSecond)
{
    if (!(framesPerSecond >= 1))
        return 1;
    // 29.97 gives 30 and 12.5 gives 13.
    double rounded = std::round(framesPerSecond);
    return rounded >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                              : static_cast<int>(rounded);
}

} // namespace palomir
