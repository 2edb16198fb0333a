// Pass-through: an RTSP camera's compressed samples, from the GStreamer RTSP server through the
// RTSP client, stored as they come, with the camera's sound decoded and written as AAC.
#include "Writer/NetworkWriter.h"

#include "Media/RTSPClient.h"
#include "Network/AACDecoderBox.h"
#include "Network/NetworkChannelAudio.h"
#include "Support/SerialExecutor.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace palomir {
namespace {

using json = nlohmann::json;
using test::Ffprobe;
using namespace std::chrono_literals;

// The camera's key frames come every 25 pictures (one a second).
constexpr int kKeyFrameInterval = 25;

struct Case {
    const char* mount;
    const char* codecName;
    const char* tag;
    const char* sampleRate;
    int channels;
};

class NetworkWriterPassthrough : public ::testing::TestWithParam<Case> {};

TEST_P(NetworkWriterPassthrough, FileBeginsAtAKeyFrameAndOnlyKeyFramesAreSyncSamples)
{
    const Case& c = GetParam();
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    test::TempHome home;
    NetworkWriter writer;
    SerialExecutor decoderWorker("aac build");
    RTSPClient client(camera.openURL(c.mount), std::nullopt);
    AACDecoderBox box([&client] { return client.audioDescription(); }, decoderWorker);
    std::atomic<int> samples {0};
    std::atomic<bool> lastWasKey {true};
    // Half-way through the take the stream's format becomes a new object, as when a camera sends
    // new parameter sets: they must then stand in-band before the next key frame.
    std::atomic<int> changeFormatAt {INT32_MAX};
    std::shared_ptr<const VideoFormat> changed;
    std::vector<std::uint8_t> sequenceParameterSet;
    client.start(
        [&](const EncodedVideoSample& sample) {
            ++samples;
            lastWasKey = sample.isKeyframe;
            if (samples < changeFormatAt)
                return writer.append(sample);
            if (!changed) {
                changed = std::make_shared<VideoFormat>(*sample.format);
                sequenceParameterSet = changed->parameterSets.at(changed->parameterSets.size() - 2);
            }
            EncodedVideoSample copy = sample;
            copy.format = changed;
            writer.append(copy);
        },
        [&](const RTPAudioDepacketiser::DecodedAudio& audio) {
            PCMBufferRef buffer;
            if (auto* aac = std::get_if<RTPAudioDepacketiser::AACADTS>(&audio))
                buffer = box.decode(aac->frame);
            else if (auto* pcm = std::get_if<RTPAudioDepacketiser::PCM>(&audio))
                buffer = NetworkChannelAudio::pcmBuffer(pcm->samples, pcm->sampleRate, pcm->channelCount);
            if (buffer)
                writer.append(buffer);
        },
        [](const RTSPClient::State&) {});
    // The take starts in the middle of a group of pictures: what comes before the next key frame
    // cannot be shown on its own.
    ASSERT_TRUE(test::waitFor([&] { return samples >= 3 && !lastWasKey; }, 20s));
    const auto description = client.audioDescription();
    ASSERT_TRUE(description);
    writer.announceAudio(double(description->clockRate), int(description->channelCount));
    ASSERT_EQ(writer.start(home.root().string(), "Camera", std::chrono::steady_clock::now(), PALOMIR_CODEC_PRORES_422, 0,
                           true),
              std::nullopt);
    const int atStart = samples;
    changeFormatAt = atStart + kKeyFrameInterval + kKeyFrameInterval / 2;
    ASSERT_TRUE(test::waitFor([&] { return samples >= atStart + 3 * kKeyFrameInterval; }, 20s));
    client.stop();
    writer.stop();
    ASSERT_TRUE(writer.waitUntilFinished(30s));

    const std::string file = writer.filePath();
    json report = Ffprobe::read(file);
    json video = Ffprobe::stream(report, "video");
    EXPECT_EQ(video.value("codec_name", ""), c.codecName);
    EXPECT_EQ(video.value("codec_tag_string", ""), c.tag);
    EXPECT_EQ(video.value("width", 0), 320);
    EXPECT_EQ(video.value("height", 0), 240);
    json packets = Ffprobe::packets(file, "video");
    ASSERT_GE(packets.size(), std::size_t(2 * kKeyFrameInterval));
    EXPECT_EQ(packets.size(), writer.count());
    int keys = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const bool key = packets[i].value("flags", "").find('K') != std::string::npos;
        keys += key;
        EXPECT_EQ(key, i % kKeyFrameInterval == 0) << "packet " << i;
    }
    EXPECT_EQ(keys, int((packets.size() + kKeyFrameInterval - 1) / kKeyFrameInterval));
    EXPECT_TRUE(Ffprobe::decodesAtItsOwnTimes(file));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string sps(sequenceParameterSet.begin(), sequenceParameterSet.end());
    ASSERT_FALSE(sps.empty());
    int copies = 0;
    for (auto at = bytes.find(sps); at != std::string::npos; at = bytes.find(sps, at + 1))
        ++copies;
    // Twice in sample descriptions (the fragmented file's header, kept as free space, and the
    // finished one), once in-band.
    EXPECT_EQ(copies, 3);

    json audio = Ffprobe::stream(report, "audio");
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(audio.value("sample_rate", ""), c.sampleRate);
    EXPECT_EQ(audio.value("channels", 0), c.channels);
    // Sound from before the first key frame was dropped: the track starts with the pictures
    // (less the encoder's priming).
    const double videoStart = std::stod(video.value("start_time", "-1"));
    const double audioStart = std::stod(audio.value("start_time", "-1"));
    EXPECT_GT(videoStart, 0.0);
    EXPECT_GT(audioStart, videoStart - 0.15);
}

INSTANTIATE_TEST_SUITE_P(Streams, NetworkWriterPassthrough,
                         ::testing::Values(Case {"/h264aac", "h264", "avc1", "48000", 2},
                                           Case {"/h265pcmu", "hevc", "hvc1", "8000", 1}),
                         [](const auto& info) { return std::string(info.param.codecName); });

} // namespace
} // namespace palomir
