#include "DeckLink/Channel.h"
#include "TestSupport/Ffprobe.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/TempHome.h"
#include "sim/SimGroupPace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace palomir;
using test::SimControl;

namespace {

constexpr std::uint32_t kDetectTimeoutMs = 1000;
constexpr std::uint32_t kNoSignalTimeoutMs = 150;

ChannelConfig config(std::uint32_t deviceIndex, std::uint32_t audioChannels = 0)
{
    ChannelConfig result;
    result.deviceIndex = deviceIndex;
    result.codec = PALOMIR_CODEC_PRORES_422_PROXY;
    result.audioChannelCount = audioChannels;
    return result;
}

ChannelStatus status(Channel& channel)
{
    return channel.status();
}

// A frame whose every byte tells its place, rows `rowBytes` apart, handed to a channel directly.
class PatternFrame final : public IDeckLinkVideoInputFrame, public IDeckLinkVideoBuffer {
public:
    PatternFrame(std::int64_t rowBytes, std::int64_t height) : rowBytes_(rowBytes), height_(height)
    {
        pixels_.resize(std::size_t(rowBytes * height));
        for (std::size_t i = 0; i < pixels_.size(); ++i)
            pixels_[i] = std::uint8_t(i * 7 + i / 251);
    }
    const std::uint8_t* row(std::int64_t y) const { return pixels_.data() + y * rowBytes_; }

    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override
    {
        *out = iid == kIIDVideoBuffer ? static_cast<IDeckLinkVideoBuffer*>(this) : nullptr;
        return *out ? kDeckLinkOK : kDeckLinkNoInterface;
    }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    std::uint32_t GetFlags() override { return 0; }
    std::int64_t GetWidth() override { return rowBytes_ / 2; }
    std::int64_t GetHeight() override { return height_; }
    std::int64_t GetRowBytes() override { return rowBytes_; }
    DeckLinkResult GetTimecode(std::uint32_t, IDeckLinkTimecode** timecode) override
    {
        *timecode = nullptr;
        return kDeckLinkFail;
    }
    DeckLinkResult GetHardwareReferenceTimestamp(std::int64_t, std::int64_t*, std::int64_t*) override
    {
        return kDeckLinkFail;
    }
    DeckLinkResult StartAccess(std::uint32_t) override { return kDeckLinkOK; }
    DeckLinkResult EndAccess(std::uint32_t) override { return kDeckLinkOK; }
    DeckLinkResult GetBytes(void** bytes) override
    {
        *bytes = pixels_.data();
        return kDeckLinkOK;
    }

private:
    std::int64_t rowBytes_;
    std::int64_t height_;
    std::vector<std::uint8_t> pixels_;
};

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override { SimControl::reset(); }
    void TearDown() override { SimControl::reset(); }

    // Opens, detects, arms and starts; every step must succeed.
    void bringUp(Channel& channel)
    {
        ASSERT_EQ(channel.open(), std::nullopt);
        ASSERT_EQ(channel.detectFormat(kDetectTimeoutMs), std::nullopt);
        ASSERT_EQ(channel.arm(1, false), std::nullopt);
        ASSERT_EQ(channel.startStreams(), std::nullopt);
    }
};

TEST_F(ChannelTest, OpenAndDetectionFailuresCarryHealthAndSentence)
{
    SimControl::addDevice({{"displayName", "Cam 1"}, {"busy", true}});
    SimControl::addDevice({{"displayName", "Cam 2"}, {"signal", false}});
    SimControl::addDevice({{"displayName", "Cam 3"}, {"hasInput", false}});
    struct Case {
        std::uint32_t device;
        ChannelHealth health;
        std::string sentence;
    };
    const Case cases[] = {
        {0, ChannelHealth::InUse, "\"Cam 1\" is in use by another application. DeckLink inputs are exclusive."},
        {1, ChannelHealth::NoSignal, "No video signal on \"Cam 2\"."},
    };
    for (const auto& c : cases) {
        Channel channel(config(c.device));
        ASSERT_EQ(channel.open(), std::nullopt);
        EXPECT_EQ(channel.detectFormat(kNoSignalTimeoutMs), c.sentence);
        EXPECT_EQ(status(channel).health, c.health);
    }

    Channel noInput(config(2));
    EXPECT_EQ(noInput.open(), "Device \"Cam 3\" does not offer a capture input, or Desktop Video is older than the SDK "
                              "Palomir was built against.");
    Channel missing(config(3));
    EXPECT_EQ(missing.open(), "The selected capture device is no longer present.");

    // Claimed by another application between detection and arming.
    SimControl::addDevice({{"displayName", "Cam 4"}});
    Channel claimed(config(3));
    ASSERT_EQ(claimed.open(), std::nullopt);
    ASSERT_EQ(claimed.detectFormat(kDetectTimeoutMs), std::nullopt);
    SimControl::set(3, {{"busy", true}});
    EXPECT_EQ(claimed.arm(1, false), "\"Cam 4\" was claimed by another application.");
    EXPECT_EQ(status(claimed).health, ChannelHealth::InUse);
}

TEST_F(ChannelTest, DetectionTakesSizeAndRateFromTheEventOrTheMode)
{
    struct Case {
        const char* mode;
        std::uint32_t width, height;
        double rate;
        bool interlaced;
    };
    // 'Hp29' is the mode detection asks for: no format event, the size comes from a frame and the
    // rate from the mode.
    const Case cases[] = {
        {"Hp29", 1920, 1080, 30000.0 / 1001, false},
        {"Hi50", 1920, 1080, 25.0, true},
        {"hp59", 1280, 720, 60000.0 / 1001, false},
    };
    for (const auto& c : cases) {
        SimControl::reset();
        SimControl::addDevice({{"mode", c.mode}});
        Channel channel(config(0));
        ASSERT_EQ(channel.open(), std::nullopt);
        ASSERT_EQ(channel.detectFormat(kDetectTimeoutMs), std::nullopt) << c.mode;
        auto s = status(channel);
        EXPECT_EQ(s.health, ChannelHealth::Signal) << c.mode;
        EXPECT_EQ(s.width, c.width) << c.mode;
        EXPECT_EQ(s.height, c.height) << c.mode;
        EXPECT_DOUBLE_EQ(s.frameRate, c.rate) << c.mode;
        EXPECT_EQ(s.interlaced, c.interlaced) << c.mode;
    }
}

TEST_F(ChannelTest, StartFailuresNameTheirReason)
{
    struct Case {
        std::int32_t code;
        const char* reason;
    };
    const Case cases[] = {
        {kDeckLinkFail, "E_FAIL"},
        {kDeckLinkNotImplemented, "E_NOTIMPL — unsupported on this device"},
        {std::int32_t(0x8000FFFFu), "HRESULT 0x8000ffff"},
    };
    SimControl::addDevice({{"displayName", "Cam"}});
    for (const auto& c : cases) {
        Channel channel(config(0));
        ASSERT_EQ(channel.open(), std::nullopt);
        ASSERT_EQ(channel.detectFormat(kDetectTimeoutMs), std::nullopt);
        ASSERT_EQ(channel.arm(1, false), std::nullopt);
        SimControl::set(0, {{"startFailure", c.code}});
        EXPECT_EQ(channel.startStreams(), std::string("\"Cam\" failed to start streaming (") + c.reason + ").");
        EXPECT_EQ(status(channel).health, ChannelHealth::DeviceError);
        SimControl::set(0, {{"startFailure", 0}});
    }
}

TEST_F(ChannelTest, StreamingPreviewsMetersAndTimecodes)
{
    SimControl::addDevice({{"mode", "hp59"}});
    Channel channel(config(0, 2));
    bringUp(channel);
    ASSERT_TRUE(SimControl::waitFor([&] { return channel.latestFrame() && status(channel).timecodeValid; }));
    PixelBufferRef preview = channel.latestFrame();
    EXPECT_EQ(preview->width(), 1280u);
    EXPECT_EQ(preview->height(), 720u);
    EXPECT_EQ(preview->format(), PixelBuffer::Format::UYVY);

    // The tone is at half scale on every channel.
    ChannelStatus s;
    ASSERT_TRUE(SimControl::waitFor([&] {
        s = status(channel);
        return s.audioPeak > 0.4f;
    }));
    ASSERT_EQ(s.audioLevels.size(), 2u);
    EXPECT_NEAR(s.audioPeak, 0.5f, 0.01f);
    EXPECT_NEAR(s.audioLevels[0], 0.5f, 0.01f);
    EXPECT_NEAR(s.audioLevels[1], 0.5f, 0.01f);
    EXPECT_EQ(s.timecode[0], 10); // the simulator's timecode starts at 10:00:00:00
    EXPECT_GT(s.framesReceived, 0u);
    EXPECT_FALSE(s.recording);

    // Without a signal no audio arrives: the second read of two shows no peak. No take runs, so
    // the frames without a signal are no take's loss.
    SimControl::set(0, {{"signal", false}});
    ASSERT_TRUE(SimControl::waitFor([&] { return status(channel).health == ChannelHealth::NoSignal; }));
    status(channel);
    s = status(channel);
    EXPECT_EQ(s.audioPeak, 0.0f);
    ASSERT_FALSE(s.audioLevels.empty());
    EXPECT_EQ(s.audioLevels[0], 0.0f);
    EXPECT_EQ(s.framesDropped, 0u);
}

TEST_F(ChannelTest, APictureHoldsTheFramesBytesWhateverTheirRowLength)
{
    SimControl::addDevice({{"mode", "hp59"}});
    Channel channel(config(0));
    ASSERT_EQ(channel.open(), std::nullopt);
    ASSERT_EQ(channel.detectFormat(kDetectTimeoutMs), std::nullopt);
    ASSERT_EQ(channel.arm(1, false), std::nullopt); // no streams: only the frames handed here arrive
    // The buffers' rows are 2560 bytes: a card's rows as long, padded longer, and shorter ones that
    // end 8 bytes past a multiple of 16.
    for (std::int64_t rowBytes : {2560, 2816, 2552}) {
        SCOPED_TRACE(rowBytes);
        PatternFrame frame(rowBytes, 720);
        channel.VideoInputFrameArrived(&frame, nullptr);
        PixelBufferRef picture = channel.latestFrame();
        ASSERT_TRUE(picture);
        const auto length = std::size_t(std::min<std::int64_t>(rowBytes, 2560));
        for (std::uint32_t y = 0; y < 720; ++y)
            ASSERT_EQ(std::memcmp(picture->row(y), frame.row(y), length), 0) << "row " << y;
    }
}

TEST_F(ChannelTest, AudioUnavailableRecordsVideoOnlyWithADetail)
{
    SimControl::addDevice({{"audio", false}});
    Channel channel(config(0, 2));
    bringUp(channel);
    auto s = status(channel);
    EXPECT_TRUE(s.audioLevels.empty());
    EXPECT_EQ(s.detail, "Embedded audio is unavailable on this input; recording video only.");
}

TEST_F(ChannelTest, ATallerFrameWhileArmedIsCutToTheBuffer)
{
    SimControl::addDevice({{"mode", "hp59"}});
    Channel channel(config(0));
    bringUp(channel);
    SimControl::set(0, {{"tallerBy", 360}, {"mode", "Hp25"}});
    ASSERT_TRUE(SimControl::waitFor([&] { return status(channel).framesReceived > 6; }));
    auto s = status(channel);
    EXPECT_EQ(s.framesDropped, 0u);
    EXPECT_EQ(s.detail, "The input signal format changed during capture. Stop and re-prepare the group.");
    EXPECT_EQ(channel.latestFrame()->height(), 720u);
}

TEST_F(ChannelTest, CaptureGroupMembersStartTogetherOnOneClock)
{
    SimControl::addDevice({{"mode", "hp59"}});
    SimControl::addDevice({{"mode", "hp59"}, {"captureGroup", false}});
    SimControl::addDevice({{"mode", "hp59"}});
    Channel first(config(0)), loner(config(1)), second(config(2));
    for (Channel* channel : {&first, &loner, &second}) {
        ASSERT_EQ(channel->open(), std::nullopt);
        ASSERT_EQ(channel->detectFormat(kDetectTimeoutMs), std::nullopt);
        ASSERT_EQ(channel->arm(5, true), std::nullopt);
    }
    EXPECT_TRUE(first.inCaptureGroup());
    EXPECT_FALSE(loner.inCaptureGroup());
    EXPECT_TRUE(status(second).synchronized);

    // Starting the first member starts the group; the loner waits for its own start.
    ASSERT_EQ(first.startStreams(), std::nullopt);
    ASSERT_TRUE(SimControl::waitFor([&] { return second.lastFrameTime() != 0; }));
    EXPECT_EQ(loner.lastFrameTime(), 0);
    ASSERT_EQ(second.startStreams(), std::nullopt);
    // Both run from one epoch on one clock: one start instant picks the same first frame.
    // Far enough ahead that neither member has passed it when its gate is set, even on a busy machine.
    std::int64_t start =
        std::max(first.lastFrameTime(), second.lastFrameTime()) + 10 * (1'000'000 * 1001 / 60000);
    first.setRecordStart(start, 1);
    second.setRecordStart(start, 1);
    ASSERT_TRUE(SimControl::waitFor([&] { return first.recordedFrames() > 0 && second.recordedFrames() > 0; }));
    EXPECT_EQ(first.firstFrameTime(), second.firstFrameTime());
}

// A host that held the frame threads for a second finds its inputs back in real time: they deliver
// the frames a card holds for a late host and skip those it lost, which count as gaps, and the
// inputs of one group skip alike.
TEST_F(ChannelTest, InputsHeldUpSkipToTheNewestFrameAndAGroupSkipsAlike)
{
    constexpr std::int64_t kFrame = 40'000; // 25p
    constexpr std::int64_t kStall = 1'000'000;
    SimControl::addDevice({{"mode", "Hp25"}});
    SimControl::addDevice({{"mode", "Hp25"}});
    SimControl::addDevice({{"mode", "Hp25"}, {"captureGroup", false}});
    Channel first(config(0)), second(config(1)), loner(config(2));
    for (Channel* channel : {&first, &second, &loner}) {
        ASSERT_EQ(channel->open(), std::nullopt);
        ASSERT_EQ(channel->detectFormat(kDetectTimeoutMs), std::nullopt);
        ASSERT_EQ(channel->arm(1, true), std::nullopt);
    }
    ASSERT_TRUE(first.inCaptureGroup() && second.inCaptureGroup());
    ASSERT_EQ(first.startStreams(), std::nullopt);
    ASSERT_EQ(loner.startStreams(), std::nullopt);
    ASSERT_TRUE(SimControl::waitFor([&] { return second.lastFrameTime() != 0 && loner.lastFrameTime() != 0; }));

    // Gaps are a take's loss: one is open on every input (with nowhere to write) from a frame before
    // they are held to the frames after.
    const std::int64_t takeStart = SimControl::referenceNow();
    for (Channel* channel : {&first, &second, &loner})
        channel->setRecordStart(takeStart, 1);
    ASSERT_TRUE(SimControl::waitFor([&] {
        return first.recordedFrames() > 0 && second.recordedFrames() > 0 && loner.recordedFrames() > 0;
    }));
    const std::int64_t resumed = SimControl::referenceNow() + kStall;
    const std::int64_t end = resumed + 25 * kFrame; // a second of frames after the stall
    for (int device = 0; device < 3; ++device)
        SimControl::set(device, {{"stalledUntil", resumed}, {"framesEndAt", end}});
    ASSERT_TRUE(SimControl::waitFor([&] {
        return first.lastFrameTime() >= end - kFrame && second.lastFrameTime() >= end - kFrame &&
               loner.lastFrameTime() >= end - kFrame;
    }));
    // Delivering every held frame late would leave no gap; a second at 25p is 25 frames, less those
    // held and one an input may still have been waiting for when it was held.
    const std::uint64_t skippedAtLeast = kStall / kFrame - 2 - sim::SimGroupPace::kLateFrames;
    for (Channel* channel : {&first, &second, &loner})
        EXPECT_GE(status(*channel).framesDroppedInGaps, skippedAtLeast);
    EXPECT_EQ(status(first).framesDroppedInGaps, status(second).framesDroppedInGaps);
    EXPECT_EQ(status(first).framesReceived, status(second).framesReceived);
    EXPECT_EQ(first.lastFrameTime(), second.lastFrameTime());
}

// Runs ffmpeg's decoder over the whole file; true when every frame decodes.
bool decodes(const std::string& path)
{
    std::string command = "ffmpeg -v error -xerror -i '" + path + "' -f null - >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A take started before the input had any frame has no instant on the card's clock to count from:
// it begins at the first frame, with nothing counted missed however long the clock has run.
TEST_F(ChannelTest, ATakeStartedBeforeAnyFrameCountsNothingMissedAtItsStart)
{
    test::TempHome home;
    SimControl::addDevice({{"mode", "hp59"}, {"displayName", "Cam"}});
    ChannelConfig settings = config(0, 2);
    settings.outputPathWithoutExtension = (home.root() / "take").string();
    settings.channelName = "Cam";
    Channel channel(settings);
    bringUp(channel);
    ASSERT_EQ(channel.openWriter(), std::nullopt);
    channel.setRecordStart(Channel::kFromTheFirstFrame, 7);
    ASSERT_TRUE(SimControl::waitFor([&] { return status(channel).framesWritten >= 6; }));
    ASSERT_EQ(channel.closeWriter(), std::nullopt);
    // A busy machine may make the card skip frames within the take; every slot counted missed lies
    // between the take's first frame and the newest the input has delivered, none before it.
    const auto s = status(channel);
    const std::int64_t frame = 1'000'000 * 1001 / 60000;
    const auto slotsSpanned = std::uint64_t((channel.lastFrameTime() - channel.firstFrameTime()) / frame + 1);
    EXPECT_LE(s.framesWritten + s.framesDroppedInGaps, slotsSpanned);
    EXPECT_LT(s.framesDropped, s.framesWritten);
}

TEST_F(ChannelTest, FramesBeforeTheStartArePreviewedButNotWritten)
{
    test::TempHome home;
    SimControl::addDevice({{"mode", "hp59"}, {"displayName", "Cam"}});
    ChannelConfig settings = config(0, 2);
    std::string base = (home.root() / "take").string();
    settings.outputPathWithoutExtension = base;
    settings.channelName = "Cam";
    Channel channel(settings);
    bringUp(channel);
    ASSERT_TRUE(SimControl::waitFor([&] { return channel.lastFrameTime() != 0; }));

    // Start four frames ahead: frames until then are shown but not written.
    ASSERT_EQ(channel.openWriter(), std::nullopt);
    std::int64_t frame = 1'000'000 * 1001 / 60000;
    std::int64_t start = channel.lastFrameTime() + 4 * frame;
    channel.setRecordStart(start, 7);
    ASSERT_TRUE(SimControl::waitFor([&] { return status(channel).framesWritten >= 6; }));
    EXPECT_GE(channel.firstFrameTime(), start);
    EXPECT_LT(channel.firstFrameTime(), start + frame);
    auto s = status(channel);
    EXPECT_TRUE(s.recording);
    EXPECT_EQ(s.gangID, 7u);
    EXPECT_GT(s.framesReceived, s.framesWritten);
    std::string path = channel.filePath();
    EXPECT_EQ(path, base + ".mov");

    // Stop the signal so the count is final, then close the take.
    SimControl::set(0, {{"signal", false}});
    ASSERT_TRUE(SimControl::waitFor([&] { return status(channel).health == ChannelHealth::NoSignal; }));
    std::uint64_t written = std::uint64_t(channel.recordedFrames());
    channel.closeWriter();
    EXPECT_FALSE(status(channel).recording);
    EXPECT_EQ(status(channel).gangID, 0u);

    auto report = test::Ffprobe::read(path);
    auto video = test::Ffprobe::stream(report, "video");
    ASSERT_TRUE(video.is_object()) << path;
    EXPECT_EQ(std::stoull(video.value("nb_read_packets", "0")), written);
    EXPECT_EQ(video.value("width", 0), 1280);
    EXPECT_EQ(video.value("r_frame_rate", ""), "60000/1001");
    EXPECT_TRUE(test::Ffprobe::stream(report, "audio").is_object());
    EXPECT_EQ(report["format"]["tags"].value("com.apple.quicktime.title", ""), "Cam");
    EXPECT_TRUE(decodes(path));
}

TEST_F(ChannelTest, AFailedWriterOpenLeavesTheChannelIdle)
{
    test::TempHome home;
    SimControl::addDevice({{"mode", "hp59"}});
    ChannelConfig settings = config(0);
    // A name longer than any folder entry may be.
    settings.outputPathWithoutExtension = std::string(1024, 'a');
    Channel channel(settings);
    bringUp(channel);
    Failure failure = channel.openWriter();
    ASSERT_NE(failure, std::nullopt);
    EXPECT_FALSE(failure->empty());
    EXPECT_FALSE(status(channel).recording);
}

} // namespace
