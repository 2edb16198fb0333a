#include "PixelBuffer/PixelBuffer.h"
#include "Support/ThreadName.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/SmallDisk.h"
#include "TestSupport/StarvedThreads.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"
#include "Writer/BoxReader.h"
#include "Writer/ChannelWriter.h"
#include "Writer/MovieFile.h"
#include "Writer/MovieHeaderBuilder.h"
#include "Writer/TakeFile.h"
#include "Writer/WriterCodec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace palomir;
using nlohmann::json;
using test::Ffprobe;

namespace {

constexpr std::chrono::seconds kWaitLimit{10};
// Half the queue of a 25 fps take: paced appends never find it full.
constexpr std::uint64_t kPacedQueue = 12;

WriterFormat smallFormat(std::uint32_t audioChannels, std::int64_t frameDuration = 1001,
                         std::int64_t timeScale = 30000)
{
    return WriterFormat{128, 72, frameDuration, timeScale, false, audioChannels, 48000};
}

// A grey picture with a bright bar that moves with the frame number.
PixelBufferRef picture(std::uint32_t width, std::uint32_t height, int frame = 0)
{
    PixelBufferRef buffer = PixelBuffer::make(width, height, PixelBuffer::Format::UYVY);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->row(y);
        for (std::uint32_t x = 0; x < width; x += 2) {
            bool bar = (x / 8 + y / 8 + std::uint32_t(frame)) % 4 == 0;
            row[x * 2] = 128;
            row[x * 2 + 1] = bar ? 200 : 60;
            row[x * 2 + 2] = 128;
            row[x * 2 + 3] = bar ? 200 : 60;
        }
    }
    return buffer;
}

std::vector<std::int32_t> tone(std::uint32_t frames, std::uint32_t channels)
{
    std::vector<std::int32_t> samples(std::size_t{frames} * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int32_t>((i % 97) * 20'000'000);
    return samples;
}

// A 1 kHz sine in every channel, channel c at (c + 1) / (channels + 1) of half full scale, so each
// channel is told apart by its level; `start` continues the wave from an earlier span.
std::vector<std::int32_t> sines(std::uint32_t frames, std::uint32_t channels, std::uint64_t start)
{
    std::vector<std::int32_t> samples(std::size_t{frames} * channels);
    for (std::uint32_t i = 0; i < frames; ++i) {
        double wave = std::sin(2 * M_PI * 1000.0 * double(start + i) / 48000.0);
        for (std::uint32_t c = 0; c < channels; ++c)
            samples[std::size_t{i} * channels + c] =
                static_cast<std::int32_t>(wave * 0.5 * 2147483647.0 * (c + 1) / (channels + 1));
    }
    return samples;
}

// The top-level boxes of a file, in order, and the body of its last movie header.
struct FileBoxes {
    std::vector<std::string> types;
    std::vector<std::uint8_t> header;
};

FileBoxes fileBoxes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    FileBoxes result;
    BoxReader reader(bytes);
    while (auto box = reader.nextBox()) {
        std::uint32_t t = box->type;
        result.types.push_back({char(t >> 24), char(t >> 16), char(t >> 8), char(t)});
        if (t == BoxReader::fourCC("moov"))
            result.header.assign(box->body.begin(), box->body.end());
    }
    return result;
}

// The channel layout tag of the first sound description in a movie header, or 0.
std::uint32_t channelLayoutTag(const std::vector<std::uint8_t>& moov)
{
    BoxReader tracks(moov);
    while (auto trak = tracks.nextBox()) {
        auto mdia = BoxReader::find(trak->body, BoxReader::fourCC("mdia"));
        auto minf = mdia ? BoxReader::find(mdia->body, BoxReader::fourCC("minf")) : std::nullopt;
        if (!minf || !BoxReader::find(minf->body, BoxReader::fourCC("smhd")))
            continue;
        auto stbl = BoxReader::find(minf->body, BoxReader::fourCC("stbl"));
        auto stsd = stbl ? BoxReader::find(stbl->body, BoxReader::fourCC("stsd")) : std::nullopt;
        if (!stsd)
            return 0;
        auto entry = BoxReader::find(stsd->body.subspan(8), BoxReader::fourCC("in32"));
        if (!entry)
            entry = BoxReader::find(stsd->body.subspan(8), BoxReader::fourCC("mp4a"));
        std::size_t fixed = entry && entry->body.size() > 9 && entry->body[9] == 1 ? 44 : 28;
        auto chan = entry ? BoxReader::find(entry->body.subspan(fixed), BoxReader::fourCC("chan")) : std::nullopt;
        if (!chan)
            return 0;
        BoxReader reader(chan->body);
        reader.skip(4);
        return reader.u32();
    }
    return 0;
}

template <typename Predicate>
bool waitFor(Predicate done)
{
    return test::waitFor(done, kWaitLimit);
}

double rate(const json& stream, const char* key)
{
    std::string text = stream.value(key, "0/1");
    auto slash = text.find('/');
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// A number ffprobe may give as text; -1 when absent.
long long integer(const json& stream, const char* key)
{
    if (!stream.is_object() || !stream.contains(key))
        return -1;
    const json& value = stream[key];
    return value.is_string() ? std::stoll(value.get<std::string>()) : value.get<long long>();
}

class ChannelWriterTest : public testing::Test {
protected:
    std::string base(const std::string& name) const { return (home_.root() / "Takes" / name).string(); }
    void checkChannels(PalomirCodec codec);

    // Writes `frames` pictures, each followed by one video frame's worth of audio, and closes.
    std::string record(ChannelWriter& writer, const std::string& name, PalomirCodec codec,
                       const WriterFormat& format, int frames, const std::string& title = "")
    {
        EXPECT_EQ(writer.open(base(name), title, codec, 0, format), std::nullopt);
        auto audioPerFrame = static_cast<std::uint32_t>(format.audioSampleRate * format.frameDuration / format.timeScale);
        for (int n = 0; n < frames; ++n) {
            // Paced to keep the queue below its bound: a take longer than the queue is not a burst.
            EXPECT_TRUE(waitFor([&] { return writer.framesWritten() + kPacedQueue > std::uint64_t(n); }));
            EXPECT_TRUE(writer.appendVideo(picture(format.width, format.height, n), n));
            if (format.audioChannels != 0) {
                auto samples = tone(audioPerFrame, format.audioChannels);
                EXPECT_TRUE(writer.appendAudio(samples.data(), audioPerFrame, 0));
            }
        }
        writer.close();
        EXPECT_FALSE(writer.failed()) << writer.failureReason();
        return writer.filePath();
    }

    test::TempHome home_;
};

TEST(WriterCodec, TableRatesAndKeyFrames)
{
    EXPECT_EQ(WriterCodec::averageBitRate(0, 1920, 1080, 30000.0 / 1001.0), 7'457'502u);
    EXPECT_EQ(WriterCodec::averageBitRate(5'000'000, 1920, 1080, 30000.0 / 1001.0), 5'000'000u);
    EXPECT_EQ(WriterCodec::keyFrameInterval(30000.0 / 1001.0), 30);
    EXPECT_EQ(WriterCodec::keyFrameInterval(12.5), 13); // halves away from zero
    EXPECT_EQ(WriterCodec::forCode(42).code, PALOMIR_CODEC_PRORES_422);
    EXPECT_FALSE(WriterCodec::forCode(PALOMIR_CODEC_PRORES_4444_XQ).usesBitRate);
    EXPECT_TRUE(WriterCodec::forCode(PALOMIR_CODEC_HEVC).aacAudio);
}

TEST_F(ChannelWriterTest, EachCodecWritesItsTagProfileAudioAndTitle)
{
    struct Case {
        PalomirCodec codec;
        const char* tag;
        const char* profile;
        std::uint32_t audioChannels;
        const char* audioCodec;
        const char* layout;
        bool interlaced;
    };
    const Case cases[] = {
        {PALOMIR_CODEC_PRORES_422, "apcn", "Standard", 2, "pcm_s32le", "stereo", false},
        {PALOMIR_CODEC_PRORES_422_HQ, "apch", "HQ", 1, "pcm_s32le", "mono", true},
        {PALOMIR_CODEC_PRORES_422_LT, "apcs", "LT", 2, "pcm_s32le", "stereo", false},
        {PALOMIR_CODEC_PRORES_4444, "ap4h", "4444", 2, "pcm_s32le", "stereo", false},
        {PALOMIR_CODEC_H264, "avc1", "High", 2, "aac", "stereo", true},
        {PALOMIR_CODEC_HEVC, "hvc1", "Main", 1, "aac", "mono", false},
        {PALOMIR_CODEC_PRORES_422_PROXY, "apco", "Proxy", 2, "pcm_s32le", "stereo", false},
        {PALOMIR_CODEC_PRORES_4444_XQ, "ap4x", "XQ", 3, "pcm_s32le", "", false}, // discrete channels
    };
    constexpr int kFrames = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ChannelWriter writer;
        WriterFormat format = smallFormat(c.audioChannels);
        format.interlaced = c.interlaced;
        std::string file = record(writer, std::string("cam ") + c.tag, c.codec, format, kFrames, "Camera 1 – Wide");
        EXPECT_EQ(writer.framesWritten(), std::uint64_t(kFrames));
        json report = Ffprobe::read(file);
        json video = Ffprobe::stream(report, "video");
        json audio = Ffprobe::stream(report, "audio");
        ASSERT_TRUE(video.is_object());
        ASSERT_TRUE(audio.is_object());
        EXPECT_EQ(video.value("codec_tag_string", ""), c.tag);
        EXPECT_EQ(video.value("profile", ""), c.profile);
        EXPECT_EQ(video.value("width", 0), 128);
        EXPECT_EQ(video.value("height", 0), 72);
        EXPECT_EQ(integer(video, "nb_read_packets"), kFrames);
        EXPECT_NEAR(rate(video, "r_frame_rate"), 30000.0 / 1001.0, 1e-6);
        EXPECT_EQ(video.value("field_order", ""), c.interlaced ? "tt" : "progressive");
        EXPECT_EQ(audio.value("codec_name", ""), c.audioCodec);
        EXPECT_EQ(integer(audio, "sample_rate"), 48000);
        EXPECT_EQ(audio.value("channels", 0), int(c.audioChannels));
        if (*c.layout)
            EXPECT_EQ(audio.value("channel_layout", ""), c.layout);
        else
            EXPECT_FALSE(audio.contains("channel_layout"));
        // One QuickTime metadata item, not the older user-data title.
        EXPECT_EQ(report["format"]["tags"].value("com.apple.quicktime.title", ""), "Camera 1 – Wide");
        EXPECT_FALSE(report["format"]["tags"].contains("title"));
    }
}

TEST_F(ChannelWriterTest, TakeOfNFramesHasNFramesAndTheMatchingAudio)
{
    constexpr int kFrames = 12; // 0.48 s at 25 fps: 1920 samples a frame
    for (PalomirCodec codec : {PALOMIR_CODEC_PRORES_422_PROXY, PALOMIR_CODEC_H264}) {
        SCOPED_TRACE(codec);
        ChannelWriter writer;
        std::string file = record(writer, "take " + std::to_string(codec), codec, smallFormat(2, 1, 25), kFrames);
        json report = Ffprobe::read(file);
        json video = Ffprobe::stream(report, "video");
        json audio = Ffprobe::stream(report, "audio");
        ASSERT_TRUE(video.is_object() && audio.is_object());
        EXPECT_EQ(integer(video, "nb_read_packets"), kFrames);
        // Pictures lie on their slots whatever the sound: the AAC encoder's priming is trimmed by
        // the edit list, not added to the first picture.
        EXPECT_NEAR(std::stod(video.value("duration", "0")), 0.48, 1e-6);
        if (codec == PALOMIR_CODEC_H264)
            EXPECT_NEAR(std::stod(audio.value("duration", "0")), 0.48, 1e-3);
        else
            EXPECT_EQ(integer(audio, "duration_ts"), kFrames * 1920);
    }
}

TEST_F(ChannelWriterTest, EveryCodecFinishesAsAnOrdinaryMovieWithEveryPictureOnItsSlot)
{
    constexpr int kFrames = 75; // 2.5 s: a whole fragment and part of the next
    constexpr int kAudioPerFrame = 48000 * 1001 / 30000;
    for (PalomirCodec codec : {PALOMIR_CODEC_PRORES_422, PALOMIR_CODEC_PRORES_422_HQ, PALOMIR_CODEC_PRORES_422_LT,
                               PALOMIR_CODEC_PRORES_4444, PALOMIR_CODEC_H264, PALOMIR_CODEC_HEVC,
                               PALOMIR_CODEC_PRORES_422_PROXY, PALOMIR_CODEC_PRORES_4444_XQ}) {
        SCOPED_TRACE(codec);
        ChannelWriter writer;
        std::string file = record(writer, "movie " + std::to_string(codec), codec, smallFormat(2), kFrames, "Cam");
        EXPECT_EQ(writer.framesWritten(), std::uint64_t(kFrames));
        json report = Ffprobe::read(file);
        json video = Ffprobe::stream(report, "video");
        json audio = Ffprobe::stream(report, "audio");
        ASSERT_TRUE(video.is_object() && audio.is_object());
        // The sample table lists every picture, as many as there are packets.
        EXPECT_EQ(integer(video, "nb_frames"), kFrames);
        EXPECT_EQ(integer(video, "nb_read_packets"), kFrames);
        if (WriterCodec::forCode(codec).aacAudio)
            EXPECT_EQ(integer(audio, "nb_frames"), integer(audio, "nb_read_packets"));
        else
            EXPECT_EQ(integer(audio, "duration_ts"), kFrames * kAudioPerFrame);
        EXPECT_EQ(report["format"]["tags"].value("com.apple.quicktime.title", ""), "Cam");
        EXPECT_TRUE(Ffprobe::decodes(file));

        // One header, after the media; the fragmented form's boxes are free space now.
        FileBoxes boxes = fileBoxes(file);
        EXPECT_EQ(std::count(boxes.types.begin(), boxes.types.end(), "moov"), 1);
        EXPECT_EQ(boxes.types.back(), "moov");
        EXPECT_EQ(std::count(boxes.types.begin(), boxes.types.end(), "moof"), 0);
        EXPECT_EQ(std::count(boxes.types.begin(), boxes.types.end(), "mfra"), 0);

        // Both tracks start at 0 and picture n is shown at n × 1001/30000 s.
        EXPECT_EQ(video.value("time_base", ""), "1/30000");
        EXPECT_EQ(video.value("start_time", ""), "0.000000");
        EXPECT_EQ(audio.value("start_time", ""), "0.000000");
        json packets = Ffprobe::packets(file, "video");
        ASSERT_EQ(packets.size(), std::size_t(kFrames));
        for (int n = 0; n < kFrames; ++n)
            EXPECT_EQ(integer(packets[n], "pts"), n * 1001) << "picture " << n;
    }
}

// Takes of 1 to 16 channels: the channel layout record, ffprobe's reading, and the level of every
// channel after decoding.
void ChannelWriterTest::checkChannels(PalomirCodec codec)
{
    constexpr int kFrames = 12; // 0.4 s
    constexpr std::uint32_t kAudioPerFrame = 48000 * 1001 / 30000;
    for (std::uint32_t channels = 1; channels <= 16; ++channels) {
        SCOPED_TRACE(std::to_string(codec) + ": " + std::to_string(channels) + " channels");
        bool aac = WriterCodec::forCode(codec).aacAudio;
        ChannelWriter writer;
        ASSERT_EQ(writer.open(base("layout " + std::to_string(codec) + " " + std::to_string(channels)), "",
                              codec, 0, smallFormat(channels)),
                  std::nullopt);
        for (int n = 0; n < kFrames; ++n) {
            writer.appendVideo(picture(128, 72, n), n);
            auto samples = sines(kAudioPerFrame, channels, std::uint64_t(n) * kAudioPerFrame);
            writer.appendAudio(samples.data(), kAudioPerFrame, 0);
        }
        writer.close();
        ASSERT_FALSE(writer.failed()) << writer.failureReason();
        json audio = Ffprobe::stream(Ffprobe::read(writer.filePath()), "audio");
        if (aac && channels > 8 && channels < 16) {
            // FFmpeg's AAC encoder has no layout of full-range channels for these counts.
            EXPECT_TRUE(audio.is_null());
            continue;
        }
        ASSERT_TRUE(audio.is_object());
        EXPECT_EQ(audio.value("channels", 0), int(channels));
        std::string layout = audio.value("channel_layout", "");
        if (channels <= 2)
            EXPECT_EQ(layout, channels == 1 ? "mono" : "stereo");
        else
            EXPECT_EQ(layout.find("LFE"), std::string::npos) << layout;
        std::uint32_t tag = channels == 1 ? 0x640001 : channels == 2 ? 0x650002 : 0x930000 | channels;
        EXPECT_EQ(channelLayoutTag(fileBoxes(writer.filePath()).header), tag);

        // Every channel comes back at its own level: none is filtered away, none swapped.
        std::vector<float> sound = Ffprobe::sound(writer.filePath());
        ASSERT_GE(sound.size(), std::size_t{channels} * 12000);
        std::vector<double> power(channels, 0.0);
        std::size_t skip = std::size_t{channels} * 4096; // past the encoder's start
        for (std::size_t i = skip; i < sound.size(); ++i)
            power[i % channels] += double(sound[i]) * sound[i];
        for (std::uint32_t c = 0; c < channels; ++c) {
            double expected = 0.5 * (c + 1) / (channels + 1) / std::sqrt(2.0);
            double level = std::sqrt(power[c] / double((sound.size() - skip) / channels));
            EXPECT_NEAR(20 * std::log10(level / expected), 0.0, 1.0) << "channel " << c + 1;
        }
    }
}

TEST_F(ChannelWriterTest, PCMChannelsAreLabelledAndEachKeepsItsLevel)
{
    checkChannels(PALOMIR_CODEC_PRORES_422_PROXY);
}

TEST_F(ChannelWriterTest, AACChannelsAreLabelledAndEachKeepsItsLevel)
{
    checkChannels(PALOMIR_CODEC_H264);
}

TEST_F(ChannelWriterTest, NeverOverwritesAndCreatesTheFolder)
{
    std::filesystem::create_directories(base(""));
    std::ofstream(base("clash") + ".mov") << "earlier take";
    ChannelWriter writer;
    EXPECT_EQ(record(writer, "clash", PALOMIR_CODEC_PRORES_422_PROXY, smallFormat(0), 2), base("clash") + "-2.mov");
    std::ifstream earlier(base("clash") + ".mov");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier take");

    ChannelWriter nested;
    EXPECT_EQ(record(nested, "day 2/cam", PALOMIR_CODEC_PRORES_422_PROXY, smallFormat(0), 1), base("day 2/cam") + ".mov");
}

TEST_F(ChannelWriterTest, AThousandTakesWithOneNameRefuseTheNext)
{
    std::filesystem::create_directories(base(""));
    std::ofstream(base("full") + ".mov") << "x";
    for (int n = 2; n <= 999; ++n)
        std::ofstream(base("full") + "-" + std::to_string(n) + ".mov") << "x";
    ChannelWriter writer;
    EXPECT_EQ(writer.open(base("full"), "", PALOMIR_CODEC_PRORES_422, 0, smallFormat(0)),
              "There are already a thousand takes with this name in this folder. "
              "Choose a different destination.");
    EXPECT_FALSE(std::filesystem::exists(base("full") + "-1000.mov"));
    EXPECT_EQ(writer.filePath(), "");
    EXPECT_FALSE(writer.appendVideo(picture(128, 72), 0));
}

TEST_F(ChannelWriterTest, WithoutABoundTheNamesCountOnAndRacingReservationsNeverShareOne)
{
    std::filesystem::create_directories(base(""));
    std::ofstream(base("busy") + ".mov") << "x";
    for (int n = 2; n <= 999; ++n)
        std::ofstream(base("busy") + "-" + std::to_string(n) + ".mov") << "x";
    ChannelWriter writer;
    ASSERT_EQ(writer.open(base("busy"), "", PALOMIR_CODEC_PRORES_422_PROXY, 0, smallFormat(0), INT_MAX), std::nullopt);
    EXPECT_EQ(writer.filePath(), base("busy") + "-1000.mov");

    constexpr int kThreads = 8;
    std::vector<std::string> paths(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { paths[i] = TakeFile::reserve(base("race"), INT_MAX).path; });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> distinct(paths.begin(), paths.end());
    EXPECT_EQ(distinct.size(), std::size_t {kThreads});
    EXPECT_FALSE(distinct.contains(""));
    EXPECT_TRUE(distinct.contains(base("race") + ".mov"));
    EXPECT_TRUE(distinct.contains(base("race") + "-8.mov"));
}

TEST_F(ChannelWriterTest, ABGRATakeTakesBGRAPicturesOnly)
{
    ChannelWriter writer;
    WriterFormat format = smallFormat(0);
    format.pictureFormat = PixelBuffer::Format::BGRA;
    ASSERT_EQ(writer.open(base("bgra"), "", PALOMIR_CODEC_H264, 0, format), std::nullopt);
    EXPECT_FALSE(writer.appendVideo(picture(128, 72), 0));
    for (int n = 0; n < 5; ++n) {
        PixelBufferRef bgra = PixelBuffer::make(128, 72, PixelBuffer::Format::BGRA);
        for (std::uint32_t y = 0; y < 72; ++y)
            for (std::uint32_t x = 0; x < 128; ++x) {
                std::uint8_t* pixel = bgra->row(y) + 4 * x;
                pixel[0] = 0, pixel[1] = 0, pixel[2] = 255, pixel[3] = 255; // red
            }
        EXPECT_TRUE(writer.appendVideo(bgra, n));
    }
    writer.close();
    ASSERT_FALSE(writer.failed()) << writer.failureReason();
    EXPECT_EQ(writer.framesWritten(), 5u);
    EXPECT_EQ(writer.framesDropped(), 1u);
    json video = Ffprobe::stream(Ffprobe::read(writer.filePath()), "video");
    EXPECT_EQ(integer(video, "nb_read_packets"), 5);
    // Read back as RGB the picture is red, not the colours of bytes taken for '2vuy'.
    const std::string rgb = base("bgra.rgb");
    ASSERT_EQ(test::runShell("ffmpeg -loglevel error -y -i '" + writer.filePath()
                             + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + rgb + "'").status, 0);
    std::ifstream in(rgb, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(raw.size(), 128u * 72 * 3);
    const std::size_t middle = (36 * 128 + 64) * 3;
    EXPECT_NEAR(static_cast<std::uint8_t>(raw[middle]), 255, 8);
    EXPECT_NEAR(static_cast<std::uint8_t>(raw[middle + 1]), 0, 8);
    EXPECT_NEAR(static_cast<std::uint8_t>(raw[middle + 2]), 0, 8);
}

TEST_F(ChannelWriterTest, OpenRefusalsCarryTheirSentences)
{
    std::filesystem::create_directories(base(""));
    std::ofstream(base("plain file")) << "x";
    struct Case {
        std::string path;
        PalomirCodec codec;
        WriterFormat format;
        std::string sentence;
    };
    const Case cases[] = {
        {base("a"), PALOMIR_CODEC_PRORES_422, WriterFormat {0, 72, 1001, 30000},
         "The channel has no locked video format to record."},
        {base("a"), PALOMIR_CODEC_PRORES_422, WriterFormat {128, 72, 1001, 0},
         "The channel has no locked video format to record."},
        {"", PALOMIR_CODEC_PRORES_422, smallFormat(0), "The recording destination is not a usable path."},
        {base("odd"), PALOMIR_CODEC_H264, WriterFormat {127, 71, 1001, 30000},
         "This computer cannot encode the selected codec at the incoming signal format."},
        {base("plain file") + "/take", PALOMIR_CODEC_PRORES_422, smallFormat(0),
         "Could not create the output file: the folder is no longer there; choose another folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        ChannelWriter writer;
        EXPECT_EQ(writer.open(c.path, "", c.codec, 0, c.format), c.sentence);
    }
    EXPECT_FALSE(std::filesystem::exists(base("odd") + ".mov"));
}

// Frames of this size take the worker long enough that a burst of appends always finds it busy.
WriterFormat busyFormat(std::uint32_t audioChannels)
{
    return WriterFormat{960, 540, 1, 25, false, audioChannels, 48000};
}

// A writer starved of time on a busy machine while a capture card brings 1080p25 pictures: the
// queue never holds more than a second of them. To make room the oldest waiting picture is dropped,
// never the take's first, and counted, and each leaves a gap at its time: the file ends with the
// newest pictures on their slots.
TEST_F(ChannelWriterTest, AStalledWriterHoldsASecondOfPicturesAndDropsTheOldestOnTheirSlots)
{
    constexpr int kPictures = 100;
    const WriterFormat format {1920, 1080, 1, 25, false, 0, 48000};
    const int bound = ChannelWriter::maxPendingVideo(format);
    EXPECT_EQ(bound, 25);
    ChannelWriter writer;
    ASSERT_EQ(writer.open(base("stalled"), "", PALOMIR_CODEC_PRORES_422_PROXY, 0, format), std::nullopt);
    const PixelBufferRef frame = picture(1920, 1080);
    int deepest = 0;
    {
        test::StarvedThreads stalled("palomir writer");
        ASSERT_EQ(stalled.count(), 1u);
        for (int n = 0; n < kPictures; ++n) {
            EXPECT_TRUE(writer.appendVideo(frame, n));
            deepest = std::max(deepest, writer.pendingVideo());
        }
    }
    EXPECT_LE(deepest, bound);
    EXPECT_GE(deepest, bound - 1); // the writer did stall: its queue filled
    writer.close();
    ASSERT_FALSE(writer.failed()) << writer.failureReason();
    EXPECT_EQ(writer.framesWritten() + writer.framesDropped(), std::uint64_t(kPictures));
    EXPECT_GE(writer.framesDropped(), std::uint64_t(kPictures - 2 * bound));
    json packets = Ffprobe::packets(writer.filePath(), "video");
    ASSERT_EQ(packets.size(), writer.framesWritten());
    EXPECT_NEAR(std::stod(packets.front().value("pts_time", "1")), 0.0, 1e-9);
    // The newest pictures are the ones kept, each on its own slot.
    for (std::size_t i = packets.size() - std::size_t(bound - 1), slot = kPictures - std::size_t(bound - 1);
         i < packets.size(); ++i, ++slot)
        EXPECT_NEAR(std::stod(packets[i].value("pts_time", "0")), double(slot) * 0.04, 1e-6) << "packet " << i;
}

// A close in bounded time (a quit on a machine too busy to keep up): the pictures the worker
// encoded before the time to drain ran out stay, those still queued then are dropped and counted as
// dropped at the stop, every block of sound stays, and the file is finished and plays to its end.
// With time enough, nothing is dropped.
TEST_F(ChannelWriterTest, PicturesStillQueuedWhenTheTimeToDrainRunsOutAreDroppedAndTheFileIsFinished)
{
    constexpr int kBurst = 24;
    const WriterFormat full {1920, 1080, 1, 25, false, 2, 48000};
    const auto samples = tone(1920, 2);
    const PixelBufferRef frame = picture(1920, 1080);
    for (const bool timeRunsOut : {false, true}) {
        SCOPED_TRACE(timeRunsOut ? "the time runs out" : "time enough");
        ChannelWriter writer;
        ASSERT_EQ(writer.open(base(timeRunsOut ? "late" : "in time"), "", PALOMIR_CODEC_PRORES_422_HQ, 0, full),
                  std::nullopt);
        // The take has begun before the burst: its first picture is written.
        ASSERT_TRUE(writer.appendVideo(frame, 0));
        ASSERT_TRUE(writer.appendAudio(samples.data(), 1920, 0));
        ASSERT_TRUE(test::waitFor([&] { return writer.framesWritten() == 1; }, std::chrono::seconds(30)));
        for (int n = 1; n < kBurst; ++n) {
            ASSERT_TRUE(writer.appendVideo(frame, n));
            ASSERT_TRUE(writer.appendAudio(samples.data(), 1920, 0));
        }
        const auto now = std::chrono::steady_clock::now();
        writer.close(timeRunsOut ? now : now + std::chrono::minutes(10));
        EXPECT_FALSE(writer.failed()) << writer.failureReason();
        EXPECT_EQ(writer.framesWritten() + writer.framesDropped(), std::uint64_t(kBurst));
        EXPECT_EQ(writer.framesDroppedAtStop(), writer.framesDropped());
        if (timeRunsOut)
            EXPECT_GT(writer.framesDroppedAtStop(), 0u) << "every queued 1080p picture encoded at once";
        else
            EXPECT_EQ(writer.framesDropped(), 0u);
        EXPECT_TRUE(Ffprobe::decodes(writer.filePath()));
        const auto report = Ffprobe::read(writer.filePath());
        EXPECT_EQ(integer(Ffprobe::stream(report, "video"), "nb_read_packets"), (long long)writer.framesWritten());
        EXPECT_EQ(integer(Ffprobe::stream(report, "audio"), "duration_ts"), kBurst * 1920LL);
    }
}

TEST_F(ChannelWriterTest, DroppedAudioLeavesNoHoleInTheTimeline)
{
    ChannelWriter writer;
    ASSERT_EQ(writer.open(base("audio burst"), "", PALOMIR_CODEC_PRORES_422_PROXY, 0, busyFormat(2)), std::nullopt);
    ASSERT_TRUE(writer.appendVideo(picture(960, 540), 0));
    auto samples = tone(480, 2);
    int packets = 0, refused = 0;
    while (refused < 20 && packets < 5000) {
        refused += !writer.appendAudio(samples.data(), 480, 0);
        ++packets;
    }
    ASSERT_GE(refused, 20);
    writer.close();
    ASSERT_FALSE(writer.failed()) << writer.failureReason();
    EXPECT_EQ(writer.framesDropped(), 0u); // the take lost sound, not a picture
    json audio = Ffprobe::stream(Ffprobe::read(writer.filePath()), "audio");
    ASSERT_TRUE(audio.is_object());
    EXPECT_EQ(integer(audio, "duration_ts"), packets * 480); // dropped spans became silence
}

// Pictures missed while the sound goes on (a programme whose frame loop was held up): when the
// sound ends a fragment between the picture before the gap and the one after it, the pictures
// after it still lie on their own slots, beside their sound. The gap starts at each slot of the
// first fragment's second half in turn, so some meet the fragment's end whatever the encoder holds.
TEST_F(ChannelWriterTest, PicturesAfterAGapKeepTheirSlotsWhenTheSoundEndsAFragmentInIt)
{
    constexpr int kAudioPerFrame = 1920; // 25 fps
    constexpr int kGap = 15;
    for (PalomirCodec codec : {PALOMIR_CODEC_PRORES_422_LT, PALOMIR_CODEC_H264}) {
        for (int gapAt = 18; gapAt < 34; ++gapAt) {
            SCOPED_TRACE(std::to_string(codec) + ", gap at " + std::to_string(gapAt));
            std::vector<int> slots;
            for (int n = 0; n < gapAt + 2 * kGap; ++n)
                if (n < gapAt || n >= gapAt + kGap)
                    slots.push_back(n);
            ChannelWriter writer;
            ASSERT_EQ(writer.open(base("gap " + std::to_string(codec) + " " + std::to_string(gapAt)), "", codec, 0,
                                  smallFormat(2, 1, 25)),
                      std::nullopt);
            // Each picture, then the sound up to its end (the missed slots' sound with it), as the
            // programme recorder hands them on.
            int soundUpTo = 0;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                ASSERT_TRUE(waitFor([&] { return writer.framesWritten() + kPacedQueue > i; }));
                ASSERT_TRUE(writer.appendVideo(picture(128, 72, slots[i]), slots[i]));
                for (; soundUpTo <= slots[i]; ++soundUpTo) {
                    auto samples = tone(kAudioPerFrame, 2);
                    ASSERT_TRUE(writer.appendAudio(samples.data(), kAudioPerFrame, 0));
                }
            }
            writer.close();
            ASSERT_FALSE(writer.failed()) << writer.failureReason();
            json packets = Ffprobe::packets(writer.filePath(), "video");
            ASSERT_EQ(packets.size(), slots.size());
            for (std::size_t i = 0; i < slots.size(); ++i)
                EXPECT_NEAR(std::stod(packets[i].value("pts_time", "0")), slots[i] * 0.04, 1e-6) << "picture " << i;
        }
    }
}

TEST_F(ChannelWriterTest, AudioBeforeTheFirstFrameBackwardFramesAndForeignPicturesAreNotWritten)
{
    ChannelWriter writer;
    ASSERT_EQ(writer.open(base("early"), "", PALOMIR_CODEC_PRORES_422_PROXY, 0, smallFormat(1, 1, 25)), std::nullopt);
    auto samples = tone(1920, 1);
    EXPECT_TRUE(writer.appendAudio(samples.data(), 1920, 0)); // before any picture
    EXPECT_TRUE(writer.appendVideo(picture(128, 72), 5));      // the session starts here
    EXPECT_TRUE(writer.appendAudio(samples.data(), 1920, 0));
    EXPECT_TRUE(writer.appendVideo(picture(128, 72), 6));
    EXPECT_TRUE(writer.appendVideo(picture(128, 72), 6)); // no later than the one before: dropped
    EXPECT_FALSE(writer.appendVideo(picture(64, 72), 7)); // not the take's size: dropped
    EXPECT_FALSE(writer.appendVideo(PixelBuffer::make(128, 72, PixelBuffer::Format::BGRA), 7)); // nor its format
    EXPECT_TRUE(writer.appendAudio(samples.data(), 1920, 0));
    writer.close();
    EXPECT_EQ(writer.framesWritten(), 2u);
    EXPECT_EQ(writer.framesDropped(), 3u);
    json report = Ffprobe::read(writer.filePath());
    EXPECT_EQ(integer(Ffprobe::stream(report, "audio"), "duration_ts"), 2 * 1920);
    json video = Ffprobe::stream(report, "video");
    EXPECT_EQ(integer(video, "nb_read_packets"), 2);
    EXPECT_NEAR(std::stod(video.value("start_time", "1")), 0.0, 1e-9); // the take starts at 0
}

TEST_F(ChannelWriterTest, ARefusedWriteKeepsItsFirstReason)
{
    // A file size limit makes the disk refuse the first fragment.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    ChannelWriter writer;
    Failure failure = writer.open(base("full disk"), "", PALOMIR_CODEC_PRORES_422_HQ, 0, smallFormat(2, 1, 25));
    bool opened = !failure;
    auto samples = tone(1920, 2);
    int n = 0;
    for (; opened && n < 200 && writer.appendVideo(picture(128, 72, n), n); ++n) {
        writer.appendAudio(samples.data(), 1920, 0);
        if (n > 60 && !waitFor([&] { return writer.framesWritten() == std::uint64_t(n + 1) || writer.failed(); }))
            break;
    }
    bool failedDuringTake = writer.failed();
    writer.close();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(failure, std::nullopt);
    EXPECT_TRUE(failedDuringTake);
    EXPECT_LT(n, 200);
    // Not even the first fragment fitted: the file goes, and the reason says so after the cause.
    EXPECT_EQ(writer.failureReason(),
              std::string("The destination volume rejected a write: the file is larger than the disk allows; choose a "
                          "folder on another disk. ")
                  + MovieFile::kRemovedSentence);
    EXPECT_FALSE(std::filesystem::exists(writer.filePath()));
    EXPECT_FALSE(writer.appendVideo(picture(128, 72), 500));
    EXPECT_FALSE(writer.appendAudio(samples.data(), 1920, 0));
}

// A picture of noise: ProRes cannot make it small, so two seconds of 720p fill a megabyte.
PixelBufferRef noise(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    PixelBufferRef buffer = PixelBuffer::make(width, height, PixelBuffer::Format::UYVY);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width * 2; ++x) {
            state = state * 1664525u + 1013904223u;
            buffer->row(y)[x] = std::uint8_t(16 + (state >> 24) % 220);
        }
    return buffer;
}

// A take on a 1 MiB disk that fills inside the first fragment. Ends the process: 0 when the writer
// failed on the full disk and left no file, with a reason that says so.
[[noreturn]] void fillASmallDiskInsideTheFirstFragment(const std::filesystem::path& folder)
{
    if (!test::SmallDisk::mount(folder, 1 << 20))
        std::_Exit(3);
    ChannelWriter writer;
    if (writer.open((folder / "full").string(), "", PALOMIR_CODEC_PRORES_422_PROXY, 0,
                    WriterFormat {1280, 720, 1, 25, false, 2, 48000}))
        std::_Exit(2);
    auto samples = tone(1920, 2);
    for (int n = 0; n < 100 && !writer.failed(); ++n) {
        writer.appendVideo(noise(1280, 720, std::uint32_t(n)), n);
        writer.appendAudio(samples.data(), 1920, 0);
        waitFor([&] { return writer.framesWritten() == std::uint64_t(n + 1) || writer.failed(); });
    }
    writer.close();
    const std::string expected =
        std::string("The destination volume rejected a write: the disk is full; clear space or choose another folder. ")
        + MovieFile::kRemovedSentence;
    std::fprintf(stderr, "reason: %s\n", writer.failureReason().c_str());
    std::_Exit(writer.failureReason() == expected && std::filesystem::is_empty(folder) ? 0 : 1);
}

TEST_F(ChannelWriterTest, ADiskThatFillsInsideTheFirstFragmentLeavesNoBrokenFile)
{
    if (auto why = test::SmallDisk::unavailable())
        GTEST_SKIP() << *why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fillASmallDiskInsideTheFirstFragment(base("disk")), ::testing::ExitedWithCode(0), "");
}

TEST_F(ChannelWriterTest, ATakeCutShortByAFullDiskIsFinishedUpToItsLastWholeFragment)
{
    ChannelWriter writer;
    ASSERT_EQ(writer.open(base("filled"), "", PALOMIR_CODEC_PRORES_422_PROXY, 0, smallFormat(2, 1, 25)), std::nullopt);
    auto samples = tone(1920, 2);
    int n = 0;
    auto append = [&] {
        writer.appendVideo(picture(128, 72, n), n);
        writer.appendAudio(samples.data(), 1920, 0);
        waitFor([&] { return writer.framesWritten() == std::uint64_t(n + 1) || writer.failed(); });
        ++n;
    };
    while (n < 60)
        append(); // the fragments of 0–2 s are on the disk

    // The disk has room for a little more than the file holds: the next fragment is cut off part way.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = saved;
    full.rlim_cur = std::filesystem::file_size(writer.filePath()) + 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    while (n < 200 && !writer.failed())
        append();
    bool failedDuringTake = writer.failed();
    writer.close();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_TRUE(failedDuringTake);
    EXPECT_EQ(writer.failureReason(),
              "The destination volume rejected a write: the file is larger than the disk allows; choose a folder on "
              "another disk.");
    // An ordinary movie again, ending in its one header, with what reached the disk before the failure.
    FileBoxes boxes = fileBoxes(writer.filePath());
    EXPECT_EQ(std::count(boxes.types.begin(), boxes.types.end(), "moof"), 0);
    ASSERT_FALSE(boxes.types.empty());
    EXPECT_EQ(boxes.types.back(), "moov");
    json video = Ffprobe::stream(Ffprobe::read(writer.filePath()), "video");
    EXPECT_GE(integer(video, "nb_read_packets"), 40);
    EXPECT_LT(integer(video, "nb_read_packets"), n);
    EXPECT_TRUE(Ffprobe::decodes(writer.filePath()));
}

// A writer in a child process handed `frames` pictures at 25 fps, killed once it has taken them
// all; returns the movie it left.
std::string killedMidTake(const std::string& path, PalomirCodec codec, std::uint32_t width, std::uint32_t height,
                          int frames)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return {};
    pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ChannelWriter writer;
        if (writer.open(path, "", codec, 0, WriterFormat {width, height, 1, 25, false, 2, 48000}))
            ::_exit(1);
        auto samples = tone(1920, 2);
        for (int n = 0; n < frames; ++n) {
            writer.appendVideo(picture(width, height, n), n);
            writer.appendAudio(samples.data(), 1920, 0);
            while (writer.framesWritten() < std::uint64_t(n + 1) && !writer.failed())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        ::_exit(2);
    }
    ::close(ready[1]);
    char byte = 0;
    const ssize_t got = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got == 1 && WIFSIGNALED(status) ? path + ".mov" : std::string();
}

TEST_F(ChannelWriterTest, AFileKilledMidTakeReadsUpToItsLastFragment)
{
    // Killed at points across two seconds: an encoder that holds pictures back (H.264's look-ahead
    // and, at 1080, its frame threads) must still not cost more than two seconds anywhere.
    constexpr int kMostLost = 50;
    const struct {
        PalomirCodec codec;
        std::uint32_t width, height;
        int frames;
    } takes[] = {{PALOMIR_CODEC_PRORES_422_PROXY, 128, 72, 110}, {PALOMIR_CODEC_PRORES_422_PROXY, 128, 72, 124},
                 {PALOMIR_CODEC_PRORES_422_PROXY, 128, 72, 138}, {PALOMIR_CODEC_H264, 1920, 1080, 110},
                 {PALOMIR_CODEC_H264, 1920, 1080, 124},          {PALOMIR_CODEC_H264, 1920, 1080, 138}};
    for (const auto& [codec, width, height, kFrames] : takes) {
        SCOPED_TRACE(std::to_string(codec) + " killed after " + std::to_string(kFrames));
        const std::string file = killedMidTake(base("killed " + std::to_string(codec) + " " + std::to_string(kFrames)),
                                               codec, width, height, kFrames);
        ASSERT_FALSE(file.empty());
        json report = Ffprobe::read(file);
        json video = Ffprobe::stream(report, "video");
        json audio = Ffprobe::stream(report, "audio");
        ASSERT_TRUE(video.is_object() && audio.is_object());
        std::printf("killed take of codec %d: %s of %d pictures\n", int(codec),
                    video.value("nb_read_packets", "?").c_str(), kFrames);
        // All but the last two seconds, and nothing the child never wrote.
        EXPECT_GE(integer(video, "nb_read_packets"), kFrames - kMostLost);
        EXPECT_LE(integer(video, "nb_read_packets"), kFrames);
        EXPECT_GE(integer(audio, "duration_ts"), (kFrames - kMostLost) * 1920);
        EXPECT_LE(integer(audio, "duration_ts"), kFrames * 1920);
        // Still the fragmented form, and whole up to its last fragment.
        FileBoxes boxes = fileBoxes(file);
        EXPECT_GE(std::count(boxes.types.begin(), boxes.types.end(), "moof"), 2);
        EXPECT_TRUE(Ffprobe::decodes(file));
    }
}

TEST_F(ChannelWriterTest, AFinalisationThatOutrunsItsTimeLimitFails)
{
    ChannelWriter writer(std::chrono::milliseconds(1));
    ASSERT_EQ(writer.open(base("slow"), "", PALOMIR_CODEC_PRORES_4444_XQ, 0, busyFormat(0)), std::nullopt);
    PixelBufferRef frame = picture(960, 540);
    for (int n = 0; n < 20; ++n)
        writer.appendVideo(frame, n);
    writer.close();
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.failureReason(), "The file could not be finalised.");
    // The worker still completes the file on its own, then ends, letting go of its encoders.
    std::string file = writer.filePath();
    EXPECT_TRUE(waitFor([&] {
        json video = Ffprobe::stream(Ffprobe::read(file), "video");
        return video.is_object() && integer(video, "nb_read_packets") == 20;
    }));
    EXPECT_TRUE(waitFor([] { return test::threadsNamed(ThreadName::compact("palomir writer")) == 0; }));
}

} // namespace
