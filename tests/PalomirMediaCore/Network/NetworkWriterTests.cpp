// The network channel writer's encode path: the codec ladder, file names, stop and finishing,
// the shared time origin and pictures of another size; every file is read back with ffprobe and
// decoded whole with the ffmpeg CLI.
#include "Writer/NetworkWriter.h"

#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/AnnexBSamples.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/SmallDisk.h"
#include "TestSupport/StarvedThreads.h"
#include "TestSupport/TempHome.h"
#include "Writer/MovieFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace palomir {
namespace {

using json = nlohmann::json;
using test::Ffprobe;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kFramePeriod = 40ms;

// The host clock as the writer reads it, moved by hand.
struct FakeClock {
    std::atomic<Clock::rep> now {Clock::now().time_since_epoch().count()};
    Clock::time_point read() const { return Clock::time_point(Clock::duration(now.load())); }
    void advance(Clock::duration by) { now += by.count(); }
    MonotonicClock clock() { return [this] { return read(); }; }
};

struct Reports {
    std::mutex mutex;
    std::vector<std::string> sentences;
    NetworkWriter::ReportFailure sink()
    {
        return [this](const std::string& sentence) {
            std::lock_guard lock(mutex);
            sentences.push_back(sentence);
        };
    }
    std::vector<std::string> all()
    {
        std::lock_guard lock(mutex);
        return sentences;
    }
};

PixelBufferRef picture(std::uint32_t width, std::uint32_t height, int frame)
{
    PixelBufferRef buffer = PixelBuffer::make(width, height, PixelBuffer::Format::BGRA);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            row[4 * x] = std::uint8_t(x + frame * 3);
            row[4 * x + 1] = std::uint8_t(y * 2);
            row[4 * x + 2] = std::uint8_t((x ^ y) + frame);
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

// A 48 kHz stereo tone, one picture's worth.
PCMBufferRef toneBlock()
{
    PCMBufferRef block = PCMBuffer::makeFloat(48000, 2, 1920);
    block->setFrameLength(1920);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 1920; ++i)
            block->floatChannel(channel)[i] = 0.5f * std::sin(float(i) * 0.1f);
    return block;
}

// A camera's 0.4 s of H.264 at 320x240, cut into its ten units: one key frame, then nine others.
std::vector<EncodedVideoSample> cameraUnits(const std::filesystem::path& file)
{
    if (!test::encodeAnnexB(file, VideoFormat::Codec::h264, 320, 240, 0.4))
        return {};
    return test::annexBSamples(file, VideoFormat::Codec::h264);
}

double number(const json& object, const char* key)
{
    return object.is_object() && object.contains(key) ? std::stod(object[key].get<std::string>()) : -1;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

NetworkWriter::EncoderAvailability refusing(std::set<PalomirCodec> refused)
{
    return [refused](PalomirCodec codec) { return !refused.contains(codec); };
}

// Feeds `frames` pictures one frame period apart from the take's origin, each followed by the sound
// `soundAt` appends with it, and stops.
void recordWithSound(NetworkWriter& writer, FakeClock& clock, int frames, const std::function<void(int)>& soundAt,
                     std::uint32_t width = 320, std::uint32_t height = 240)
{
    for (int i = 0; i < frames; ++i) {
        writer.append(picture(width, height, i));
        soundAt(i);
        clock.advance(kFramePeriod);
        // The encoders are slower than a fake clock: let the queue drain as a real source's pace would.
        if (i % 16 == 15) {
            ASSERT_TRUE(writer.waitUntilFinished(60s));
        }
    }
    writer.stop();
    ASSERT_TRUE(writer.waitUntilFinished(60s));
}

void record(NetworkWriter& writer, FakeClock& clock, int frames, std::uint32_t width = 320, std::uint32_t height = 240)
{
    recordWithSound(
        writer, clock, frames, [](int) {}, width, height);
}

TEST(NetworkWriter, EncodeLadderWritesTheCodecTheFileTakes)
{
    struct Case {
        PalomirCodec asked;
        std::set<PalomirCodec> refused;
        const char* codecName;
        const char* tag;
        const char* profile;
        const char* rateOption; // the rate the encoder's own settings record names, when any
        bool fallback;
    };
    const Case cases[] = {
        {PALOMIR_CODEC_PRORES_422, {}, "prores", "apcn", nullptr, nullptr, false},
        {PALOMIR_CODEC_PRORES_422_HQ, {}, "prores", "apch", nullptr, nullptr, false},
        {PALOMIR_CODEC_PRORES_422_LT, {}, "prores", "apcs", nullptr, nullptr, false},
        {PALOMIR_CODEC_H264, {}, "h264", "avc1", "High", "bitrate=12000 ", false},
        {PALOMIR_CODEC_HEVC, {}, "hevc", "hvc1", nullptr, "bitrate=20000 ", false},
        {PALOMIR_CODEC_HEVC, {PALOMIR_CODEC_HEVC}, "h264", "avc1", "High", "bitrate=12000 ", true},
        {PALOMIR_CODEC_HEVC, {PALOMIR_CODEC_HEVC, PALOMIR_CODEC_H264}, "prores", "apcs", nullptr, nullptr, true},
        {PALOMIR_CODEC_PRORES_4444, {}, "h264", "avc1", "High", "bitrate=12000 ", false},
        {PALOMIR_CODEC_PRORES_422_PROXY, {}, "h264", "avc1", "High", "bitrate=12000 ", false},
        {PALOMIR_CODEC_PRORES_4444_XQ, {}, "h264", "avc1", "High", "bitrate=12000 ", false},
        {PALOMIR_CODEC_PRORES_422_HQ, {PALOMIR_CODEC_PRORES_422_HQ}, "prores", "apcn", nullptr, nullptr, true},
    };
    test::TempHome home;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index) + ": codec " + std::to_string(c.asked));
        FakeClock clock;
        Reports reports;
        NetworkWriter writer({clock.clock(), refusing(c.refused), 2});
        writer.setReportFailure(reports.sink());
        ASSERT_EQ(writer.start(home.root().string(), "Ladder " + std::to_string(index++), clock.read(), c.asked, 0, false),
                  std::nullopt);
        record(writer, clock, 25);
        EXPECT_EQ(writer.count(), 25u);

        const std::string file = writer.filePath();
        json video = Ffprobe::stream(Ffprobe::read(file), "video");
        ASSERT_TRUE(video.is_object()) << file;
        EXPECT_EQ(video.value("codec_name", ""), c.codecName);
        EXPECT_EQ(video.value("codec_tag_string", ""), c.tag);
        if (c.profile) {
            EXPECT_EQ(video.value("profile", ""), c.profile);
        }
        EXPECT_EQ(video.value("width", 0), 320);
        EXPECT_EQ(video.value("height", 0), 240);
        EXPECT_EQ(video.value("nb_read_packets", ""), "25");
        EXPECT_NEAR(number(video, "duration"), 1.0, 0.001);
        if (c.rateOption) {
            EXPECT_NE(fileText(file).find(c.rateOption), std::string::npos) << "encoder settings name " << c.rateOption;
        }
        EXPECT_TRUE(Ffprobe::decodes(file));
        const auto sentences = reports.all();
        if (c.fallback) {
            EXPECT_EQ(sentences, std::vector<std::string>({NetworkWriter::kFallbackSentence}));
        } else {
            EXPECT_TRUE(sentences.empty()) << sentences.front();
        }
    }
}

TEST(NetworkWriter, TakesOfOneNameGetNumberedFilesAndASecondStartKeepsTheFirst)
{
    test::TempHome home;
    FakeClock clock;
    NetworkWriter writer({clock.clock(), {}, 2});
    const std::string folder = home.root().string();
    ASSERT_EQ(writer.start(folder, "Take", clock.read(), PALOMIR_CODEC_PRORES_422_LT, 0, false), std::nullopt);
    const std::string first = writer.filePath();
    EXPECT_EQ(writer.start(folder, "Other", clock.read(), PALOMIR_CODEC_H264, 0, false), std::nullopt);
    EXPECT_EQ(writer.filePath(), first);
    record(writer, clock, 3);
    ASSERT_EQ(writer.start(folder, "Take", clock.read(), PALOMIR_CODEC_PRORES_422_LT, 0, false), std::nullopt);
    record(writer, clock, 3);
    EXPECT_EQ(first, (home.root() / "Take.mov").string());
    EXPECT_EQ(writer.filePath(), (home.root() / "Take-2.mov").string());
    EXPECT_FALSE(std::filesystem::exists(home.root() / "Other.mov"));
    EXPECT_EQ(Ffprobe::stream(Ffprobe::read(first), "video").value("nb_read_packets", ""), "3");
}

// A stop in bounded time (a quit on a machine too busy to keep up): the pictures encoded before the
// time to drain ran out stay, those still queued then are dropped and counted, the sound queued
// beside them goes with them, and the file is finished and plays to its end. With time enough,
// nothing is dropped.
TEST(NetworkWriter, PicturesAndSoundStillQueuedWhenTheTimeToDrainRunsOutAreDroppedAndTheFileIsFinished)
{
    constexpr int kBurst = 24;
    test::TempHome home;
    const PixelBufferRef frame = picture(1920, 1080, 0);
    const PCMBufferRef block = toneBlock();
    for (const bool timeRunsOut : {false, true}) {
        SCOPED_TRACE(timeRunsOut ? "the time runs out" : "time enough");
        FakeClock clock;
        NetworkWriter writer({clock.clock(), {}, 2});
        writer.announceAudio(48000, 2);
        ASSERT_EQ(writer.start(home.root().string(), timeRunsOut ? "Late" : "In time", clock.read(),
                               PALOMIR_CODEC_PRORES_422_HQ, 0, false),
                  std::nullopt);
        // The take has begun before the burst: its first picture is written.
        writer.append(frame);
        writer.append(ConstPCMBufferRef(block));
        ASSERT_TRUE(writer.waitUntilFinished(60s));
        ASSERT_EQ(writer.count(), 1u);
        for (int n = 1; n < kBurst; ++n) {
            clock.advance(kFramePeriod);
            writer.append(frame);
            writer.append(ConstPCMBufferRef(block));
        }
        std::atomic<bool> finished {false};
        writer.stop([&finished] { finished = true; }, Clock::now() + (timeRunsOut ? 0s : 600s));
        ASSERT_TRUE(writer.waitUntilFinished(60s));
        EXPECT_TRUE(finished);
        EXPECT_EQ(writer.count() + writer.droppedAtStop(), std::uint64_t(kBurst));
        if (timeRunsOut)
            EXPECT_GT(writer.droppedAtStop(), 0u) << "every queued 1080p picture encoded at once";
        else
            EXPECT_EQ(writer.droppedAtStop(), 0u);
        EXPECT_TRUE(Ffprobe::decodes(writer.filePath()));
        const json report = Ffprobe::read(writer.filePath());
        const json video = Ffprobe::stream(report, "video");
        EXPECT_EQ(video.value("nb_read_packets", ""), std::to_string(writer.count()));
        // The sound ends with the pictures, not a backlog's length after them.
        EXPECT_NEAR(std::stod(Ffprobe::stream(report, "audio").value("duration", "0")),
                    std::stod(video.value("duration", "0")), 0.1);
    }
}

// A writer starved of time on a busy machine while a network camera brings 1080p pictures: at most
// a second of them at the encoders' rate waits, so the take holds its first picture and a second's.
TEST(NetworkWriter, AStalledWriterQueuesASecondOfPicturesAtMost)
{
    constexpr int kPictures = 100;
    test::TempHome home;
    const PixelBufferRef frame = picture(1920, 1080, 0);
    FakeClock clock;
    NetworkWriter writer({clock.clock(), {}, 2});
    ASSERT_EQ(writer.start(home.root().string(), "Stalled", clock.read(), PALOMIR_CODEC_PRORES_422_HQ, 0, false),
              std::nullopt);
    writer.append(frame);
    ASSERT_TRUE(writer.waitUntilFinished(60s));
    ASSERT_EQ(writer.count(), 1u);
    {
        // The kernel keeps 15 bytes of the worker's name; its encoder's threads inherit it.
        test::StarvedThreads stalled("palomir network");
        ASSERT_GE(stalled.count(), 1u);
        for (int n = 1; n < kPictures; ++n) {
            clock.advance(kFramePeriod);
            writer.append(frame);
        }
    }
    writer.stop();
    ASSERT_TRUE(writer.waitUntilFinished(60s));
    // The first, a second's worth, and the one the worker may have taken up as the stall began.
    EXPECT_LE(writer.count(), std::uint64_t(1 + NetworkWriter::kNominalFramesPerSecond + 1));
    EXPECT_GE(writer.count(), std::uint64_t(NetworkWriter::kNominalFramesPerSecond));
    EXPECT_EQ(Ffprobe::stream(Ffprobe::read(writer.filePath()), "video").value("nb_read_packets", ""),
              std::to_string(writer.count()));
}

TEST(NetworkWriter, EightWritersReservingOneNameAtOnceGetEightFiles)
{
    test::TempHome home;
    FakeClock clock;
    std::vector<std::unique_ptr<NetworkWriter>> writers;
    for (int i = 0; i < 8; ++i)
        writers.push_back(std::make_unique<NetworkWriter>(NetworkWriter::Options {clock.clock(), {}, 1}));
    std::atomic<int> ready {0};
    std::vector<std::thread> threads;
    for (auto& writer : writers)
        threads.emplace_back([&, w = writer.get()] {
            ++ready;
            while (ready < 8)
                std::this_thread::yield();
            EXPECT_EQ(w->start(home.root().string(), "Take", clock.read(), PALOMIR_CODEC_PRORES_422_LT, 0, false),
                      std::nullopt);
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> paths;
    for (auto& writer : writers) {
        paths.insert(writer->filePath());
        writer->append(picture(64, 48, 0));
        writer->stop();
    }
    for (auto& writer : writers)
        ASSERT_TRUE(writer->waitUntilFinished(60s));
    EXPECT_EQ(paths.size(), 8u);
    for (const auto& path : paths)
        EXPECT_EQ(Ffprobe::stream(Ffprobe::read(path), "video").value("nb_read_packets", ""), "1") << path;
}

// A take stopped before its first picture (a stored stream: before its first key frame, as when
// the camera was away the whole time) leaves no file a player could not open, and says so.
TEST(NetworkWriter, StopBeforeAnyPictureLeavesNoFileFreesTheNameAndSaysWhy)
{
    for (const bool passthrough : {false, true}) {
        SCOPED_TRACE(passthrough ? "stored stream" : "encoded");
        test::TempHome home;
        const auto folder = home.root() / "takes";
        FakeClock clock;
        Reports reports;
        NetworkWriter writer({clock.clock(), {}, 1});
        writer.setReportFailure(reports.sink());
        ASSERT_EQ(writer.start(folder.string(), "Empty", clock.read(), PALOMIR_CODEC_H264, 0, passthrough), std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(writer.filePath())) << "the name is reserved while the take is open";
        writer.stop();
        ASSERT_TRUE(writer.waitUntilFinished(10s));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        EXPECT_EQ(reports.all(), std::vector<std::string> {NetworkWriter::kNoPictureSentence});
        EXPECT_EQ(writer.count(), 0u);
        ASSERT_EQ(writer.start(folder.string(), "Empty", clock.read(), PALOMIR_CODEC_H264, 0, passthrough), std::nullopt);
        EXPECT_EQ(writer.filePath(), (folder / "Empty.mov").string());
    }
}

// The disk refuses every byte past what the file holds when the take stops, so the trailer cannot
// be written. Ends the process: 0 when exactly that failure was reported, once.
[[noreturn]] void finishOnAFullDisk(const std::filesystem::path& folder)
{
    FakeClock clock;
    Reports reports;
    NetworkWriter writer({clock.clock(), {}, 1});
    writer.setReportFailure(reports.sink());
    if (writer.start(folder.string(), "Full", clock.read(), PALOMIR_CODEC_PRORES_422_LT, 0, false))
        std::_Exit(2);
    for (int i = 0; i < 5; ++i) {
        writer.append(picture(320, 240, i));
        clock.advance(kFramePeriod);
    }
    writer.waitUntilFinished(60s);
    struct stat st {};
    ::stat(writer.filePath().c_str(), &st);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {static_cast<rlim_t>(st.st_size), static_cast<rlim_t>(st.st_size)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    writer.stop();
    writer.waitUntilFinished(60s);
    const auto sentences = reports.all();
    for (const auto& sentence : sentences)
        std::fprintf(stderr, "reported: %s\n", sentence.c_str());
    // The header waits for the first fragment, so none of the five pictures reached the disk: the
    // empty file is removed, and the one report says so.
    const std::vector<std::string> expected {std::string("The file could not be finished: the file is larger than the "
                                                         "disk allows; choose a folder on another disk. ")
                                             + MovieFile::kRemovedSentence};
    std::_Exit(sentences == expected && !std::filesystem::exists(writer.filePath()) ? 0 : 1);
}

// The file size limit is the process's: the take runs in a child.
TEST(NetworkWriter, AFileThatCannotBeFinishedIsReportedOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempHome home;
    EXPECT_EXIT(finishOnAFullDisk(home.root()), ::testing::ExitedWithCode(0), "");
}

// A take on a 1 MiB disk that fills inside the first fragment (720p noise, which ProRes cannot make small). Ends the
// process: 0 when the file is gone and the channel's last report says so.
[[noreturn]] void fillASmallDiskInsideTheFirstFragment(const std::filesystem::path& folder)
{
    if (!test::SmallDisk::mount(folder, 1 << 20))
        std::_Exit(3);
    FakeClock clock;
    Reports reports;
    NetworkWriter writer({clock.clock(), {}, 1});
    writer.setReportFailure(reports.sink());
    if (writer.start(folder.string(), "Full", clock.read(), PALOMIR_CODEC_PRORES_422_LT, 0, false))
        std::_Exit(2);
    std::uint32_t state = 1;
    for (int i = 0; i < 100 && reports.all().empty(); ++i) {
        PixelBufferRef noise = PixelBuffer::make(1280, 720, PixelBuffer::Format::BGRA);
        for (std::uint32_t y = 0; y < 720; ++y)
            for (std::uint32_t x = 0; x < 1280 * 4; ++x) {
                state = state * 1664525u + 1013904223u;
                noise->row(y)[x] = std::uint8_t(state >> 24);
            }
        writer.append(noise);
        clock.advance(kFramePeriod);
        writer.waitUntilFinished(60s);
    }
    writer.stop();
    writer.waitUntilFinished(60s);
    const auto sentences = reports.all();
    for (const auto& sentence : sentences)
        std::fprintf(stderr, "reported: %s\n", sentence.c_str());
    const bool said = !sentences.empty() && sentences.back() == MovieFile::kRemovedSentence;
    std::_Exit(said && std::filesystem::is_empty(folder) ? 0 : 1);
}

TEST(NetworkWriter, ADiskThatFillsInsideTheFirstFragmentLeavesNoBrokenFile)
{
    if (auto why = test::SmallDisk::unavailable())
        GTEST_SKIP() << *why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempHome home;
    EXPECT_EXIT(fillASmallDiskInsideTheFirstFragment(home.root() / "disk"), ::testing::ExitedWithCode(0), "");
}

// The disk fills mid-take, after the first fragment is on it: the pictures the muxer still held are
// lost, and the count is what the file kept. Ends the process, printing both figures.
[[noreturn]] void fillTheDiskMidTake(const std::filesystem::path& folder)
{
    constexpr int kBeforeFull = 60; // 2.4 s: the fragments of the first 2 s are on the disk
    constexpr int kAfterFull = 90;  // long enough for the next fragment to be refused
    FakeClock clock;
    NetworkWriter writer({clock.clock(), {}, 1});
    if (writer.start(folder.string(), "Filling", clock.read(), PALOMIR_CODEC_PRORES_422_LT, 0, false))
        std::_Exit(2);
    auto feed = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            writer.append(picture(320, 240, i));
            clock.advance(kFramePeriod);
            if (i % 16 == 15)
                writer.waitUntilFinished(60s);
        }
        writer.waitUntilFinished(60s);
    };
    feed(0, kBeforeFull);
    struct stat st {};
    ::stat(writer.filePath().c_str(), &st);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit full {static_cast<rlim_t>(st.st_size), RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &full);
    feed(kBeforeFull, kBeforeFull + kAfterFull);
    writer.stop();
    writer.waitUntilFinished(60s);
    rlimit none {RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &none);
    const auto video = Ffprobe::stream(Ffprobe::read(writer.filePath()), "video");
    const unsigned long long inFile = video.is_object() ? std::stoull(video.value("nb_read_packets", "0")) : 0;
    const unsigned long long written = writer.count();
    std::fprintf(stderr, "written=%llu file=%llu match=%d\n", written, inFile,
                 int(written == inFile && inFile > 0 && inFile < kBeforeFull + kAfterFull));
    std::_Exit(0);
}

// The file size limit is the process's: the take runs in a child.
TEST(NetworkWriter, ADiskThatFillsMidTakeCountsOnlyWhatTheFileKept)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempHome home;
    EXPECT_EXIT(fillTheDiskMidTake(home.root()), ::testing::ExitedWithCode(0), "match=1");
}

TEST(NetworkWriter, WritersOfOneOriginStartWithinOneFrameOfEachOther)
{
    test::TempHome home;
    FakeClock clock;
    const Clock::time_point origin = clock.read();
    NetworkWriter early({clock.clock(), {}, 1});
    NetworkWriter late({clock.clock(), {}, 1});
    ASSERT_EQ(early.start(home.root().string(), "Early", origin, PALOMIR_CODEC_PRORES_422_LT, 0, false), std::nullopt);
    clock.advance(500ms); // the second channel's take opens half a second later
    ASSERT_EQ(late.start(home.root().string(), "Late", origin, PALOMIR_CODEC_H264, 0, false), std::nullopt);
    clock.advance(3ms);
    early.append(picture(320, 240, 0));
    clock.advance(17ms);
    late.append(picture(320, 240, 0));
    for (int i = 1; i < 10; ++i) {
        clock.advance(kFramePeriod);
        early.append(picture(320, 240, i));
        late.append(picture(320, 240, i));
    }
    early.stop();
    late.stop();
    ASSERT_TRUE(early.waitUntilFinished(60s) && late.waitUntilFinished(60s));
    const json first = Ffprobe::packets(early.filePath(), "video").at(0);
    const json second = Ffprobe::packets(late.filePath(), "video").at(0);
    const double a = number(first, "pts_time"), b = number(second, "pts_time");
    EXPECT_NEAR(a, 0.503, 0.001) << "stamped from the shared origin, not from the take's start";
    EXPECT_NEAR(b, 0.520, 0.001);
    EXPECT_LT(std::abs(a - b), 0.040);
    EXPECT_TRUE(Ffprobe::decodes(early.filePath()));
    EXPECT_TRUE(Ffprobe::decodes(late.filePath()));
}

// A take of an encoded file and a stored stream: the stream can begin only at a key frame, so the
// take's origin waits for it (or for its bound); the encoded file begins there with the newest
// picture from before it and drops the others.
TEST(NetworkWriter, ATakeThatStoresAStreamBeginsEveryFileAtOneOrigin)
{
    struct Case {
        const char* what;
        Clock::duration keyFrameAt; // from the take's start
        double storedFirst;         // first stamp of the stored stream, s
    };
    const Case cases[] = {
        {"the first key frame fixes the origin", 320ms, 0.0},
        {"a key frame later than the bound", TakeOrigin::kKeyFrameWait + 520ms, 0.520},
    };
    test::TempHome home;
    const auto samples = cameraUnits(home.root() / "camera.h264");
    ASSERT_EQ(samples.size(), 10u);
    ASSERT_TRUE(samples[0].isKeyframe && !samples[5].isKeyframe);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        const TakeOrigin origin = TakeOrigin::atFirstKeyFrame(clock.read());
        NetworkWriter encoded({clock.clock(), {}, 1});
        NetworkWriter stored({clock.clock(), {}, 1});
        ASSERT_EQ(encoded.start(home.root().string(), "Encoded", origin, PALOMIR_CODEC_PRORES_422_LT, 0, false),
                  std::nullopt);
        ASSERT_EQ(stored.start(home.root().string(), "Stored", origin, PALOMIR_CODEC_H264, 0, true), std::nullopt);
        // The camera's units come on each tick of 40 ms (one between key frames until the key frame
        // is due), the encoded source's pictures 25 ms after it.
        const Clock::time_point start = clock.read();
        std::size_t next = 0;
        int afterOrigin = 0;
        while (next < samples.size()) {
            const bool keyDue = clock.read() - start >= c.keyFrameAt;
            stored.append(keyDue ? samples[next++] : samples[5]);
            clock.advance(25ms);
            encoded.append(picture(320, 240, afterOrigin));
            afterOrigin += keyDue || clock.read() - start >= TakeOrigin::kKeyFrameWait;
            clock.advance(15ms);
            ASSERT_TRUE(encoded.waitUntilFinished(60s));
        }
        encoded.stop();
        stored.stop();
        ASSERT_TRUE(encoded.waitUntilFinished(60s) && stored.waitUntilFinished(60s));
        EXPECT_EQ(encoded.count(), std::uint64_t(afterOrigin + 1)) << "one picture from before the origin";
        EXPECT_EQ(stored.count(), samples.size());
        const json encodedPackets = Ffprobe::packets(encoded.filePath(), "video");
        const json storedPackets = Ffprobe::packets(stored.filePath(), "video");
        ASSERT_GE(encodedPackets.size(), 2u);
        ASSERT_FALSE(storedPackets.empty());
        EXPECT_NEAR(number(encodedPackets[0], "pts_time"), 0.0, 0.001);
        EXPECT_NEAR(number(encodedPackets[1], "pts_time"), 0.025, 0.001);
        EXPECT_NEAR(number(storedPackets[0], "pts_time"), c.storedFirst, 0.001);
        EXPECT_TRUE(Ffprobe::decodesAtItsOwnTimes(stored.filePath()));
        EXPECT_TRUE(Ffprobe::decodes(encoded.filePath()));
    }
}

// A camera that drops for ten seconds and comes back on a new connection, which begins mid-way
// between key frames: the file goes on at the first key frame of the new stream, keeps the gap in
// its time, and its sound resumes beside its pictures, silence over the gap.
TEST(NetworkWriter, AStoredStreamGoesOnAcrossAGapAtItsNextKeyFrame)
{
    test::TempHome home;
    const auto samples = cameraUnits(home.root() / "camera.h264");
    ASSERT_EQ(samples.size(), 10u);
    ASSERT_TRUE(samples[0].isKeyframe && !samples[5].isKeyframe);
    FakeClock clock;
    NetworkWriter writer({clock.clock(), {}, 1});
    writer.announceAudio(48000, 2);
    ASSERT_EQ(writer.start(home.root().string(), "Gap", clock.read(), PALOMIR_CODEC_H264, 0, true), std::nullopt);
    const PCMBufferRef block = toneBlock();
    const auto play = [&](std::size_t from) {
        for (std::size_t i = from; i < samples.size(); ++i) {
            writer.append(samples[i]);
            writer.append(ConstPCMBufferRef(block));
            clock.advance(kFramePeriod);
        }
    };
    play(0);
    clock.advance(10s);
    writer.newStream();
    play(5); // the new connection's first units refer to pictures the file never had
    play(0);
    writer.stop();
    ASSERT_TRUE(writer.waitUntilFinished(60s));

    EXPECT_EQ(writer.count(), 2 * samples.size());
    const json packets = Ffprobe::packets(writer.filePath(), "video");
    ASSERT_EQ(packets.size(), 2 * samples.size());
    EXPECT_NE(packets[10].value("flags", "").find('K'), std::string::npos);
    EXPECT_NEAR(number(packets[10], "pts_time"), 0.4 + 10 + 5 * 0.040, 0.001);
    EXPECT_TRUE(Ffprobe::decodesAtItsOwnTimes(writer.filePath()));
    const json report = Ffprobe::read(writer.filePath());
    const double video = std::stod(Ffprobe::stream(report, "video").value("duration", "0"));
    const double audio = std::stod(Ffprobe::stream(report, "audio").value("duration", "0"));
    EXPECT_NEAR(video, 0.4 + 10 + 5 * 0.040 + 0.4, 0.001) << "the gap kept in the file's time";
    EXPECT_NEAR(audio, video, 0.1);
}

// A camera's units that reach the writer within one tick (the client catching up after a stall)
// are all stored, in order and a tick apart: a unit left out would spoil the pictures after it.
TEST(NetworkWriter, AStoredStreamKeepsEveryUnitOfABurstInOneTick)
{
    test::TempHome home;
    const auto samples = cameraUnits(home.root() / "burst.h264");
    ASSERT_EQ(samples.size(), 10u);
    FakeClock clock;
    NetworkWriter writer({clock.clock(), {}, 1});
    ASSERT_EQ(writer.start(home.root().string(), "Burst", clock.read(), PALOMIR_CODEC_H264, 0, true), std::nullopt);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        writer.append(samples[i]);
        const bool inBurst = i >= 2 && i < 6; // units 2 to 6 arrive at one instant
        if (!inBurst)
            clock.advance(kFramePeriod);
    }
    writer.stop();
    ASSERT_TRUE(writer.waitUntilFinished(60s));
    EXPECT_EQ(writer.count(), samples.size());
    const json packets = Ffprobe::packets(writer.filePath(), "video");
    ASSERT_EQ(packets.size(), samples.size());
    const double tick = 1.0 / double(NetworkWriter::kTimeScale);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_EQ(packets[i].value("flags", "").find('K') != std::string::npos, samples[i].isKeyframe);
        if (i > 0) {
            EXPECT_GT(number(packets[i], "pts_time"), number(packets[i - 1], "pts_time"));
        }
    }
    EXPECT_NEAR(number(packets[2], "pts_time"), 0.080, tick / 2);
    EXPECT_NEAR(number(packets[6], "pts_time"), 0.080 + 4 * tick, tick / 2);
    EXPECT_TRUE(Ffprobe::decodesAtItsOwnTimes(writer.filePath()));
}

// A source whose pictures stall while its sound flows on: the sound starts the next fragment
// during the stall, and the picture after it comes sooner after the stalled one than that one came
// after its own predecessor. Every picture keeps the time it arrived and lasts until the next, in
// both kinds of file.
TEST(NetworkWriter, PicturesAroundAStallKeepTheirTimesWhenTheSoundStartsAFragment)
{
    test::TempHome home;
    const auto stream = home.root() / "stall.h264";
    ASSERT_TRUE(test::encodeAnnexB(stream, VideoFormat::Codec::h264, 320, 240, 3.2));
    const auto samples = test::annexBSamples(stream, VideoFormat::Codec::h264);
    // Pictures in ms: every 40 up to 1600, a late one at 1900, the next at 2150 (the sound's
    // fragment begins at 2 s between them), then every 40 again. Sound in 10 ms buffers throughout.
    constexpr int kStep = 10;
    std::vector<int> arrivals;
    for (int at = 0; at <= 1600; at += 40)
        arrivals.push_back(at);
    arrivals.insert(arrivals.end(), {1900, 2150});
    for (int at = 2190; at <= 3000; at += 40)
        arrivals.push_back(at);
    ASSERT_GE(samples.size(), arrivals.size());
    PCMBufferRef sound = PCMBuffer::makeFloat(48000, 1, 480);
    sound->setFrameLength(480);
    for (int i = 0; i < 480; ++i)
        sound->floatChannel(0)[i] = 0.5f * std::sin(float(i) * 0.1f);
    for (const bool storesTheStream : {false, true}) {
        SCOPED_TRACE(storesTheStream ? "stored stream" : "encoded pictures");
        FakeClock clock;
        const Clock::time_point origin = clock.read();
        NetworkWriter writer({clock.clock(), {}, 1});
        ASSERT_EQ(writer.start(home.root().string(), "Stall", origin, PALOMIR_CODEC_PRORES_422_LT, 0, storesTheStream),
                  std::nullopt);
        std::size_t next = 0;
        for (int at = 0; at <= arrivals.back(); at += kStep) {
            clock.now = (origin + std::chrono::milliseconds(at)).time_since_epoch().count();
            writer.append(ConstPCMBufferRef(sound));
            if (arrivals[next] != at)
                continue;
            if (storesTheStream)
                writer.append(samples[next]);
            else
                writer.append(picture(320, 240, int(next)));
            ++next;
            ASSERT_TRUE(writer.waitUntilFinished(60s));
        }
        writer.stop();
        ASSERT_TRUE(writer.waitUntilFinished(60s));
        ASSERT_FALSE(Ffprobe::stream(Ffprobe::read(writer.filePath()), "audio").is_null());
        const json packets = Ffprobe::packets(writer.filePath(), "video");
        ASSERT_EQ(packets.size(), arrivals.size());
        const double tick = 1.0 / double(NetworkWriter::kTimeScale);
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            EXPECT_NEAR(number(packets[i], "pts_time"), arrivals[i] / 1000.0, tick / 2);
            if (i + 1 < packets.size()) {
                EXPECT_NEAR(number(packets[i], "duration_time"), (arrivals[i + 1] - arrivals[i]) / 1000.0, tick / 2);
            }
        }
    }
}

TEST(NetworkWriter, PicturesOfAnotherSizeAreScaledToTheTrack)
{
    test::TempHome home;
    for (PalomirCodec codec : {PALOMIR_CODEC_H264, PALOMIR_CODEC_PRORES_422}) {
        FakeClock clock;
        NetworkWriter writer({clock.clock(), {}, 2});
        ASSERT_EQ(writer.start(home.root().string(), "Resized", clock.read(), codec, 0, false), std::nullopt);
        for (int i = 0; i < 30; ++i) {
            const bool larger = i >= 10 && i < 20;
            writer.append(picture(larger ? 1280 : 320, larger ? 720 : 240, i));
            clock.advance(kFramePeriod);
        }
        writer.stop();
        ASSERT_TRUE(writer.waitUntilFinished(60s));
        EXPECT_EQ(writer.count(), 30u);
        json video = Ffprobe::stream(Ffprobe::read(writer.filePath()), "video");
        EXPECT_EQ(video.value("width", 0), 320);
        EXPECT_EQ(video.value("height", 0), 240);
        EXPECT_EQ(video.value("nb_read_packets", ""), "30");
        EXPECT_TRUE(Ffprobe::decodes(writer.filePath()));
    }
}

TEST(NetworkWriter, SoundSeenBeforeTheFirstPictureGivesAnAACTrack)
{
    test::TempHome home;
    FakeClock clock;
    NetworkWriter writer({clock.clock(), {}, 2});
    ASSERT_EQ(writer.start(home.root().string(), "Sound", clock.read(), PALOMIR_CODEC_H264, 0, false), std::nullopt);
    auto block = [](int channels) {
        PCMBufferRef buffer = PCMBuffer::makeFloat(44100, channels, 1764);
        buffer->setFrameLength(1764);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 1764; ++i)
                buffer->floatChannel(c)[i] = 0.5f * std::sin(float(i) * 0.1f);
        return buffer;
    };
    writer.append(block(1)); // before the session: dropped, but its shape names the track
    for (int i = 0; i < 25; ++i) {
        writer.append(picture(320, 240, i));
        writer.append(block(i == 12 ? 2 : 1)); // a buffer of another shape is dropped
        clock.advance(kFramePeriod);
    }
    writer.stop();
    ASSERT_TRUE(writer.waitUntilFinished(60s));
    json audio = Ffprobe::stream(Ffprobe::read(writer.filePath()), "audio");
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(audio.value("sample_rate", ""), "44100");
    EXPECT_EQ(audio.value("channels", 0), 1);
    EXPECT_TRUE(Ffprobe::decodes(writer.filePath()));
}

// A source whose sound is not announced (NDI's comes between its pictures): a first sound within a
// second of the first picture still gives the file its track, every picture kept; a later one
// leaves the file as it began.
TEST(NetworkWriter, SoundSoonAfterTheFirstPictureStillGetsItsTrack)
{
    struct Case {
        const char* name;
        int picturesBeforeSound;
        bool track;
    };
    const Case cases[] {{"sound after eight pictures", 8, true}, {"sound after thirty pictures", 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        FakeClock clock;
        NetworkWriter writer({clock.clock(), {}, 2});
        ASSERT_EQ(writer.start(home.root().string(), "Late sound", clock.read(), PALOMIR_CODEC_H264, 0, false),
                  std::nullopt);
        const PCMBufferRef block = toneBlock();
        constexpr int kPictures = 50;
        recordWithSound(writer, clock, kPictures, [&](int i) {
            if (i >= c.picturesBeforeSound)
                writer.append(ConstPCMBufferRef(block));
        });
        const json report = Ffprobe::read(writer.filePath());
        EXPECT_EQ(Ffprobe::stream(report, "video").value("nb_read_packets", ""), std::to_string(kPictures));
        const json audio = Ffprobe::stream(report, "audio");
        ASSERT_EQ(audio.is_object(), c.track);
        if (c.track) {
            const double start = std::stod(audio.value("start_time", "-1"));
            EXPECT_NEAR(start, c.picturesBeforeSound * 0.040, 0.040) << "the sound keeps its place";
        }
        EXPECT_TRUE(Ffprobe::decodesAtItsOwnTimes(writer.filePath()));
    }
}

// The source's sound is due from the first picture on, but reaches the writer only after a delay and
// then all at once (a busy sender catching up, or the thread that hands it on running late), then on
// time. Its track begins with the pictures and ends with them, as its samples say, not where its
// first buffer happened to arrive; sound from before the origin is left out.
TEST(NetworkWriter, SoundThatArrivesLateInABurstKeepsItsPlaceBesideThePictures)
{
    struct Case {
        const char* name;
        int lateBy;      // pictures' worth of sound due before the first buffer arrives
        int earlyBlocks; // blocks of sound from before the origin in the burst
    };
    const Case cases[] {{"sound 0.6 s late", 15, 0}, {"a burst that begins before the origin", 10, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        FakeClock clock;
        NetworkWriter writer({clock.clock(), {}, 2});
        writer.announceAudio(48000, 2);
        ASSERT_EQ(writer.start(home.root().string(), "Burst", clock.read(), PALOMIR_CODEC_H264, 0, false),
                  std::nullopt);
        const PCMBufferRef block = toneBlock();
        recordWithSound(writer, clock, 75, [&](int i) {
            if (i == c.lateBy) {
                for (int due = 0; due < c.earlyBlocks + c.lateBy; ++due)
                    writer.append(ConstPCMBufferRef(block));
            }
            if (i >= c.lateBy)
                writer.append(ConstPCMBufferRef(block));
        });
        const json report = Ffprobe::read(writer.filePath());
        const json video = Ffprobe::stream(report, "video");
        const json audio = Ffprobe::stream(report, "audio");
        ASSERT_TRUE(audio.is_object());
        EXPECT_NEAR(number(audio, "start_time"), number(video, "start_time"), 0.03);
        EXPECT_NEAR(number(audio, "start_time") + number(audio, "duration"),
                    number(video, "start_time") + number(video, "duration"), 0.05);
        EXPECT_TRUE(Ffprobe::decodesAtItsOwnTimes(writer.filePath()));
    }
}

} // namespace
} // namespace palomir
