/*
 * Checks which movies in a folder of takes are reported as never finished, and how that list is
 * published. The fixture tests fill a temporary folder with hand-built box strings, an ffmpeg
 * movie or takes from the real writer copied mid-write, backdate them against one frozen `now`,
 * and compare the paths the scan returns. A file has to be backdated after its last write, since
 * writing resets the time the scan judges by. The last test runs the scan through the preflight
 * and reads the published list back.
 */
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Capture/RecoveredTakeScan.h"
#include "PreflightFakeState.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "Support/BlockingIOPool.h"
#include "TestSupport/TextCount.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"
#include "Writer/ChannelWriter.h"
#include "Writer/MovieFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <latch>

using palomir::ManualMainThreadScheduler;
using palomir::RecordingPreflight;
using palomir::RecoveredTakeScan;
using palomir::test::PreflightFakeState;
using palomir::test::pumpUntil;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKiB = 1024;

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& file, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so no late flush can undo the
    // modification time set afterwards. An existing file is replaced, which lets a loop reuse one
    // name.
    std::ofstream(file, std::ios::binary) << bytes;
}

// `size` bytes of a repeating pattern that never spells the marker, with "moov" at each offset.
std::string bytesWithMarkers(std::size_t size, const std::vector<std::size_t>& offsets = {})
{
    std::string bytes(size, '\0');
    // `i % 7` gives only 'a' to 'g', and "moov" uses none of those letters.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 7);
    // An offset past the end makes `replace` throw, and one in the last three bytes lengthens the
    // result: offset 998 in 1000 bytes gives 1002.
    for (std::size_t offset : offsets)
        bytes.replace(offset, 4, "moov");
    return bytes;
}

class RecoveredTakeScanTest : public testing::Test {
protected:
    // Sets the file's modification time to `age` before `now`, to the nanosecond.
    void age(const fs::path& file, std::chrono::nanoseconds age)
    {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>((now - age).time_since_epoch());
        // With `now` on a whole second, an age of 300 s + 1 ns becomes 301 seconds back plus
        // 999'999'999 ns. The split needs a time after 1970, as a negative count would leave a
        // negative remainder.
        const timespec stamp {time_t(since.count() / 1'000'000'000), long(since.count() % 1'000'000'000)};
        const timespec times[2] {stamp, stamp};
        // A failed assertion here leaves only this helper; the test is marked failed but runs on.
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    }

    // An old file in the folder.
    fs::path put(const std::string& name, const std::string& bytes)
    {
        const auto file = folder / name;
        writeAll(file, bytes);
        age(file, 1h);
        return file;
    }

    // Directory order is unspecified, so the paths are sorted before they are compared. A missing
    // list fails the test and then reads as an empty one.
    std::vector<fs::path> found()
    {
        auto list = RecoveredTakeScan::find(folder, now);
        EXPECT_TRUE(list.has_value());
        auto paths = list.value_or(std::vector<fs::path> {});
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Declared before `folder`, whose initialiser needs the root.
    palomir::test::TempHome home;
    fs::path folder = home.root() / "takes";
    // Frozen once per test and handed to `find` as well, so a file's age does not grow while the
    // test runs and the exact limit can be tested.
    Clock::time_point now = std::chrono::floor<std::chrono::seconds>(Clock::now());

    void SetUp() override { fs::create_directory(folder); }
};

TEST_F(RecoveredTakeScanTest, AMovieIsFinishedAndItsCopyCutBeforeTheMovieAtomIsNot)
{
    const auto movie = home.root() / "movie.mov";
    const auto command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25 -t 4 "
                         "-c:v mpeg4 -q:v 2 '"
        + movie.string() + "'";
    ASSERT_EQ(palomir::test::runShell(command).status, 0);
    const std::string bytes = readAll(movie);
    // Searched from the end, because compressed media may happen to hold the same four bytes.
    const auto atom = bytes.rfind("moov");
    ASSERT_NE(atom, std::string::npos);
    ASSERT_GT(atom, 64 * kKiB) << "the movie header follows the media, as a take's does";

    const auto finished = put("finished.mov", bytes);
    // A box starts with a 4-byte size and then its type, so stepping back 4 from the type drops
    // the whole movie box, size included.
    const auto cut = put("cut.mov", bytes.substr(0, atom - 4));
    const auto capitals = put("CUT.MOV", bytes.substr(0, atom - 4));
    // From here on, each entry has one reason to be passed over: another or no extension, a suffix
    // after `.mov`, a leading dot, no content, a subfolder, or being a folder itself.
    put("cut.mp4", bytes.substr(0, atom - 4));
    put("cut", bytes.substr(0, atom - 4));
    put("cut.mov.part", bytes.substr(0, atom - 4));
    put(".hidden.mov", bytes.substr(0, atom - 4));
    put("empty.mov", "");
    fs::create_directory(folder / "sub");
    put("sub/deeper.mov", bytes.substr(0, atom - 4));
    fs::create_directory(folder / "folder.mov");
    age(folder / "folder.mov", 1h);

    EXPECT_TRUE(RecoveredTakeScan::hasMovieAtom(finished));
    // Capitals sort before small letters, and the two names are separate files only where the file
    // system tells case apart.
    EXPECT_EQ(found(), (std::vector<fs::path> {capitals, cut}));
}

TEST_F(RecoveredTakeScanTest, OnlyFilesOlderThanFiveMinutesAreExamined)
{
    // The limit itself is excluded: 300 s is still too young, one nanosecond more is old enough.
    // The negative age is a file dated ten seconds ahead of `now`.
    const std::vector<std::pair<std::chrono::nanoseconds, bool>> cases {
        {299s, false}, {300s, false}, {300s + 1ns, true}, {301s, true}, {-10s, false}};
    for (const auto& [fileAge, listed] : cases) {
        SCOPED_TRACE(fileAge.count());
        const auto file = folder / "take.mov";
        writeAll(file, bytesWithMarkers(1000));
        age(file, fileAge);
        EXPECT_EQ(found(), listed ? std::vector<fs::path> {file} : std::vector<fs::path> {});
    }
}

// One box: 32-bit size, type, body; a 64-bit size when `large`.
std::string box(const std::string& type, const std::string& body = {}, bool large = false)
{
    // The size counts the header too: 4 bytes of size and 4 of type, plus 8 when a 64-bit size
    // follows. A 100-byte `mvhd` body gives 108, written as 00 00 00 6C.
    const std::uint64_t size = body.size() + (large ? 16 : 8);
    std::string header;
    // Big-endian, highest byte first. A large box writes 1 here, the format's sign that the real
    // size comes after the type.
    for (int shift = 24; shift >= 0; shift -= 8)
        header += char(large ? (shift == 0 ? 1 : 0) : (size >> shift) & 0xFF);
    header += type;
    if (large)
        for (int shift = 56; shift >= 0; shift -= 8)
            header += char((size >> shift) & 0xFF);
    return header + body;
}

TEST_F(RecoveredTakeScanTest, OnlyATopLevelMovieHeaderWithoutFragmentsIsFinished)
{
    const std::string ftyp = box("ftyp", "qt  \0\0\2\0qt  ");
    const std::string header = box("mvhd", std::string(100, '\0')) + box("trak", box("tkhd", std::string(84, '\0')));
    // `mvex` inside `moov` announces fragments, so this header alone does not make a finished
    // movie.
    const std::string fragmentHeader = box("moov", header + box("mvex", box("trex", std::string(24, '\0'))));
    const std::string fragment = box("moof", box("mfhd", std::string(8, '\0'))) + box("mdat", std::string(5000, 'x'));
    const std::string finishedHeader = box("moov", header);
    struct Case {
        const char* name;
        std::string bytes;
        bool finished;
    };
    // Sizes decide several cases. The cut header claims 216 bytes but only 60 are there; the
    // fragment is 5032 bytes long and is cut at 3000, inside its media. A size of 0 means "to the
    // end of the file", while 4 is less than the 8-byte box header, so nothing after that box can
    // be reached.
    const std::vector<Case> cases {
        {"fragmented, no fragment yet", ftyp + fragmentHeader, false},
        {"fragmented, a fragment cut short", ftyp + fragmentHeader + fragment.substr(0, 3000), false},
        {"fragmented, three fragments", ftyp + fragmentHeader + fragment + fragment + fragment, false},
        {"no movie header at all", ftyp + box("mdat", std::string(5000, 'x')), false},
        {"finished: the fragment header turned to free space", ftyp + box("free", header) + fragment + finishedHeader, true},
        {"finished, header first", ftyp + finishedHeader + box("mdat", std::string(5000, 'x')), true},
        {"finished, 64-bit sizes", ftyp + box("mdat", std::string(300 * kKiB, 'x'), true) + box("moov", header, true), true},
        {"the last box runs to the end (size 0)", ftyp + std::string("\0\0\0\0moov", 8) + header, true},
        {"a finished header cut short", ftyp + box("free", header) + fragment + finishedHeader.substr(0, 60), false},
        {"a movie header inside another box", ftyp + box("wide", finishedHeader) + fragment, false},
        {"a movie header after a box that breaks off", ftyp + std::string("\0\0\0\4free", 8) + finishedHeader, false},
        {"the marker inside media data", ftyp + box("mdat", "....moov....") + fragmentHeader, false},
        {"not a box structure", bytesWithMarkers(1000, {500}), false},
        {"three bytes", "moo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = put("take.mov", c.bytes);
        // The two answers have to agree: the scan lists the file exactly when the direct check
        // finds no finished movie.
        EXPECT_EQ(RecoveredTakeScan::hasMovieAtom(file), c.finished);
        EXPECT_EQ(found().size(), c.finished ? 0u : 1u);
    }
    EXPECT_TRUE(RecoveredTakeScan::hasMovieAtom(folder / "gone.mov")) << "what cannot be opened counts as finished";
}

// A take written by our own capture writer, 25 pictures a second with stereo sound. Every packet
// is flushed to the file as the writer goes, so what the file holds at any moment is what a
// process killed at that moment leaves; `cut` copies it then.
class WrittenTake {
public:
    WrittenTake(const fs::path& base, std::uint32_t audioChannels)
    {
        // One encoder thread: a picture this small costs less than handing it between threads.
        const palomir::WriterFormat format {kWidth, kHeight, 1, 25, false, audioChannels, 48000, 1};
        // `open` gives back something that tests true on failure, hence the negation.
        ok_ = !writer_.open(base.string(), "", PALOMIR_CODEC_PRORES_422_PROXY, 0, format);
    }

    bool ok() const { return ok_; }
    fs::path path() const { return writer_.filePath(); }

    // Writes pictures (and their sound) until `frames` are in the file.
    bool writeUntil(int frames)
    {
        const std::vector<std::int32_t> sound(std::size_t(kSamplesPerFrame) * 2, 1 << 20);
        // `frames` is a running total, so calls for 10, 35 and 180 append 10, 25 and 145 pictures.
        // The wait inside the loop keeps the queue short; a failed writer ends either wait early,
        // and the last check turns that into false.
        for (; written_ < frames; ++written_) {
            if (!palomir::test::waitFor([&] { return writer_.pendingVideo() < kPacedQueue || writer_.failed(); }, kWaitLimit))
                return false;
            writer_.appendVideo(picture(written_), written_);
            writer_.appendAudio(sound.data(), kSamplesPerFrame, 0);
        }
        return palomir::test::waitFor([&] { return writer_.framesWritten() == std::uint64_t(frames) || writer_.failed(); },
                                      kWaitLimit)
            && !writer_.failed();
    }

    void cut(const fs::path& copy) const { fs::copy_file(path(), copy); }
    void finish() { writer_.close(); }

private:
    static constexpr std::uint32_t kWidth = 64;
    static constexpr std::uint32_t kHeight = 32;
    // One picture's worth of sound: 48000 / 25.
    static constexpr std::uint32_t kSamplesPerFrame = 1920;
    static constexpr int kPacedQueue = palomir::ChannelWriter::kMinPendingVideo;
    static constexpr std::chrono::milliseconds kWaitLimit {20'000};

    // Its content changes with the frame number, so every picture encodes to its own size.
    static palomir::PixelBufferRef picture(int frame)
    {
        auto buffer = palomir::PixelBuffer::make(kWidth, kHeight, palomir::PixelBuffer::Format::UYVY);
        // UYVY takes two bytes a pixel, hence twice the width. The pattern repeats only after 251
        // frames, more than the test writes.
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth * 2; ++x)
                buffer->row(y)[x] = std::uint8_t((x * 7 + y * 13 + std::uint32_t(frame) * 5) % 251);
        return buffer;
    }

    palomir::ChannelWriter writer_;
    bool ok_ = false;
    int written_ = 0;
};

TEST_F(RecoveredTakeScanTest, OurTakesCutShortAreListedAndFinishedOnesAreNot)
{
    WrittenTake take(home.root() / "take", 2);
    ASSERT_TRUE(take.ok());
    ASSERT_TRUE(take.writeUntil(10));
    take.cut(folder / "before the first fragment.mov");
    ASSERT_TRUE(take.writeUntil(35));
    take.cut(folder / "one fragment.mov");
    ASSERT_TRUE(take.writeUntil(180));
    take.cut(folder / "several fragments.mov");
    take.finish();
    fs::copy_file(take.path(), folder / "finished.mov");
    // Copying gives each file a fresh modification time, so all of them are backdated once the
    // last is in place.
    for (const auto& entry : fs::directory_iterator(folder))
        age(entry.path(), 1h);

    // The copies hold what they are named for. The header waits for the first fragment, so a take
    // killed before it leaves an empty file, passed over like every empty file: nothing to recover.
    EXPECT_EQ(fs::file_size(folder / "before the first fragment.mov"), 0u);
    EXPECT_EQ(palomir::test::occurrences(readAll(folder / "one fragment.mov"), "moof"), 1u);
    EXPECT_GE(palomir::test::occurrences(readAll(folder / "several fragments.mov"), "moof"), 3u);
    EXPECT_EQ(found(), (std::vector<fs::path> {folder / "one fragment.mov", folder / "several fragments.mov"}));
}

// An hour-long take's complete header is a megabyte or more, so its start lies far from the end of
// the file. Made cheaply: tiny pictures of varying size (each gets its own size entry) straight
// through the movie file every writer uses, fragments and finish alike.
bool writeLongTake(const fs::path& path, int pictures)
{
    constexpr AVRational kFrameRate {1, 25};
    // O_EXCL makes the open fail if the path already exists.
    auto movie = palomir::MovieFile::make(palomir::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644)));
    auto parameters = palomir::allocCodecParameters();
    if (!movie || !parameters)
        return false;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_MJPEG;
    parameters->width = 64;
    parameters->height = 32;
    const int stream = movie->addStream(parameters.get(), MKTAG('j', 'p', 'e', 'g'), kFrameRate);
    if (stream < 0 || movie->writeHeader() < 0)
        return false;
    auto packet = palomir::allocPacket();
    for (int i = 0; i < pictures; ++i) {
        // Sizes run from 8 to 20 bytes, so no single common size can stand for all samples. At 4
        // bytes an entry, 40'000 pictures need 160'000 bytes for sizes alone, above the 131'072
        // the test asks for. The content is filler that nothing here decodes.
        if (av_new_packet(packet.get(), 8 + i % 13) < 0)
            return false;
        std::fill_n(packet->data, packet->size, std::uint8_t(i));
        packet->pts = packet->dts = i;
        packet->duration = 1;
        packet->flags = AV_PKT_FLAG_KEY;
        const int written = movie->write(packet.get(), stream, kFrameRate);
        // Released before the result is checked, so the buffer is given back on failure too and
        // the next `av_new_packet` starts from an empty packet.
        av_packet_unref(packet.get());
        if (written < 0)
            return false;
    }
    return movie->finish() == 0;
}

TEST_F(RecoveredTakeScanTest, ALongFinishedTakeWithAHeaderOfHundredsOfKilobytesIsNotListed)
{
    const auto file = folder / "long.mov";
    ASSERT_TRUE(writeLongTake(file, 40'000));
    age(file, 1h);
    const std::string bytes = readAll(file);
    const auto header = bytes.rfind("moov");
    ASSERT_NE(header, std::string::npos);
    EXPECT_GT(bytes.size() - header, 128 * kKiB);
    EXPECT_TRUE(found().empty());
}

TEST_F(RecoveredTakeScanTest, AFolderThatCannotBeListedGivesNoList)
{
    const auto file = put("take.mov", bytesWithMarkers(10));
    // "No list" differs from an empty list: it tells the caller that nothing was learned, for a
    // missing folder and for a plain file alike.
    EXPECT_EQ(RecoveredTakeScan::find(folder / "gone", now), std::nullopt);
    EXPECT_EQ(RecoveredTakeScan::find(file, now), std::nullopt);
}

// Every blocking-pool worker has taken one of these only after the work queued before them ended,
// so once all have arrived, that work has run and posted what it posts to the main thread.
void drainBlockingPool()
{
    constexpr auto workers = palomir::BlockingIOPool::kWorkers;
    // The count equals the number of workers and each job blocks until it reaches zero, so no
    // worker can take two. The latch is shared because a worker may still be leaving it after this
    // function has returned.
    auto arrived = std::make_shared<std::latch>(std::ptrdiff_t(workers));
    for (std::size_t n = 0; n < workers; ++n)
        ASSERT_TRUE(palomir::BlockingIOPool::shared().post([arrived] { arrived->arrive_and_wait(); }));
    arrived->wait();
    QCoreApplication::sendPostedEvents();
}

TEST_F(RecoveredTakeScanTest, ThePreflightPublishesTheScanAndKeepsItWhenTheFolderIsGone)
{
    palomir::test::coreApplication();
    const auto take = put("take.mov", bytesWithMarkers(1000));
    ManualMainThreadScheduler scheduler;
    auto state = std::make_shared<PreflightFakeState>();
    state->folder = folder;
    std::atomic<int> clockReads {0};
    // The clock doubles as a counter of scans. It is atomic because it may be read on a pool
    // thread.
    RecordingPreflight preflight(scheduler, RecordingPreflight::systemDiskProbe, [this, &clockReads] {
        ++clockReads;
        return now;
    });
    int published = 0;
    QObject::connect(&preflight, &RecordingPreflight::recoveredTakesChanged, [&published] { ++published; });
    preflight.start(state);
    ASSERT_TRUE(pumpUntil([&] { return published == 1; }));
    EXPECT_EQ(preflight.recoveredTakes(), std::vector<fs::path> {take});
    // Once per start, never on the cycle.
    scheduler.advance(3 * RecordingPreflight::kRefreshInterval);
    // Lets any scan the cycle might have started finish first; otherwise an unchanged count would
    // prove nothing.
    drainBlockingPool();
    EXPECT_EQ(clockReads, 1);

    // The second start does scan, as the clock count shows, but a scan without a list neither
    // signals nor clears the takes already published.
    state->folder = folder / "gone";
    preflight.start(state);
    drainBlockingPool();
    EXPECT_EQ(clockReads, 2);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(preflight.recoveredTakes(), std::vector<fs::path> {take});
}

} // namespace
