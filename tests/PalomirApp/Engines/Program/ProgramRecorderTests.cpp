// The programme recorder writes real files; each is read back with ffprobe and decoded whole with
// ffmpeg. Pictures are the compositor's programme, drawn by a small frame loop from channel
// pictures that spell their frame number.
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/SyntheticAudioDriver.h"

#include "ProgramFrameStep.h"

#include "System/DiskSpace.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/HeldBlockingPool.h"
#include "TestSupport/MediaCore/ProgramTestPictures.h"
#include "TestSupport/SmallDisk.h"
#include "TestSupport/StarvedThreads.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace palomir {
namespace {

using test::Ffprobe;
using test::ProgramTestPictures;

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 192;
constexpr std::uint32_t kBufferFrames = 1024;

ConstPCMBufferRef toneBuffer(double rate, float amplitude, std::int64_t sampleTime)
{
    PCMBufferRef buffer = PCMBuffer::makeFloat(rate, 2, kBufferFrames);
    buffer->setFrameLength(kBufferFrames);
    for (int c = 0; c < 2; ++c) {
        float* samples = buffer->floatChannel(c);
        for (std::uint32_t i = 0; i < kBufferFrames; ++i)
            samples[i] = amplitude * float(std::sin(2 * M_PI * 440.0 * double(sampleTime + i) / rate));
    }
    return buffer;
}

void runQueuedCalls()
{
    QCoreApplication::processEvents();
}

// Drives the recorder like the application's frame step and the audio sink: each period the
// compositor draws the programme from the numbered channel pictures and hands it to the recorder,
// then the sound buffers that end by the time the next picture is due follow.
class FrameLoop {
public:
    FrameLoop(ProgramRecorder& recorder, const std::filesystem::path& slides, double frameRate, std::uint32_t width,
              std::uint32_t height)
        : recorder_(recorder), frames_(slides), frameRate_(frameRate), width_(width), height_(height)
    {
        frames_.compositor.canvas = {double(width), double(height)};
        frames_.compositor.program = ProgramCompositor::Source::channel(0);
    }

    // The sound that follows: its rate, and its sample time at the next picture. `heard`: each
    // buffer carries the host time it was heard at, on the take's clock from the first picture, as
    // a capture device's and the synthetic driver's do.
    void soundFrom(double rate, std::int64_t sampleTime, bool heard = false)
    {
        soundRate_ = rate;
        soundStart_ = sampleTime;
        soundStartFrame_ = frame_;
        soundFed_ = 0;
        soundHeard_ = heard;
    }

    // No sound follows, as while the programme is on a silent slide and its sink hands on nothing.
    void soundStops() { soundRate_ = 0; }

    // Sound heard `seconds` past the last picture, as a device goes on between the take's last
    // picture and its stop.
    void soundPastThePictures(double seconds)
    {
        feedSoundUntil(double(frame_) / frameRate_ + seconds);
        runQueuedCalls();
    }

    // Dissolves the programme to a second channel over `seconds`: its pictures spell the same
    // numbers over another texture, so the number band survives the mix.
    void dissolveOver(double seconds)
    {
        frames_.compositor.preview = ProgramCompositor::Source::channel(1);
        frames_.compositor.transitionSeconds = seconds;
        frames_.compositor.startTransition();
    }

    // The next programme picture, drawn from the channel pictures of its frame number.
    PixelBufferRef draw(ProgramTestPictures::Texture texture = ProgramTestPictures::Texture::gradient)
    {
        frames_.channels[0] = ProgramTestPictures::paint(width_, height_, frame_, texture);
        if (frames_.compositor.isTransitioning())
            frames_.channels[1] =
                ProgramTestPictures::paint(width_, height_, frame_, ProgramTestPictures::Texture::noise);
        ++frame_;
        return frames_.step(1, frameRate_).program;
    }

    // `paced`: wait for the encoder as a real-time loop would, so no picture meets a full queue.
    void run(int pictures, bool paced = true,
             ProgramTestPictures::Texture texture = ProgramTestPictures::Texture::gradient)
    {
        for (int i = 0; i < pictures; ++i) {
            while (paced && recorder_.queuedPictures() > 4)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            PixelBufferRef picture = draw(texture);
            if (hostZero_ == 0)
                hostZero_ = AudioTime::hostNow();
            // Handed on at its time on the loop's own clock, faster than real time.
            recorder_.append(picture, 1, hostZero_ + std::uint64_t(std::llround(double(frame_ - 1) / frameRate_ * 1e9)));
            feedSoundUntil(double(frame_) / frameRate_);
            runQueuedCalls();
        }
    }

    // Paced like the application's frame loop for `periods` frame periods: picture n is due at
    // start + n periods, and a late wake-up hands one picture with the periods that passed since
    // the picture before. After
    // the first picture at or past each index of `stalls` (ascending) the main thread stands still
    // for `stall`. Returns the pictures handed on.
    int runInRealTime(std::int64_t periods, const std::vector<std::int64_t>& stalls, std::chrono::milliseconds stall)
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / frameRate_));
        const Clock::time_point start = Clock::now();
        auto waitUntil = [](Clock::time_point due) {
            while (Clock::now() < due) {
                runQueuedCalls();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        int handed = 0;
        std::size_t nextStall = 0;
        std::int64_t last = -1; // the index of the picture before
        for (std::int64_t index = 0; index < periods; ++index) {
            waitUntil(start + index * period);
            const std::int64_t due = (Clock::now() - start) / period;
            // Behind: the periods missed are skipped; a wake-up past the take's end still hands the
            // picture of its last period, as the loop would before the stop.
            if (index + 1 < due)
                index = std::min(due, periods - 1);
            recorder_.append(draw(), last < 0 ? 1 : index - last);
            last = index;
            ++handed;
            runQueuedCalls();
            if (nextStall < stalls.size() && index >= stalls[nextStall]) {
                ++nextStall;
                std::this_thread::sleep_for(stall);
            }
        }
        waitUntil(start + periods * period); // the take ends when its last period does
        return handed;
    }

    // `pictures` drawn first, then handed on at once, then the sound that goes with them.
    void burst(int pictures)
    {
        std::vector<PixelBufferRef> drawn;
        for (int i = 0; i < pictures; ++i)
            drawn.push_back(draw());
        for (const PixelBufferRef& picture : drawn)
            recorder_.append(picture, 1);
        feedSoundUntil(double(frame_) / frameRate_);
        runQueuedCalls();
    }

private:
    void feedSoundUntil(double seconds)
    {
        if (soundRate_ <= 0)
            return;
        const double origin = double(soundStartFrame_) / frameRate_;
        while (origin + double(soundFed_ + kBufferFrames) / soundRate_ <= seconds) {
            const double heardAt = origin + double(soundFed_) / soundRate_;
            const std::uint64_t hostTime = soundHeard_ ? hostZero_ + std::uint64_t(std::llround(heardAt * 1e9)) : 0;
            recorder_.appendAudio(toneBuffer(soundRate_, 0.25f, soundStart_ + soundFed_),
                                  AudioTime {hostTime, soundStart_ + soundFed_, soundRate_});
            soundFed_ += kBufferFrames;
        }
    }

    ProgramRecorder& recorder_;
    test::ProgramFrameStep frames_;
    double frameRate_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::int64_t frame_ = 0;
    double soundRate_ = 0;
    std::int64_t soundStart_ = 0;
    std::int64_t soundStartFrame_ = 0;
    std::int64_t soundFed_ = 0;
    bool soundHeard_ = false;
    std::uint64_t hostZero_ = 0; // the host time the first picture was handed on at
};

// How long the picture track and the sound track of a movie last, in seconds.
std::pair<double, double> trackSeconds(const std::filesystem::path& movie)
{
    const auto report = Ffprobe::read(movie);
    return {std::stod(Ffprobe::stream(report, "video").value("duration", "0")),
            std::stod(Ffprobe::stream(report, "audio").value("duration", "0"))};
}

// While alive, no file of this process may grow past `bytes`, as on a full disk: a write beyond
// fails with EFBIG rather than raising SIGXFSZ.
class DiskFull {
public:
    explicit DiskFull(std::uintmax_t bytes)
    {
        holds_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = saved_;
        full.rlim_cur = bytes;
        holds_ = holds_ && ::setrlimit(RLIMIT_FSIZE, &full) == 0;
    }
    ~DiskFull()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;

    bool holds() const { return holds_; }

private:
    struct rlimit saved_ {};
    void (*previous_)(int) = SIG_DFL;
    bool holds_ = false;
};

class ProgramRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { test::coreApplication(); }

    std::filesystem::path folder() const { return home_.root() / "Programme"; }
    std::filesystem::path file(const ProgramRecorder& recorder) const { return folder() / *recorder.currentFile(); }

    // The frame loop of a take of `width` × `height`; the canvas is the take's size.
    FrameLoop frameLoop(ProgramRecorder& recorder, double frameRate, std::uint32_t width = kWidth,
                        std::uint32_t height = kHeight) const
    {
        return FrameLoop(recorder, home_.root() / "Slides", frameRate, width, height);
    }

    void start(ProgramRecorder& recorder, PalomirCodec codec, std::int64_t bitRate = 0, double frameRate = 25,
               bool sound = false, const std::string& name = "Programme take", std::uint32_t width = kWidth,
               std::uint32_t height = kHeight)
    {
        recorder.start(folder(), name, codec, bitRate, {double(width), double(height)}, frameRate, sound);
        // The file opens off the main thread; its word comes back through the event loop.
        EXPECT_TRUE(test::pumpUntil([&] { return !recorder.isOpening(); }));
    }

    static std::string bytesOf(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test::TempHome home_;
};

struct CodecRow {
    const char* name;
    PalomirCodec codec;
    std::int64_t bitRate;
    const char* codecName;
    const char* tag;
    const char* encoderSettings; // what x264 or x265 records of its rate, or nothing for ProRes
};

void PrintTo(const CodecRow& row, std::ostream* out)
{
    *out << row.name;
}

// A case per row: each reads its take back with three ffmpeg runs.
class ProgramRecorderCodecTest : public ProgramRecorderTest, public ::testing::WithParamInterface<CodecRow> {};

TEST_P(ProgramRecorderCodecTest, EachCodecIsWrittenWithItsSettings)
{
    const CodecRow& row = GetParam();
    ProgramRecorder recorder;
    start(recorder, row.codec, row.bitRate, 25, true);
    ASSERT_TRUE(recorder.isRecording()) << recorder.error().value_or("");
    FrameLoop loop = frameLoop(recorder, 25);
    loop.soundFrom(48000, 0);
    loop.dissolveOver(0.4);
    loop.run(10);
    recorder.shutDown();
    EXPECT_EQ(recorder.framesWritten(), 10u);
    EXPECT_FALSE(recorder.error());
    // Each composed picture in its place, none overwritten while it waited for the encoder.
    EXPECT_EQ(ProgramTestPictures::numbers(file(recorder), kWidth),
              (std::vector<std::int64_t> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    const auto report = Ffprobe::read(file(recorder));
    const auto video = Ffprobe::stream(report, "video");
    ASSERT_TRUE(video.is_object());
    EXPECT_EQ(video.value("codec_name", ""), row.codecName);
    EXPECT_EQ(video.value("codec_tag_string", ""), row.tag);
    EXPECT_EQ(video.value("nb_read_packets", ""), "10");
    if (std::string(row.codecName) == "h264") {
        EXPECT_EQ(video.value("profile", ""), "High");
    }
    if (row.encoderSettings) {
        EXPECT_NE(bytesOf(file(recorder)).find(row.encoderSettings), std::string::npos);
    }
    const auto audio = Ffprobe::stream(report, "audio");
    ASSERT_TRUE(audio.is_object());
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(audio.value("sample_rate", ""), "48000");
    EXPECT_EQ(audio.value("channels", 0), 2);
    // Measured over a 0.4 s take, so only near the encoder's 192 kbit/s.
    EXPECT_NEAR(std::stod(audio.value("bit_rate", "0")), 192'000, 192'000 * 0.1);
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ProgramRecorderCodecTest,
    ::testing::Values(CodecRow {"ProRes422At9Mbit", PALOMIR_CODEC_PRORES_422, 9'000'000, "prores", "apcn", nullptr},
                      CodecRow {"ProRes422HQ", PALOMIR_CODEC_PRORES_422_HQ, 0, "prores", "apch", nullptr},
                      CodecRow {"ProRes422LT", PALOMIR_CODEC_PRORES_422_LT, 0, "prores", "apcs", nullptr},
                      CodecRow {"H264", PALOMIR_CODEC_H264, 0, "h264", "avc1", "bitrate=12000 "},
                      CodecRow {"H264At8Mbit", PALOMIR_CODEC_H264, 8'000'000, "h264", "avc1", "bitrate=8000 "},
                      CodecRow {"HEVC", PALOMIR_CODEC_HEVC, 0, "hevc", "hvc1", "bitrate=20000 "},
                      CodecRow {"ProRes4444AsH264", PALOMIR_CODEC_PRORES_4444, 0, "h264", "avc1", "bitrate=12000 "},
                      CodecRow {"ProRes422ProxyAsH264", PALOMIR_CODEC_PRORES_422_PROXY, 0, "h264", "avc1",
                                "bitrate=12000 "},
                      CodecRow {"ProRes4444XQAsH264", PALOMIR_CODEC_PRORES_4444_XQ, 0, "h264", "avc1",
                                "bitrate=12000 "}),
    [](const ::testing::TestParamInfo<CodecRow>& info) { return std::string(info.param.name); });

// The orderly shut-down's form: the file is finished on the blocking pool, the caller goes on.
TEST_F(ProgramRecorderTest, ShutDownWithACompletionFinishesTheFileWithoutHoldingTheCaller)
{
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_H264, 0, 25, true);
    ASSERT_TRUE(recorder.isRecording()) << recorder.error().value_or("");
    FrameLoop loop = frameLoop(recorder, 25);
    loop.soundFrom(48000, 0);
    loop.run(10);
    bool done = false;
    recorder.shutDown([&done] { done = true; });
    EXPECT_FALSE(done);
    EXPECT_FALSE(recorder.isRecording());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        runQueuedCalls();
    ASSERT_TRUE(done);
    EXPECT_FALSE(recorder.error());
    EXPECT_EQ(Ffprobe::stream(Ffprobe::read(file(recorder)), "video").value("nb_read_packets", ""), "10");
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

TEST_F(ProgramRecorderTest, H264ByDefaultRunsNearTwelveMegabits)
{
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_H264, 0, 25, false, "rate", 1920, 1080);
    ASSERT_TRUE(recorder.isRecording()) << recorder.error().value_or("");
    // A short take of the default canvas in fine detail: the average must hold from the start.
    frameLoop(recorder, 25, 1920, 1080).run(75, true, ProgramTestPictures::Texture::noise);
    recorder.shutDown();

    const auto video = Ffprobe::stream(Ffprobe::read(file(recorder)), "video");
    ASSERT_TRUE(video.is_object());
    const double rate = std::stod(video.value("bit_rate", "0"));
    EXPECT_NEAR(rate, 12'000'000, 12'000'000 * 0.2);
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

TEST_F(ProgramRecorderTest, PicturesLieAtTheirFrameIndexOverTheRate)
{
    struct Row {
        double asked;
        const char* recordedRate;
        double rate;
    };
    for (const Row row : {Row {0, "1/1", 1}, Row {0.5, "1/1", 1}, Row {25, "25/1", 25}, Row {29.97, "2997/100", 29.97}}) {
        SCOPED_TRACE(row.asked);
        ProgramRecorder recorder;
        start(recorder, PALOMIR_CODEC_PRORES_422_LT, 0, row.asked);
        frameLoop(recorder, row.rate).run(12);
        recorder.shutDown();

        const auto video = Ffprobe::stream(Ffprobe::read(file(recorder)), "video");
        EXPECT_EQ(video.value("r_frame_rate", ""), row.recordedRate);
        const auto packets = Ffprobe::packets(file(recorder), "video");
        ASSERT_EQ(packets.size(), 12u);
        EXPECT_NEAR(std::stod(packets[9].value("pts_time", "0")), 9 / row.rate, 1e-4);
        EXPECT_EQ(ProgramTestPictures::numbers(file(recorder), kWidth),
                  (std::vector<std::int64_t> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
    }
}

// The programme picture drawn just before the take began can be delivered after it (the main thread
// busy as the take starts): the take starts with the first picture of its own time.
TEST_F(ProgramRecorderTest, APictureHandedOnBeforeTheTakeBeganIsLeftOutOfIt)
{
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_PRORES_422_LT);
    recorder.append(ProgramTestPictures::paint(kWidth, kHeight, 99), 1, AudioTime::hostNow() - 500'000'000);
    frameLoop(recorder, 25).run(3);
    recorder.shutDown();

    EXPECT_EQ(recorder.framesWritten(), 3u);
    EXPECT_EQ(ProgramTestPictures::numbers(file(recorder), kWidth), (std::vector<std::int64_t> {0, 1, 2}));
    const auto packets = Ffprobe::packets(file(recorder), "video");
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_NEAR(std::stod(packets[2].value("pts_time", "0")), 2 / 25.0, 1e-4);
}

// An encoder that falls behind: the pictures its full queue refuses leave gaps on the frame grid,
// with the sound going on beside them, and every picture after lies on its own slot.
TEST_F(ProgramRecorderTest, APictureTheFullQueueRefusesLeavesAGapAndTheNextKeepsItsTime)
{
    struct Row {
        PalomirCodec codec;
        bool sound;
        double rate;
        const char* recordedRate;
    };
    constexpr int kBurst = 120;
    const std::vector<Row> rows = {{PALOMIR_CODEC_PRORES_422_HQ, false, 25, "25/1"},
                                   {PALOMIR_CODEC_H264, true, 25, "25/1"},
                                   {PALOMIR_CODEC_H264, true, 60000.0 / 1001, "2997/50"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.codec) + " at " + row.recordedRate);
        ProgramRecorder recorder;
        start(recorder, row.codec, 0, row.rate, row.sound, "gap", 640, 360);
        FrameLoop loop = frameLoop(recorder, row.rate, 640, 360);
        if (row.sound)
            loop.soundFrom(48000, 0);
        loop.burst(kBurst); // far faster than the encoder: the queue fills
        const std::uint64_t taken = recorder.framesWritten();
        while (recorder.queuedPictures() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        loop.run(5);
        recorder.shutDown();

        ASSERT_LT(taken, std::uint64_t(kBurst));
        EXPECT_EQ(recorder.framesWritten(), taken + 5);
        const auto report = Ffprobe::read(file(recorder));
        EXPECT_EQ(Ffprobe::stream(report, "video").value("r_frame_rate", ""), row.recordedRate);
        EXPECT_EQ(Ffprobe::stream(report, "audio").is_object(), row.sound);
        const auto packets = Ffprobe::packets(file(recorder), "video");
        ASSERT_EQ(packets.size(), recorder.framesWritten());
        const auto numbers = ProgramTestPictures::numbers(file(recorder), 640);
        ASSERT_EQ(numbers.size(), packets.size());
        // Every picture at its number's slot: whole frames from the first, never a tick off. A frame
        // in ticks of the stream's time base (the first picture may last into a gap after it).
        const std::string base = Ffprobe::stream(report, "video").value("time_base", "1/1");
        const long long frame = std::llround(std::stod(base.substr(base.find('/') + 1)) / std::stod(base) / row.rate);
        std::int64_t gaps = 0;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_NEAR(std::stod(packets[i].value("pts_time", "0")), double(numbers[i]) / row.rate, 1e-4) << i;
            EXPECT_EQ(packets[i].value("pts", -1LL), numbers[i] * frame) << i;
            if (i > 0 && numbers[i] != numbers[i - 1] + 1)
                ++gaps;
        }
        EXPECT_GT(gaps, 0);
        EXPECT_EQ(numbers.back(), kBurst + 4);
        EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
    }
}

// An encoder starved of time on a busy machine: the take's queue never holds more than a second
// of pictures. The oldest waiting picture makes way for the newest, never the take's first, and the
// take counts it as dropped: the file holds what the take says it wrote, each picture at its own
// time, up to the last one handed on.
TEST_F(ProgramRecorderTest, AStalledEncoderHoldsASecondOfPicturesAndTheTakeCountsWhatItDropped)
{
    constexpr int kPictures = 100;
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_H264, 0, 25, false, "stalled", 640, 360);
    FrameLoop loop = frameLoop(recorder, 25, 640, 360);
    int deepest = 0;
    {
        test::StarvedThreads stalled("palomir writer");
        ASSERT_EQ(stalled.count(), 1u);
        for (int n = 0; n < kPictures; ++n) {
            loop.run(1, false);
            deepest = std::max(deepest, recorder.queuedPictures());
        }
    }
    EXPECT_LE(deepest, 25);
    EXPECT_GE(deepest, 24); // the encoder did stall: its queue filled
    EXPECT_GT(recorder.framesDropped(), std::uint64_t(kPictures / 2));
    EXPECT_EQ(recorder.framesWritten() + recorder.framesDropped(), std::uint64_t(kPictures));
    recorder.shutDown();

    const auto packets = Ffprobe::packets(file(recorder), "video");
    ASSERT_EQ(packets.size(), recorder.framesWritten());
    const auto numbers = ProgramTestPictures::numbers(file(recorder), 640);
    ASSERT_EQ(numbers.size(), packets.size());
    EXPECT_EQ(numbers.front(), 0);
    EXPECT_EQ(numbers.back(), kPictures - 1);
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_NEAR(std::stod(packets[i].value("pts_time", "0")), double(numbers[i]) / 25, 1e-4) << i;
}

// A take records from its start while its file opens off the main thread: start returns before the
// file is there, and the pictures and sound handed on meanwhile are the take's first.
TEST_F(ProgramRecorderTest, ATakeRecordsFromItsStartWhileItsFileOpensOffTheMainThread)
{
    ProgramRecorder recorder;
    FrameLoop loop = frameLoop(recorder, 25);
    loop.soundFrom(48000, 0);
    {
        test::HeldBlockingPool held;
        recorder.start(folder(), "opening", PALOMIR_CODEC_H264, 0, {double(kWidth), double(kHeight)}, 25, true);
        EXPECT_TRUE(recorder.isRecording());
        EXPECT_TRUE(recorder.isOpening());
        EXPECT_FALSE(std::filesystem::exists(folder() / "opening.mov")) << "the file was opened by the caller";
        loop.run(10, false);
        EXPECT_EQ(recorder.framesWritten(), 10u);
        EXPECT_EQ(recorder.queuedPictures(), 10);
    }
    ASSERT_TRUE(test::pumpUntil([&] { return !recorder.isOpening(); }));
    EXPECT_EQ(recorder.currentFile(), "opening.mov");
    loop.run(15);
    recorder.shutDown();

    std::vector<std::int64_t> stamps;
    for (const auto& packet : Ffprobe::packets(file(recorder), "video"))
        stamps.push_back(packet.value("pts", std::int64_t {-1}));
    std::sort(stamps.begin(), stamps.end());
    ASSERT_EQ(stamps.size(), 25u);
    for (std::size_t i = 1; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i] - stamps[i - 1], stamps[1] - stamps[0]) << "picture " << i;
    const auto audio = Ffprobe::stream(Ffprobe::read(file(recorder)), "audio");
    ASSERT_TRUE(audio.is_object());
    EXPECT_NEAR(std::stod(audio.value("duration", "0")), 1.0, 0.1) << "the sound of the first pictures is kept";
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

TEST_F(ProgramRecorderTest, ATakenNameGetsTheNextFreeNumber)
{
    std::vector<std::string> names;
    for (int take = 0; take < 3; ++take) {
        ProgramRecorder recorder;
        start(recorder, PALOMIR_CODEC_PRORES_422_LT, 0, 25, false, "Programme 2026-12-13");
        frameLoop(recorder, 25).run(1);
        recorder.shutDown();
        names.push_back(recorder.currentFile().value_or(""));
        EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
    }
    EXPECT_EQ(names, (std::vector<std::string> {"Programme 2026-12-13.mov", "Programme 2026-12-13-2.mov",
                                                 "Programme 2026-12-13-3.mov"}));
}

TEST_F(ProgramRecorderTest, EightTakesStartedAtOnceOnOneNameGetEightFiles)
{
    constexpr int kTakes = 8;
    std::vector<std::unique_ptr<ProgramRecorder>> recorders;
    for (int i = 0; i < kTakes; ++i)
        recorders.push_back(std::make_unique<ProgramRecorder>());
    {
        std::vector<std::jthread> starters;
        for (auto& recorder : recorders)
            starters.emplace_back([&, r = recorder.get()] {
                r->start(folder(), "same", PALOMIR_CODEC_PRORES_422_LT, 0, {double(kWidth), double(kHeight)}, 25, false);
            });
    }
    std::set<std::string> names;
    for (auto& recorder : recorders) {
        ASSERT_TRUE(test::pumpUntil([&] { return !recorder->isOpening(); }));
        ASSERT_TRUE(recorder->isRecording()) << recorder->error().value_or("");
        names.insert(*recorder->currentFile());
        frameLoop(*recorder, 25).run(1);
    }
    for (auto& recorder : recorders)
        recorder->shutDown();
    EXPECT_EQ(names.size(), std::size_t(kTakes));
    EXPECT_TRUE(names.count("same.mov"));
    EXPECT_TRUE(names.count("same-8.mov"));
    // Each take had a file of its own: one picture in each, whole.
    for (const std::string& name : names) {
        EXPECT_EQ(Ffprobe::packets(folder() / name, "video").size(), 1u) << name;
        EXPECT_TRUE(Ffprobe::decodes(folder() / name)) << name;
    }
}

TEST_F(ProgramRecorderTest, SoundBeforeTheFirstPictureIsDroppedAndTheNextBufferStartsAtZero)
{
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_H264, 0, 25, true);
    // Full scale before the first picture: none of it may reach the file.
    recorder.appendAudio(toneBuffer(48000, 1.0f, 0), AudioTime {0, 0, 48000});
    runQueuedCalls();
    // Nor may sound captured before it that reaches the main thread only after it.
    recorder.appendAudio(toneBuffer(48000, 1.0f, 0), AudioTime {AudioTime::hostNow(), 0, 48000});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    FrameLoop loop = frameLoop(recorder, 25);
    loop.soundFrom(48000, 5000 * kBufferFrames);
    loop.run(25);
    recorder.shutDown();

    const auto report = Ffprobe::read(file(recorder));
    const auto audio = Ffprobe::stream(report, "audio");
    ASSERT_TRUE(audio.is_object());
    EXPECT_NEAR(std::stod(audio.value("start_time", "1")), 0, 1e-3);
    const auto sound = Ffprobe::sound(file(recorder));
    ASSERT_FALSE(sound.empty());
    float peak = 0;
    for (float s : sound)
        peak = std::max(peak, std::abs(s));
    EXPECT_LT(peak, 0.4f);
    EXPECT_GT(peak, 0.15f);
    // 1 s of pictures; the sound of the 46 buffers that ended within it.
    EXPECT_NEAR(double(sound.size()) / 2 / 48000, 46.0 * kBufferFrames / 48000, 0.03);
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

// Where each stretch of sound begins and ends in a decoded stereo track that starts at `startTime`
// (seconds): a stretch is sound above a floor with no quiet of a tenth of a second inside it.
std::vector<std::pair<double, double>> soundStretches(const std::vector<float>& interleaved, double startTime)
{
    constexpr float kFloor = 0.02f;
    constexpr std::size_t kQuiet = 4800;
    std::vector<std::pair<double, double>> stretches;
    std::size_t lastLoud = 0;
    for (std::size_t frame = 0; frame < interleaved.size() / 2; ++frame) {
        if (std::max(std::abs(interleaved[2 * frame]), std::abs(interleaved[2 * frame + 1])) <= kFloor)
            continue;
        if (stretches.empty() || frame - lastLoud > kQuiet)
            stretches.push_back({startTime + double(frame) / 48000, 0});
        lastLoud = frame;
        stretches.back().second = startTime + double(frame + 1) / 48000;
    }
    return stretches;
}

// Where the last of the packets ends, in seconds; 0 for none.
double packetsEnd(const nlohmann::json& packets)
{
    if (packets.empty())
        return 0;
    const auto& last = packets.back();
    return std::stod(last.value("pts_time", "0")) + std::stod(last.value("duration_time", "0"));
}

struct LateSoundCase {
    const char* name;
    bool startsOver; // the source's count begins again after the silent slide, rather than running on
};

// The programme is recorded from a slide, which hands on no sound; 10 s into the take it cuts to a
// camera with a tone, at 12 s to a silent slide again and at 15 s back to the camera. Each stretch of
// the tone must sound beside its pictures, with silence before it, whether the source counted on
// through the slide or started its count over.
TEST_F(ProgramRecorderTest, SoundThatStartsPartWayThroughATakeSoundsBesideItsPictures)
{
    for (const LateSoundCase& row : {LateSoundCase {"counts on", false}, LateSoundCase {"starts over", true}}) {
        SCOPED_TRACE(row.name);
        ProgramRecorder recorder;
        start(recorder, PALOMIR_CODEC_H264, 0, 25, true, row.name);
        FrameLoop loop = frameLoop(recorder, 25);
        loop.run(10 * 25);
        // No sound has come, yet the silence of the take so far is on the disk beside its pictures
        // (the movie holds whole fragments of a second), not left to one burst when sound comes.
        while (recorder.queuedPictures() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double picturesOnDisk = packetsEnd(Ffprobe::packets(file(recorder), "video"));
        EXPECT_GE(picturesOnDisk, 6.0);
        EXPECT_GT(packetsEnd(Ffprobe::packets(file(recorder), "audio")), picturesOnDisk - 1.5);
        constexpr std::int64_t kCountAtTheCut = 9'000'000;
        loop.soundFrom(48000, kCountAtTheCut, true);
        loop.run(2 * 25);
        loop.soundStops();
        loop.run(3 * 25);
        loop.soundFrom(48000, row.startsOver ? 0 : kCountAtTheCut + 5 * 48000, true);
        loop.run(2 * 25);
        recorder.shutDown();

        const auto audio = Ffprobe::stream(Ffprobe::read(file(recorder)), "audio");
        ASSERT_TRUE(audio.is_object());
        const auto stretches = soundStretches(Ffprobe::sound(file(recorder)), std::stod(audio.value("start_time", "0")));
        ASSERT_EQ(stretches.size(), 2u);
        // The cuts' pictures are pictures 250 and 375; the tone ends with the last whole buffer.
        EXPECT_NEAR(stretches[0].first, 10.0, 0.1);
        EXPECT_NEAR(stretches[0].second, 12.0, 0.1);
        EXPECT_NEAR(stretches[1].first, 15.0, 0.1);
        EXPECT_NEAR(stretches[1].second, 17.0, 0.1);
        EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
    }
}

// The frame loop's driver may change mid-take (the stream's pump takes over when it goes live) and
// the new one count periods the one before had counted, so from there on the pictures lie ahead of
// the time they were handed at. Sound heard beside a picture must sound beside it in the file.
TEST_F(ProgramRecorderTest, SoundStaysBesidePicturesThatLieAheadOfWhenTheyWereHanded)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::int64_t kCountedAhead = 4;  // periods the second picture carries beyond the one that passed
    constexpr int kSoundFrom = 25;              // the picture the sound begins beside
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_H264, 0, 25, true);
    FrameLoop loop = frameLoop(recorder, 25);
    recorder.append(loop.draw(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Clock::time_point second = Clock::now();
    recorder.append(loop.draw(), 1 + kCountedAhead);
    std::uint64_t soundBegins = 0;
    std::int64_t soundFed = 0;
    for (int picture = 2; picture < 50; ++picture) {
        const Clock::time_point due = second + (picture - 1) * std::chrono::milliseconds(40);
        std::this_thread::sleep_until(due);
        // Heard when the picture was due: a wake-up late on a busy machine moves neither.
        if (picture == kSoundFrom)
            soundBegins = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count());
        recorder.append(loop.draw(), 1);
        // The sound heard up to now, each buffer stamped with when it was heard.
        while (soundBegins != 0 && soundBegins + std::uint64_t((soundFed + kBufferFrames) * 1e9 / 48000) <= AudioTime::hostNow()) {
            recorder.appendAudio(toneBuffer(48000, 0.25f, soundFed),
                                 AudioTime {soundBegins + std::uint64_t(soundFed * 1e9 / 48000), soundFed, 48000});
            soundFed += kBufferFrames;
        }
        runQueuedCalls();
    }
    recorder.shutDown();

    const auto audio = Ffprobe::stream(Ffprobe::read(file(recorder)), "audio");
    ASSERT_TRUE(audio.is_object());
    const auto stretches = soundStretches(Ffprobe::sound(file(recorder)), std::stod(audio.value("start_time", "0")));
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_NEAR(stretches[0].first, double(kSoundFrom + kCountedAhead) / 25, 0.03);
}

// The take ends with its last picture: sound heard between that picture and the stop lies past the
// take's end and stays out of the file, so both tracks end together.
TEST_F(ProgramRecorderTest, SoundHeardAfterTheLastPictureStaysOutOfTheTake)
{
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_H264, 0, 25, true);
    FrameLoop loop = frameLoop(recorder, 25);
    loop.soundFrom(48000, 0, true);
    loop.run(50);
    loop.soundPastThePictures(0.5);
    recorder.shutDown();

    const auto [videoSeconds, soundSeconds] = trackSeconds(file(recorder));
    EXPECT_NEAR(videoSeconds, 2.0, 1e-3);
    EXPECT_NEAR(soundSeconds, videoSeconds, double(kBufferFrames) / 48000);
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

TEST_F(ProgramRecorderTest, ATakeWithoutSoundIgnoresSound)
{
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_H264, 0, 25, false);
    FrameLoop loop = frameLoop(recorder, 25);
    loop.soundFrom(48000, 0);
    loop.run(10);
    recorder.shutDown();
    EXPECT_TRUE(Ffprobe::stream(Ffprobe::read(file(recorder)), "audio").is_null());
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

TEST_F(ProgramRecorderTest, StopTwiceOrWhileIdleChangesNothing)
{
    ProgramRecorder recorder;
    recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(recorder.currentFile());

    start(recorder, PALOMIR_CODEC_PRORES_422_LT);
    frameLoop(recorder, 25).run(3);
    recorder.stop();
    recorder.stop();
    recorder.append(ProgramTestPictures::paint(kWidth, kHeight, 99), 1);
    recorder.shutDown();
    runQueuedCalls();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.framesWritten(), 3u);
    EXPECT_EQ(recorder.currentFile(), "Programme take.mov");
    EXPECT_FALSE(recorder.error());
    EXPECT_EQ(Ffprobe::packets(file(recorder), "video").size(), 3u);
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

TEST_F(ProgramRecorderTest, AFailedStartKeepsNothingAndALaterTakeWithoutSoundHasNone)
{
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_PRORES_422_LT);
    frameLoop(recorder, 25).run(1);
    recorder.shutDown();

    // 4:2:0 H.264 cannot take an odd width.
    start(recorder, PALOMIR_CODEC_H264, 0, 25, true, "odd", kWidth + 1, kHeight);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.error(), ProgramRecorder::kCannotEncodeSentence);
    EXPECT_EQ(recorder.currentFile(), "Programme take.mov");
    EXPECT_FALSE(std::filesystem::exists(folder() / "odd.mov"));
    EXPECT_EQ(recorder.queuedPictures(), 0);

    start(recorder, PALOMIR_CODEC_H264, 0, 25, false, "later");
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_FALSE(recorder.error());
    FrameLoop loop = frameLoop(recorder, 25);
    loop.soundFrom(48000, 0);
    loop.run(5);
    recorder.shutDown();
    const auto report = Ffprobe::read(folder() / "later.mov");
    EXPECT_TRUE(Ffprobe::stream(report, "audio").is_null());
    EXPECT_EQ(Ffprobe::stream(report, "video").value("nb_read_packets", ""), "5");
    EXPECT_TRUE(Ffprobe::decodes(folder() / "later.mov"));
}

TEST_F(ProgramRecorderTest, AFileThatCannotBeFinishedSaysSo)
{
    for (const bool waitForIt : {false, true}) {
        SCOPED_TRACE(waitForIt ? "shutDown" : "stop");
        ProgramRecorder recorder;
        start(recorder, PALOMIR_CODEC_PRORES_422_LT, 0, 25, true, waitForIt ? "waited" : "stopped");
        FrameLoop loop = frameLoop(recorder, 25);
        loop.soundFrom(48000, 0);
        loop.run(10);
        while (recorder.queuedPictures() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));

        {
            // The file's last fragment and its header cannot be written.
            DiskFull full(std::filesystem::file_size(file(recorder)));
            ASSERT_TRUE(full.holds());
            if (waitForIt) {
                recorder.shutDown();
            } else {
                recorder.stop();
                EXPECT_FALSE(recorder.isRecording());
                for (int i = 0; i < 3000 && !recorder.error(); ++i) {
                    runQueuedCalls();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        }

        ASSERT_TRUE(recorder.error());
        EXPECT_EQ(recorder.error()->rfind(ProgramRecorder::kNotFinishedPrefix, 0), 0u) << *recorder.error();
        EXPECT_NE(recorder.error()->find("the file is larger than the disk allows"), std::string::npos)
            << *recorder.error();
        EXPECT_EQ(recorder.error()->back(), '.');
        EXPECT_NE(recorder.error()->substr(recorder.error()->size() - 2), "..");
    }
}

// Writes to `folder` until its disk takes nothing more.
void fillTheDisk(const std::filesystem::path& folder)
{
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::vector<char> block(64 * 1024, 0);
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {}
}

// Ends the process after a step that did not hold, saying which.
[[noreturn]] void failedOnTheSmallDisk(const char* what, const ProgramRecorder& recorder)
{
    std::fprintf(stderr, "%s: %s\n", what, recorder.error().value_or("no error").c_str());
    std::_Exit(1);
}

// On a real disk that fills mid-take (a small tmpfs in a mount namespace of the child's own): the
// take stops and says the disk was the cause; a start on the full disk is refused for it before any
// file is made.
TEST_F(ProgramRecorderTest, ADiskThatFillsStopsTheTakeForTheDiskAndRefusesTheNext)
{
    if (auto why = test::SmallDisk::unavailable())
        GTEST_SKIP() << *why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto takes = [this] {
        if (!test::SmallDisk::mount(folder(), DiskSpace::kFullBelow + (8 << 20)))
            std::_Exit(3);
        ProgramRecorder recorder;
        start(recorder, PALOMIR_CODEC_PRORES_422_LT, 0, 25, true, "filled");
        if (!recorder.isRecording())
            failedOnTheSmallDisk("the take did not start", recorder);
        FrameLoop loop = frameLoop(recorder, 25);
        loop.soundFrom(48000, 0);
        loop.run(10);
        fillTheDisk(folder());
        for (int i = 0; i < 500 && recorder.isRecording(); ++i)
            loop.run(1);
        runQueuedCalls();
        if (recorder.isRecording())
            failedOnTheSmallDisk("the take went on", recorder);
        if (!recorder.failedForLackOfSpace() || !recorder.stoppedByFailure())
            failedOnTheSmallDisk("the stop was not said as the disk", recorder);

        start(recorder, PALOMIR_CODEC_PRORES_422_LT, 0, 25, true, "refused");
        runQueuedCalls();
        if (recorder.isRecording() || recorder.error() != ProgramRecorder::kDiskFullSentence)
            failedOnTheSmallDisk("the start on a full disk was not refused", recorder);
        if (!recorder.failedForLackOfSpace() || recorder.stoppedByFailure())
            failedOnTheSmallDisk("the refusal was not said as the disk", recorder);
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            if (entry.path().filename().string().starts_with("refused"))
                failedOnTheSmallDisk("the refused take left a file", recorder);
        std::_Exit(0);
    };
    EXPECT_EXIT(takes(), ::testing::ExitedWithCode(0), "");
}

// The disk fills while pictures are still coming: the take must end and say so, the pictures the
// writer dropped after the failure must not count as written, and the file must play up to the
// failure.
TEST_F(ProgramRecorderTest, ADiskThatFillsMidTakeEndsTheTakeAndSaysSo)
{
    constexpr int kBurst = 50; // queued at once across the fragment that cannot be written
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_PRORES_422_LT, 0, 25, true, "filled");
    ASSERT_TRUE(recorder.isRecording()) << recorder.error().value_or("");
    FrameLoop loop = frameLoop(recorder, 25);
    loop.soundFrom(48000, 0);
    loop.run(90); // the fragment of 0–2 s is on the disk, the next one waits in the muxer
    while (recorder.queuedPictures() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    std::uint64_t countedAtTheFailure = 0;
    bool stillRecording = true;
    {
        // Room for a little more than the file holds: the fragment of 2–4 s is cut off part way.
        DiskFull full(std::filesystem::file_size(file(recorder)) + 64 * 1024);
        ASSERT_TRUE(full.holds());
        loop.burst(kBurst);
        // Pictures keep coming, paced, as the frame step would hand them on.
        for (int i = 0; i < 250 && recorder.isRecording(); ++i) {
            loop.run(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stillRecording = recorder.isRecording();
        countedAtTheFailure = recorder.framesWritten();
        loop.run(5);
        recorder.shutDown();
        runQueuedCalls();
    }

    EXPECT_FALSE(stillRecording);
    EXPECT_EQ(recorder.error(),
              "The destination volume rejected a write: the file is larger than the disk allows; choose a folder on "
              "another disk.");
    EXPECT_EQ(recorder.framesWritten(), countedAtTheFailure);
    // The 4 s fragment boundary lies inside the burst; its pictures after it never reached a file.
    EXPECT_LT(recorder.framesWritten(), 90u + kBurst);
    // The file holds the fragment cut near 2 s (less what the encoder still held then), whole.
    const auto packets = Ffprobe::packets(file(recorder), "video");
    EXPECT_GE(packets.size(), 40u);
    EXPECT_LE(packets.size(), recorder.framesWritten());
    const auto numbers = ProgramTestPictures::numbers(file(recorder), kWidth);
    ASSERT_EQ(numbers.size(), packets.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], std::int64_t(i));
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

TEST_F(ProgramRecorderTest, SoundGoesOnWhenItsSourceStartsOverAtAnotherRate)
{
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_H264, 0, 25, true);
    FrameLoop loop = frameLoop(recorder, 25);
    loop.soundFrom(48000, 9'000'000); // the synthetic driver, long running
    loop.run(50);
    loop.soundFrom(44100, 0); // a device chosen mid-take counts from 0 at its own rate
    loop.run(50);
    recorder.shutDown();

    const auto [videoSeconds, soundSeconds] = trackSeconds(file(recorder));
    EXPECT_NEAR(videoSeconds, 4.0, 1e-3);
    EXPECT_NEAR(soundSeconds, videoSeconds, double(kBufferFrames) / 44100);
    // One unbroken track: every packet begins where the one before ends.
    const auto packets = Ffprobe::packets(file(recorder), "audio");
    ASSERT_GT(packets.size(), 100u);
    for (std::size_t i = 1; i < packets.size(); ++i)
        ASSERT_EQ(packets[i].value("pts", 0LL), packets[i - 1].value("pts", 0LL) + packets[i - 1].value("duration", 0LL))
            << i;
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

// A frame loop held up on the main thread hands one picture for the periods it missed: each picture
// lasts until the next, so the file keeps the take's real length and the sound stays with it, and
// the frames it never drew count as dropped.
TEST_F(ProgramRecorderTest, ALateFrameLoopKeepsThePictureTrackInRealTimeAndWithTheSound)
{
    constexpr std::int64_t kPeriods = 7 * 25;
    ProgramRecorder recorder;
    start(recorder, PALOMIR_CODEC_H264, 0, 25, true);
    FrameLoop loop = frameLoop(recorder, 25);
    int handed = 0;
    {
        SyntheticAudioDriver sound(SyntheticAudioDriver::monotonicTiming(),
                                   [&recorder](const PCMBufferRef& buffer, const AudioTime& time) {
                                       recorder.appendAudio(buffer, time);
                                   });
        handed = loop.runInRealTime(kPeriods, {20, 45, 70, 95, 120, 145}, std::chrono::milliseconds(250));
    }
    runQueuedCalls();
    recorder.shutDown();

    ASSERT_LE(handed, kPeriods - 6 * 5) << "each stall of a quarter second leaves out five pictures or more";
    EXPECT_EQ(recorder.framesWritten(), std::uint64_t(handed));
    EXPECT_EQ(recorder.framesDropped(), std::uint64_t(kPeriods - handed)) << "every frame the file lacks is told";
    const auto [videoSeconds, soundSeconds] = trackSeconds(file(recorder));
    std::cout << "take of " << kPeriods / 25.0 << " s: " << handed << " pictures, picture track " << videoSeconds
              << " s, sound " << soundSeconds << " s\n";
    EXPECT_NEAR(videoSeconds, 7.0, 1.0 / 25);
    EXPECT_NEAR(soundSeconds, videoSeconds, 1.0 / 25);
    EXPECT_TRUE(Ffprobe::decodes(file(recorder)));
}

} // namespace
} // namespace palomir
