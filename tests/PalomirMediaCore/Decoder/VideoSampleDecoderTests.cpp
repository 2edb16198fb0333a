// The RTSP picture decoder on streams the ffmpeg CLI encodes, fed the way the RTSP client hands
// samples on.
#include "Decoder/VideoSampleDecoder.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/AnnexBSamples.h"
#include "TestSupport/MediaCore/FfmpegPictures.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace palomir {
namespace {

using test::annexBSamples;
using test::encodeAnnexB;


// The extension names the scratch files and also serves as the suffix of the parameterised test's
// name.
struct Stream {
    VideoFormat::Codec codec;
    const char* extension;
};

class VideoSampleDecoderStreams : public ::testing::TestWithParam<Stream> {};

// Feeds two streams of different size through one decoder as a single sequence: units 0 to 9 are
// 640x360, units 10 to 19 are 1280x720.
TEST_P(VideoSampleDecoderStreams, SizeChangeMakesNewDecoderAndEveryUnitGivesItsPicture)
{
    const Stream stream = GetParam();
    const test::TempHome scratch;
    const auto small = scratch.root() / (std::string("small.") + stream.extension);
    const auto large = scratch.root() / (std::string("large.") + stream.extension);
    ASSERT_TRUE(encodeAnnexB(small, stream.codec, 640, 360, 0.4));
    ASSERT_TRUE(encodeAnnexB(large, stream.codec, 1280, 720, 0.4));
    auto samples = annexBSamples(small, stream.codec);
    const auto second = annexBSamples(large, stream.codec);
    const std::size_t firstCount = samples.size();
    // 0.4 s gives ten pictures. The frame number in the ffmpeg filter below relies on this count.
    ASSERT_EQ(firstCount, 10u);
    ASSERT_EQ(second.size(), 10u);
    samples.insert(samples.end(), second.begin(), second.end());

    VideoSampleDecoder decoder(2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const PixelBufferRef picture = decoder.decode(samples[i]);
        // One call takes one unit and must return its picture at once; a decoder that held
        // pictures back for later calls would fail at unit 0.
        ASSERT_TRUE(picture) << "unit " << i;
        EXPECT_EQ(picture->format(), PixelBuffer::Format::BGRA);
        EXPECT_EQ(picture->width(), i < firstCount ? 640u : 1280u) << "unit " << i;
        EXPECT_EQ(picture->height(), i < firstCount ? 360u : 720u) << "unit " << i;
        // The count stays at 1 through unit 9, becomes 2 at unit 10 and stays there, so a decoder
        // is made for a new format and not for each unit.
        EXPECT_EQ(decoder.decodersMade(), i < firstCount ? 1u : 2u) << "unit " << i;
        // Opaque: swscale filled the alpha byte of every pixel.
        EXPECT_EQ(picture->row(picture->height() / 2)[3], 0xff);
        // The last picture of each size is the ffmpeg CLI's own conversion of it, every row of it
        // (the conversion runs on two threads, each with its band of rows).
        if (i == firstCount - 1 || i == samples.size() - 1) {
            const auto& source = i < firstCount ? small : large;
            const auto raw = scratch.root() / "last.bgra";
            // Frame numbers start at 0, so 9 selects the tenth and last picture. The backslash
            // keeps the comma inside the expression, where it would otherwise end the filter.
            ASSERT_TRUE(test::FfmpegPictures::run("-i '" + source.string() + "' -vf 'select=eq(n\\,9)' -frames:v 1 -pix_fmt bgra -f rawvideo '" + raw.string() + "'"));
            const PixelBufferRef expected = test::FfmpegPictures::readRaw(raw, picture->width(), picture->height());
            ASSERT_TRUE(expected);
            // A difference of up to 2 is accepted between the two conversions.
            EXPECT_LE(test::FfmpegPictures::largestDifference(*picture, *expected, true), 2) << "unit " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoSampleDecoderStreams,
                         ::testing::Values(Stream {VideoFormat::Codec::h264, "h264"},
                                           Stream {VideoFormat::Codec::hevc, "hevc"}),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(VideoSampleDecoder, UnitsItCannotUseGiveNoPictureAndTheNextGoodOneDecodes)
{
    const test::TempHome scratch;
    const auto file = scratch.root() / "recover.h264";
    ASSERT_TRUE(encodeAnnexB(file, VideoFormat::Codec::h264, 320, 180, 0.2));
    const auto samples = annexBSamples(file, VideoFormat::Codec::h264);
    ASSERT_FALSE(samples.empty());

    VideoSampleDecoder decoder(1);
    EncodedVideoSample noFormat = samples[0];
    noFormat.format.reset();
    EXPECT_FALSE(decoder.decode(noFormat));
    EncodedVideoSample empty = samples[0];
    empty.data.clear();
    EXPECT_FALSE(decoder.decode(empty));
    // Both units are turned away before a decoder is made for them.
    EXPECT_EQ(decoder.decodersMade(), 0u);

    EncodedVideoSample garbage = samples[0];
    // The unit keeps the valid format of samples[0], so only its data is bad.
    garbage.data = {0, 0, 0, 3, 0x65, 0xff, 0x00};
    EXPECT_FALSE(decoder.decode(garbage));
    // The good unit comes straight after the bad one, with no reset between them. One decoder in
    // total shows that the failure did not make the feed of samples start over with a new one.
    EXPECT_TRUE(decoder.decode(samples[0]));
    EXPECT_EQ(decoder.decodersMade(), 1u) << "the same format keeps its decoder";
}

} // namespace
} // namespace palomir
