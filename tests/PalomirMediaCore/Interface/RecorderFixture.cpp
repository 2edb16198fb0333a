/*
 * Runs a recorder against simulated devices and reads the resulting takes back through ffprobe and
 * ffmpeg. Devices are added through SimControl first, configs then refer to them by index, and
 * prepare hands those to the recorder. Progress is observed by polling up to kTakeWaitLimit, since
 * frames and signal changes arrive while the test runs.
 */
#include "RecorderFixture.h"

#include "TestSupport/Ffprobe.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/WaitFor.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace palomir::test {

void RecorderTest::SetUp()
{
    SimControl::reset();
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use the recorder
    // unchecked.
    ASSERT_NE(recorder(), nullptr);
}

void RecorderTest::TearDown()
{
    // The recorder goes first, while the simulated devices it may still be using exist.
    recorder_.reset();
    SimControl::reset();
}

// Caps file size for the whole process at the take's current length: if the file holds 1,000,000
// bytes, a write starting at that offset fails, while earlier offsets can still be rewritten.
void RecorderTest::fillTheDiskUnderATake(const std::string& name)
{
    // By default this signal kills a process that writes past its limit; ignored, the write fails
    // with EFBIG and the recorder gets an error to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    SimControl::addDevice();
    if (!prepare({config(0, name)}) || !palomirmc_start_recording(recorder())
        || !waitFor([&] { return status(0).framesWritten > 0; }, kTakeWaitLimit)) {
        std::fprintf(stderr, "no take: %s\n", lastError().c_str());
        // Ends the process at once, without destructors or a gtest failure, so the message above
        // is the only explanation.
        std::_Exit(1);
    }
    struct stat file {};
    ::stat((takePath(name) + ".mov").c_str(), &file);
    // Only the soft limit drops. The hard limit stays unlimited so that emptyTheDisk can raise the
    // soft one again without privileges.
    rlimit limit {rlim_t(file.st_size), RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

void RecorderTest::emptyTheDisk()
{
    rlimit limit {RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

std::string RecorderTest::takePath(const std::string& name) const
{
    return (home_.root() / name).string();
}

PalomirChannelConfig RecorderTest::config(std::uint32_t device, const std::string& name) const
{
    PalomirChannelConfig result;
    // Zeroes every field not set below; snprintf then cuts an overlong path or name to fit and
    // still terminates it.
    std::memset(&result, 0, sizeof result);
    result.deviceIndex = device;
    result.codec = PALOMIR_CODEC_PRORES_422_PROXY;
    std::snprintf(result.outputPathWithoutExtension, sizeof result.outputPathWithoutExtension, "%s",
                  takePath(name).c_str());
    std::snprintf(result.channelName, sizeof result.channelName, "%s", name.c_str());
    return result;
}

// Devices share one topologicalID and differ in subDeviceIndex. Configs use indexes from 0, so
// start with no devices added: count 2 and name "Cam" give device 0 "Cam 1" and device 1 "Cam 2".
std::vector<PalomirChannelConfig> RecorderTest::groupedInputs(std::uint32_t count, const std::string& name) const
{
    std::vector<PalomirChannelConfig> configs;
    for (std::uint32_t i = 0; i < count; ++i) {
        SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", i}, {"mode", "Hp25"}});
        configs.push_back(config(i, name + " " + std::to_string(i + 1)));
    }
    return configs;
}

bool RecorderTest::prepare(const std::vector<PalomirChannelConfig>& configs, std::uint32_t timeoutMs)
{
    return palomirmc_prepare(recorder(), configs.data(), std::uint32_t(configs.size()), timeoutMs);
}

PalomirChannelStatus RecorderTest::status(std::uint32_t index)
{
    PalomirChannelStatus out;
    // Non-fatal, and also reached from polling predicates, so a failing query can record one
    // failure per poll.
    EXPECT_TRUE(palomirmc_channel_status(recorder(), index, &out)) << index;
    return out;
}

std::string RecorderTest::lastError()
{
    return palomirmc_last_error(recorder());
}

// On timeout this records a failure and still returns the report as the last poll left it.
PalomirSyncReport RecorderTest::alignedReport()
{
    PalomirSyncReport report{};
    EXPECT_TRUE(test::waitFor([&] { return palomirmc_sync_report(recorder(), &report) && report.aligned; },
                              kTakeWaitLimit));
    return report;
}

std::vector<std::uint64_t> RecorderTest::endSignalsAt(std::int64_t time, std::uint32_t count)
{
    // All devices get their end time before any wait begins, so waiting on one channel cannot
    // delay the others' setting.
    for (std::uint32_t device = 0; device < count; ++device)
        SimControl::set(int(device), {{"signalEndsAt", time}});
    std::vector<std::uint64_t> dropped;
    for (std::uint32_t channel = 0; channel < count; ++channel) {
        EXPECT_TRUE(test::waitFor([&] { return status(channel).health == PALOMIR_HEALTH_NO_SIGNAL; }, kTakeWaitLimit));
        // Read only once the channel reports no signal; a timed-out channel still adds an entry,
        // keeping index and channel matched.
        dropped.push_back(status(channel).framesDropped);
    }
    return dropped;
}

TakeVideo probeTake(const std::string& path)
{
    auto video = Ffprobe::stream(Ffprobe::read(path), "video");
    EXPECT_TRUE(video.is_object()) << path;
    if (!video.is_object())
        return {};
    // ffprobe writes the packet count as text, hence stoull; a missing count becomes 0.
    return {std::stoull(video.value("nb_read_packets", "0")), video.value("start_time", ""),
            video.value("codec_tag_string", "")};
}

std::string firstPictureDigest(const std::string& path)
{
    // Test paths are our own temporary folders: no quote can appear in them.
    std::string command = "ffmpeg -v error -i '" + path + "' -frames:v 1 -f md5 - 2>/dev/null";
    // unique_ptr skips pclose when popen returned null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::array<char, 128> line{};
    if (!pipe || !std::fgets(line.data(), int(line.size()), pipe.get()))
        return {};
    // The digest keeps its "MD5=" prefix and newline, 37 characters in all, so compare it with
    // another result of this function; an empty string means no picture was read.
    return line.data();
}

} // namespace palomir::test
