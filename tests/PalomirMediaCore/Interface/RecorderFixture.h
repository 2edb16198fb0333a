#pragma once

#include "PalomirMediaCore.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace palomir::test {

// A recorder handle over a freshly reset simulator, with takes written into a temporary home.
class RecorderTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kDetectTimeoutMs = 2000;
    // A take of n frames lasts n frames of wall time only while the simulator keeps up.
    static constexpr std::chrono::seconds kTakeWaitLimit{60};

    void SetUp() override;
    void TearDown() override;

    PalomirRecorderHandle* recorder() { return recorder_.get(); }
    // A video-only ProRes Proxy take of `device` written to <home>/<name>.mov.
    PalomirChannelConfig config(std::uint32_t device, const std::string& name) const;
    std::string takePath(const std::string& name) const;
    // Plugs in `count` 1080p25 inputs of one card; their takes are "<name> 1" … "<name> <count>".
    std::vector<PalomirChannelConfig> groupedInputs(std::uint32_t count, const std::string& name) const;
    bool prepare(const std::vector<PalomirChannelConfig>& configs, std::uint32_t timeoutMs = kDetectTimeoutMs);
    PalomirChannelStatus status(std::uint32_t index);
    std::string lastError();
    // Waits until the latest start's channels have each written a frame; the report then.
    PalomirSyncReport alignedReport();
    // Ends the signal of devices 0 … count−1 at `time` on the reference clock and waits until every
    // channel has seen it go, so takes stopped one after another still end on the same frame. The
    // frames each channel dropped by then: frames without a signal, and frames a writer too
    // starved of CPU to keep up had to drop.
    std::vector<std::uint64_t> endSignalsAt(std::int64_t time, std::uint32_t count);
    // In a death test's child: starts a take of one input named `name`, waits for its first frame,
    // then lets no file grow past the take's present size, as on a full disk (a write beyond fails
    // instead of raising SIGXFSZ). The child exits with 1 when the take does not start.
    void fillTheDiskUnderATake(const std::string& name);
    // Lifts the limit again, so the child's report can be written.
    static void emptyTheDisk();

    TempHome home_;
    std::unique_ptr<PalomirRecorderHandle, void (*)(PalomirRecorderHandle*)> recorder_{palomirmc_create(),
                                                                                       palomirmc_destroy};
};

// What ffprobe reads of one take's video.
struct TakeVideo {
    std::uint64_t frames = 0;
    std::string startTime;
    std::string codec;
};

// The take's video stream; fails the test when the file cannot be read.
TakeVideo probeTake(const std::string& path);
// The MD5 of the take's first decoded picture; the simulator burns the frame number into each.
std::string firstPictureDigest(const std::string& path);

} // namespace palomir::test
