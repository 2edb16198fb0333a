#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Capture/RecoveredTakeScan.h"
#include "PreflightFakeState.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "Support/BlockingIOPool.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/TempHome.h"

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
    std::ofstream(file, std::ios::binary) << bytes;
}

// `size` bytes of a repeating pattern that never spells the marker, with "moov" at each offset.
std::string bytesWithMarkers(std::size_t size, const std::vector<std::size_t>& offsets = {})
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 7);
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
        const timespec stamp {time_t(since.count() / 1'000'000'000), long(since.count() % 1'000'000'000)};
        const timespec times[2] {stamp, stamp};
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

    std::vector<fs::path> found()
    {
        auto list = RecoveredTakeScan::find(folder, now);
        EXPECT_TRUE(list.has_value());
        auto paths = list.value_or(std::vector<fs::path> {});
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    palomir::test::TempHome home;
    fs::path folder = home.root() / "takes";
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
    const auto atom = bytes.rfind("moov");
    ASSERT_NE(atom, std::string::npos);
    ASSERT_GT(atom, RecoveredTakeScan::kHeadBytes) << "the picture data must push the movie atom past the head";

    const auto finished = put("finished.mov", bytes);
    const auto cut = put("cut.mov", bytes.substr(0, atom - 4));
    const auto capitals = put("CUT.MOV", bytes.substr(0, atom - 4));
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
    EXPECT_EQ(found(), (std::vector<fs::path> {capitals, cut}));
}

TEST_F(RecoveredTakeScanTest, OnlyFilesOlderThanFiveMinutesAreExamined)
{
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

TEST_F(RecoveredTakeScanTest, TheMarkerCountsOnlyInTheHeadAndTheTail)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::size_t> markers;
        bool finished;
    };
    const std::vector<Case> cases {
        {"none", 200 * kKiB, {}, false},
        {"200 KiB, at 100,000: inside the last 128 KiB", 200 * kKiB, {100'000}, true},
        {"1 MiB, at 500,000: in neither region", 1024 * kKiB, {500'000}, false},
        {"at the very start", 1024 * kKiB, {0}, true},
        {"ends on the head's last byte", 1024 * kKiB, {RecoveredTakeScan::kHeadBytes - 4}, true},
        {"crosses the head's end", 1024 * kKiB, {RecoveredTakeScan::kHeadBytes - 3}, false},
        {"crosses into the tail", 1024 * kKiB, {1024 * kKiB - RecoveredTakeScan::kTailBytes - 1}, false},
        {"starts the tail", 1024 * kKiB, {1024 * kKiB - RecoveredTakeScan::kTailBytes}, true},
        {"the file's last bytes", 1024 * kKiB, {1024 * kKiB - 4}, true},
        {"a small file", 10, {6}, true},
        {"only three bytes of it", 3, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = put("take.mov", bytesWithMarkers(c.size, c.markers));
        EXPECT_EQ(RecoveredTakeScan::hasMovieAtom(file), c.finished);
        EXPECT_EQ(found().size(), c.finished ? 0u : 1u);
    }
    EXPECT_TRUE(RecoveredTakeScan::hasMovieAtom(folder / "gone.mov")) << "what cannot be opened counts as finished";
}

TEST_F(RecoveredTakeScanTest, AFolderThatCannotBeListedGivesNoList)
{
    const auto file = put("take.mov", bytesWithMarkers(10));
    EXPECT_EQ(RecoveredTakeScan::find(folder / "gone", now), std::nullopt);
    EXPECT_EQ(RecoveredTakeScan::find(file, now), std::nullopt);
}

// Every blocking-pool worker has taken one of these only after the work queued before them ended,
// so once all have arrived, that work has run and posted what it posts to the main thread.
void drainBlockingPool()
{
    constexpr auto workers = palomir::BlockingIOPool::kWorkers;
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
    drainBlockingPool();
    EXPECT_EQ(clockReads, 1);

    state->folder = folder / "gone";
    preflight.start(state);
    drainBlockingPool();
    EXPECT_EQ(clockReads, 2);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(preflight.recoveredTakes(), std::vector<fs::path> {take});
}

} // namespace
