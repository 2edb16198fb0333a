#include "Media/RTPAudioDepacketiser.h"
#include "Media/RTPVideoDepacketiser.h"
#include "Media/RTSP.h"
#include "Support/FileUtil.h"
#include "TestSupport/LibavHandles.h"
#include "TestSupport/RTPFixture.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

using namespace palomir;
using test::CodecContextPtr;
using test::FramePtr;
using test::PacketPtr;
using test::RTPFixture;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every decoder complaint (a concealed slice, a bad header) counts as a failure of the stream we
// rebuilt.
int gDecoderErrors = 0;

void countErrors(void*, int level, const char*, va_list)
{
    if (level <= AV_LOG_ERROR)
        ++gDecoderErrors;
}

// One libavcodec decoder; counts the pictures or audio frames it gives back.
class Decoder {
public:
    Decoder(AVCodecID id, const Bytes& extradata = {})
        : context_(avcodec_alloc_context3(avcodec_find_decoder(id))), packet_(av_packet_alloc()), frame_(av_frame_alloc())
    {
        av_log_set_callback(countErrors);
        context_->thread_count = 1;
        if (!extradata.empty()) {
            context_->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(extradata.begin(), extradata.end(), context_->extradata);
            context_->extradata_size = static_cast<int>(extradata.size());
        }
        EXPECT_EQ(avcodec_open2(context_.get(), nullptr, nullptr), 0);
    }

    void decode(std::span<const std::uint8_t> data)
    {
        ASSERT_EQ(av_new_packet(packet_.get(), static_cast<int>(data.size())), 0);
        std::copy(data.begin(), data.end(), packet_->data);
        EXPECT_EQ(avcodec_send_packet(context_.get(), packet_.get()), 0);
        av_packet_unref(packet_.get());
        drain();
    }

    void finish()
    {
        avcodec_send_packet(context_.get(), nullptr);
        drain();
    }

    int frames = 0;
    std::vector<std::pair<int, int>> sizes;
    std::vector<float> firstChannel; // audio only, planar float

private:
    void drain()
    {
        while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
            ++frames;
            EXPECT_EQ(frame_->decode_error_flags, 0);
            sizes.emplace_back(frame_->width, frame_->height);
            if (frame_->format == AV_SAMPLE_FMT_FLTP) {
                const auto* samples = reinterpret_cast<const float*>(frame_->data[0]);
                firstChannel.insert(firstChannel.end(), samples, samples + frame_->nb_samples);
            }
            av_frame_unref(frame_.get());
        }
    }

    CodecContextPtr context_;
    PacketPtr packet_;
    FramePtr frame_;
};

AVCodecID decoderFor(const VideoFormat& format)
{
    return format.codec == VideoFormat::Codec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
}

std::vector<RTPVideoDepacketiser::AccessUnit> depacketise(RTPVideoDepacketiser& depacketiser,
                                                          const std::vector<RTSP::RTPPacket>& packets)
{
    std::vector<RTPVideoDepacketiser::AccessUnit> units;
    for (const auto& packet : packets)
        if (auto unit = depacketiser.append(packet))
            units.push_back(std::move(*unit));
    return units;
}

// Decodes every unit, with a fresh decoder at each change of format as the capture hub does.
void expectAllDecode(const std::vector<RTPVideoDepacketiser::AccessUnit>& units)
{
    gDecoderErrors = 0;
    std::unique_ptr<Decoder> decoder;
    std::shared_ptr<const VideoFormat> format;
    int decoded = 0;
    const auto finish = [&] {
        if (!decoder)
            return;
        decoder->finish();
        decoded += decoder->frames;
        for (const auto& size : decoder->sizes)
            EXPECT_EQ(size, std::make_pair(format->width, format->height));
    };
    for (const auto& unit : units) {
        if (unit.sample.format != format) {
            finish();
            format = unit.sample.format;
            decoder = std::make_unique<Decoder>(decoderFor(*format), format->extradata);
            EXPECT_TRUE(unit.isKeyframe) << "a new format starts at a key frame";
        }
        decoder->decode(unit.frame.data);
    }
    finish();
    EXPECT_EQ(decoded, static_cast<int>(units.size()));
    EXPECT_EQ(gDecoderErrors, 0);
}

// The stream as an Annex B elementary stream, probed by ffprobe: "width,height".
std::string ffprobeSize(const std::vector<RTPVideoDepacketiser::AccessUnit>& units, const char* extension)
{
    static constexpr std::array<std::uint8_t, 4> kStartCode = {0, 0, 0, 1};
    std::string stream;
    const auto put = [&](std::span<const std::uint8_t> nal) {
        stream.append(kStartCode.begin(), kStartCode.end());
        stream.append(nal.begin(), nal.end());
    };
    for (const auto& unit : units) {
        for (const auto& set : unit.frame.parameterSets)
            put(set);
        std::span<const std::uint8_t> data = unit.frame.data;
        while (data.size() >= 4) {
            const std::size_t length = std::size_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3];
            put(data.subspan(4, length));
            data = data.subspan(4 + length);
        }
    }
    test::TempHome home;
    const auto file = home.root() / (std::string("stream.") + extension);
    EXPECT_TRUE(FileUtil::atomicWrite(file, stream));
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '"
        + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 64> line{};
    if (!pipe || !fgets(line.data(), line.size(), pipe.get()))
        return "";
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

TEST(RTPFixtures, H264WithSetsFromSessionDescription)
{
    const auto description = RTSP::parseSDP(RTPFixture::sdp("h264_352x198"), "rtsp://127.0.0.1/live");
    ASSERT_TRUE(description.video);
    ASSERT_EQ(description.video->parameterSets.size(), 2u);
    const auto& video = *description.video;
    RTPVideoDepacketiser depacketiser(video.codec, video.clockRate, video.parameterSets);
    ASSERT_TRUE(depacketiser.formatDescription());

    const auto units = depacketise(depacketiser, RTPFixture::packets("h264_352x198"));
    ASSERT_EQ(units.size(), 20u);
    EXPECT_TRUE(units.front().isKeyframe);
    EXPECT_EQ(units.front().sample.format->width, 352);
    EXPECT_EQ(units.front().sample.format->height, 198);
    expectAllDecode(units);
    EXPECT_EQ(ffprobeSize(units, "h264"), "352,198");
    EXPECT_EQ(depacketiser.framesWithoutFormat(), 0);
}

TEST(RTPFixtures, HEVCWithSetsInBand)
{
    const auto description = RTSP::parseSDP(RTPFixture::sdp("hevc_352x198"), "rtsp://127.0.0.1/live");
    ASSERT_TRUE(description.video);
    EXPECT_EQ(description.video->codec, RTSP::MediaDescription::Codec::h265);
    RTPVideoDepacketiser depacketiser(description.video->codec, description.video->clockRate, description.video->parameterSets);
    EXPECT_FALSE(depacketiser.formatDescription());

    const auto units = depacketise(depacketiser, RTPFixture::packets("hevc_352x198"));
    ASSERT_EQ(units.size(), 20u);
    EXPECT_EQ(units.front().sample.format->width, 352);
    EXPECT_EQ(units.front().sample.format->height, 198);
    expectAllDecode(units);
    EXPECT_EQ(ffprobeSize(units, "hevc"), "352,198");
}

TEST(RTPFixtures, ResolutionChangeMidStreamMakesNewFormat)
{
    const auto description = RTSP::parseSDP(RTPFixture::sdp("h264_352x198"), "rtsp://127.0.0.1/live");
    ASSERT_TRUE(description.video);
    RTPVideoDepacketiser depacketiser(RTSP::MediaDescription::Codec::h264, 90000, description.video->parameterSets);

    auto packets = RTPFixture::packets("h264_352x198");
    auto second = RTPFixture::packets("h264_640x360");
    // Keep the second stream's timestamps clear of the first's so no unit spans both.
    const auto origin = second.front().timestamp, start = packets.back().timestamp + 3000;
    for (auto& packet : second)
        packet.timestamp = start + (packet.timestamp - origin);
    packets.insert(packets.end(), second.begin(), second.end());

    const auto units = depacketise(depacketiser, packets);
    ASSERT_EQ(units.size(), 30u);
    EXPECT_EQ(units[19].sample.format->width, 352);
    EXPECT_EQ(units[20].sample.format->width, 640);
    EXPECT_EQ(units[20].sample.format->height, 360);
    EXPECT_EQ(units[29].sample.format, units[20].sample.format);
    expectAllDecode(units);
}

TEST(RTPFixtures, AACFramesDecode)
{
    const auto description = RTSP::parseSDP(RTPFixture::sdp("aac_48000_stereo"), "rtsp://127.0.0.1/live");
    ASSERT_TRUE(description.audio);
    const RTPAudioDepacketiser depacketiser(*description.audio);
    gDecoderErrors = 0;
    Decoder decoder(AV_CODEC_ID_AAC);
    int units = 0;
    for (const auto& packet : RTPFixture::packets("aac_48000_stereo"))
        for (const auto& value : depacketiser.append(packet)) {
            decoder.decode(std::get<RTPAudioDepacketiser::AACADTS>(value).frame);
            ++units;
        }
    decoder.finish();
    // Four packets of five units: ffmpeg's RTP muxer never sends its last, partial packet.
    EXPECT_EQ(units, 20);
    EXPECT_EQ(decoder.frames, units);
    EXPECT_EQ(gDecoderErrors, 0);
    // The 440 Hz tone comes through: its level, not silence or noise.
    double energy = 0;
    for (const auto sample : decoder.firstChannel)
        energy += double(sample) * sample;
    const double rms = std::sqrt(energy / std::max<std::size_t>(decoder.firstChannel.size(), 1));
    EXPECT_GT(rms, 0.05);
}

TEST(RTPFixtures, G711MatchesFFmpegDecoders)
{
    for (const auto& [name, codecId] : {std::pair{"pcmu_8000", AV_CODEC_ID_PCM_MULAW}, std::pair{"pcma_8000", AV_CODEC_ID_PCM_ALAW}}) {
        const auto description = RTSP::parseSDP(RTPFixture::sdp(name), "rtsp://127.0.0.1/live");
        ASSERT_TRUE(description.audio) << name;
        const RTPAudioDepacketiser depacketiser(*description.audio);
        std::size_t samples = 0;
        for (const auto& packet : RTPFixture::packets(name)) {
            const auto values = depacketiser.append(packet);
            ASSERT_EQ(values.size(), 1u);
            const auto& pcm = std::get<RTPAudioDepacketiser::PCM>(values[0]);
            EXPECT_EQ(pcm.sampleRate, 8000.0);

            const CodecContextPtr context(avcodec_alloc_context3(avcodec_find_decoder(codecId)));
            context->sample_rate = 8000;
            av_channel_layout_default(&context->ch_layout, 1);
            ASSERT_EQ(avcodec_open2(context.get(), nullptr, nullptr), 0);
            const PacketPtr avPacket(av_packet_alloc());
            ASSERT_EQ(av_new_packet(avPacket.get(), static_cast<int>(packet.payload.size())), 0);
            std::copy(packet.payload.begin(), packet.payload.end(), avPacket->data);
            ASSERT_EQ(avcodec_send_packet(context.get(), avPacket.get()), 0);
            const FramePtr frame(av_frame_alloc());
            ASSERT_EQ(avcodec_receive_frame(context.get(), frame.get()), 0);
            const auto* reference = reinterpret_cast<const std::int16_t*>(frame->data[0]);
            EXPECT_EQ(pcm.samples, std::vector<std::int16_t>(reference, reference + frame->nb_samples)) << name;
            samples += pcm.samples.size();
        }
        EXPECT_EQ(samples, 1600u) << name; // 0.2 s at 8 kHz
    }
}

} // namespace
