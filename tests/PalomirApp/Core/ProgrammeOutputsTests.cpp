// The programme recording and the NDI programme source started from the application state: the
// file's name, folder, size, rate and sound read back with ffprobe, the bit rate handed over, and
// NDI frames and sound at a receiver of the stand-in runtime (../lib/libndi.so beside the
// executable).
#include "CaptureCardStateTest.h"
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/RecordingFormats.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "PalomirMediaCore.h"
#include "Support/TakeStamp.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/Sanitizers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ranges>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Source = ProgramCompositor::Source;
namespace fs = std::filesystem;

constexpr auto kOutputsPatience = 10s;
// Frames a receiver takes each turn of the event loop: more than the stand-in runtime keeps for it.
// Taken one a turn, the programme's sound fills its queue and, on a loaded machine, pushes every
// picture out before it is read.
constexpr int kFramesPerTurn = 16;
constexpr auto kTake = 3s;
// Stamps reserved ahead, so the take's own stamp is taken whatever second it starts in.
constexpr int kReservedSeconds = 20;

class ProgrammeOutputsTest : public ::testing::Test {
protected:
    test::TestAppEnvironment environment {test::TestAppEnvironment::Clock::qt};

    AppState& state() { return environment.state(); }

    // A synthetic USB camera with its own sound, on programme on channel 0.
    void cameraOnProgramme()
    {
        SyntheticCaptureBackend::VideoDevice camera;
        camera.info = {"usb-1:Video", "Desk Cam", "Acme", "UVC 1", false};
        camera.width = 1280;
        camera.height = 720;
        camera.sound = SyntheticCaptureBackend::Tone {};
        environment.capture().connect(camera);
        state().cameraInputs().refreshDevices();
        state().channelSourcesControl().setChannelSources({{0, VideoSource::camera("usb-1:Video")}});
        ASSERT_TRUE(test::runEventsUntil([&] { return state().cameraInputs().isRunning("usb-1:Video"); }, kOutputsPatience));
        state().compositor().program = Source::channel(0);
    }
};

// "Programme <stamp>.mov" for every stamp of the next seconds, so the take's name clashes.
void reserveTakeNames(const fs::path& folder)
{
    const auto now = std::chrono::system_clock::now();
    for (int second = 0; second < kReservedSeconds; ++second)
        std::ofstream(folder / ("Programme " + TakeStamp::text(now + std::chrono::seconds(second)) + ".mov"));
}

TEST_F(ProgrammeOutputsTest, AProgrammeTakeIsWrittenAtTheCanvasSizeWithItsSoundAndAClashGetsASuffix)
{
    struct Case {
        const char* name;
        bool ownFolder;
        bool recordAudio;
    };
    const std::vector<Case> cases = {{"ISO folder, with sound", false, true}, {"own folder, no sound", true, false}};
    cameraOnProgramme();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path folder =
            row.ownFolder ? environment.home() / "Programme takes" : state().capture().destination.get();
        fs::create_directories(folder);
        state().streaming().programDestination.set(row.ownFolder ? std::optional(folder) : std::nullopt);
        state().streaming().recordProgramAudio.set(row.recordAudio);
        reserveTakeNames(folder);

        state().programmeOutputs().startProgramRecording();
        ProgramRecorder& recorder = state().programRecorder();
        ASSERT_TRUE(recorder.isRecording()) << recorder.error().value_or("");
        EXPECT_TRUE(state().programmeFrameLoop().isRunning());
        EXPECT_TRUE(state().programAudio().syntheticRunning());
        test::runEventsUntil([] { return false; }, kTake);
        recorder.shutDown();

        ASSERT_TRUE(recorder.currentFile());
        const std::string& name = *recorder.currentFile();
        EXPECT_TRUE(name.starts_with("Programme ") && name.ends_with("-2.mov")) << name;
        const auto report = test::Ffprobe::read(folder / name);
        const auto video = test::Ffprobe::stream(report, "video");
        ASSERT_TRUE(video.is_object()) << report.dump();
        EXPECT_EQ(video.value("width", 0), 1920);
        EXPECT_EQ(video.value("height", 0), 1080);
        EXPECT_EQ(video.value("r_frame_rate", ""), "25/1");
        EXPECT_EQ(test::Ffprobe::stream(report, "audio").is_object(), row.recordAudio);
#if !defined(PALOMIR_UNDER_ASAN) && !defined(PALOMIR_UNDER_TSAN)
        // Only a plain build encodes 1080p as fast as the take runs; under the sanitisers the
        // writer's full queue drops the last pictures and the file ends early.
        EXPECT_NEAR(std::stod(report["format"].value("duration", "0")), 3.0, 0.8);
#endif
    }
}

// The capture-card simulator's 720p59.94 input on programme.
class ProgrammeCardTakeTest : public test::CaptureCardStateTest {
protected:
    ProgrammeCardTakeTest() : CaptureCardStateTest(test::TestAppEnvironment::Clock::qt) {}

    bool cardRateKnown()
    {
        return std::ranges::any_of(state().capture().channels.get(),
                                   [](const auto& channel) { return channel.id == 0 && channel.frameRate > 0; });
    }
};

// ffprobe's "num/den" as a number; 0 when it is not one.
double rateOf(const std::string& fraction)
{
    const auto slash = fraction.find('/');
    if (slash == std::string::npos)
        return 0;
    const double denominator = std::stod(fraction.substr(slash + 1));
    return denominator > 0 ? std::stod(fraction.substr(0, slash)) / denominator : 0;
}

// A take of a card input on programme runs at the input's own rate, on the canvas size.
TEST_F(ProgrammeCardTakeTest, ATakeOfACardInputRunsAtTheInputsRate)
{
    test::SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}, {"mode", "hp59"}});
    state().deckLinkWatch().rescan();
    ASSERT_TRUE(settle([&] { return state().capture().devices.get().size() == 1; }));
    state().channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}});
    ASSERT_TRUE(settle([&] { return state().capture().recorderState.get() == PALOMIR_RECORDER_READY && cardRateKnown(); }))
        << state().capture().recorderMessage.get();
    state().compositor().program = Source::channel(0);

    state().programmeOutputs().startProgramRecording();
    ProgramRecorder& recorder = state().programRecorder();
    ASSERT_TRUE(recorder.isRecording()) << recorder.error().value_or("");
    EXPECT_NEAR(state().streamEngine().settings.frameRate, 60000.0 / 1001, 0.001);
    EXPECT_TRUE(state().programmeFrameLoop().isRunning());
    test::runEventsUntil([] { return false; }, kTake);
    recorder.shutDown();
    state().programmeFrameLoop().cancel();

    ASSERT_TRUE(recorder.currentFile());
    const fs::path file = state().recordingFormats().programRecordingDirectory() / *recorder.currentFile();
    const auto report = test::Ffprobe::read(file);
    const auto video = test::Ffprobe::stream(report, "video");
    ASSERT_TRUE(video.is_object()) << report.dump();
    EXPECT_EQ(video.value("width", 0), 1920);
    EXPECT_EQ(video.value("height", 0), 1080);
    EXPECT_NEAR(rateOf(video.value("r_frame_rate", "")), 60000.0 / 1001, 0.001) << video.dump();
    EXPECT_TRUE(test::Ffprobe::stream(report, "audio").is_object());
    EXPECT_TRUE(test::Ffprobe::decodes(file));
#if !defined(PALOMIR_UNDER_ASAN) && !defined(PALOMIR_UNDER_TSAN)
    EXPECT_NEAR(std::stod(report["format"].value("duration", "0")), 3.0, 0.8);
#endif
}

// The recording scheduler asks, starts and stops the programme take through the state's hooks.
TEST_F(ProgrammeOutputsTest, TheSchedulersProgrammeHooksStartAndStopTheTake)
{
    RecordingScheduler& scheduler = state().recordingScheduler();
    EXPECT_FALSE(scheduler.isProgrammeRecording());
    scheduler.startProgrammeRecording();
    ASSERT_TRUE(state().programRecorder().isRecording()) << state().programRecorder().error().value_or("");
    EXPECT_TRUE(scheduler.isProgrammeRecording());
    EXPECT_TRUE(state().programmeFrameLoop().isRunning());
    scheduler.stopProgrammeRecording();
    EXPECT_FALSE(scheduler.isProgrammeRecording());
    state().programRecorder().shutDown();
    state().programmeFrameLoop().cancel();
}

TEST_F(ProgrammeOutputsTest, OnlyH264AndHEVCAreHandedABitRate)
{
    struct Case {
        const char* name;
        RecordingCodec codec;
        std::optional<double> overrideMbps;
        std::int64_t expected;
    };
    const std::int64_t qualityRate = RecordingQuality::defaultQuality().bitRate(1920, 1080, 25);
    const std::vector<Case> cases = {
        {"ProRes 422 HQ with an override", RecordingCodec::proRes422HQ, 40, 0},
        {"ProRes 4444 at the quality", RecordingCodec::proRes4444, std::nullopt, 0},
        {"H.264 with 12.5 Mbit/s", RecordingCodec::h264, 12.5, 12'500'000},
        {"H.264 at the quality", RecordingCodec::h264, std::nullopt, qualityRate},
        {"HEVC with a rate beyond what the encoder takes", RecordingCodec::hevc, 1e300, 4'294'967'295},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        state().streaming().programCodec.set(row.codec);
        state().streaming().programBitRateOverrideMbps.set(row.overrideMbps);
        EXPECT_EQ(state().recordingFormats().programVideoBitRate(), row.expected);
    }
}

struct ReceiverRelease {
    void operator()(PalomirNDIReceiver* receiver) const { palomirndi_receiver_release(receiver); }
};
struct PictureRelease {
    void operator()(PalomirPixelBuffer* picture) const { palomirpb_release(picture); }
};

// With the stand-in runtime a receiver gets programme pictures at the canvas size and programme
// sound; the loop and the sound were started for it.
TEST_F(ProgrammeOutputsTest, TheNDIOutputSendsProgrammePicturesAndSound)
{
    environment.ndiRuntime = true;
    cameraOnProgramme();
    const std::string source = state().ndiOutput().sourceName();
    std::unique_ptr<PalomirNDIReceiver, ReceiverRelease> receiver(palomirndi_receiver_create(source.c_str(), nullptr));
    ASSERT_NE(receiver, nullptr);

    state().programmeOutputs().startNDIOutput();
    ASSERT_TRUE(state().ndiOutput().isRunning()) << state().ndiOutput().error().value_or("");
    EXPECT_TRUE(state().programmeFrameLoop().isRunning());
    std::unique_ptr<PalomirPixelBuffer, PictureRelease> picture;
    // The frames waiting, sound kept by the receiver, up to the first picture.
    const auto takePicture = [&] {
        for (int frame = 0; frame < kFramesPerTurn && !picture; ++frame)
            picture.reset(palomirndi_receiver_copy_frame(receiver.get(), 0));
        return picture != nullptr;
    };
    ASSERT_TRUE(test::runEventsUntil(takePicture, kOutputsPatience));
    EXPECT_EQ(palomirpb_width(picture.get()), 1920u);
    EXPECT_EQ(palomirpb_height(picture.get()), 1080u);
    // The receiver keeps the sound it pops on the way to the next picture.
    EXPECT_TRUE(test::runEventsUntil(
        [&] {
            picture.reset();
            takePicture();
            return palomirndi_receiver_has_audio(receiver.get());
        },
        kOutputsPatience));
    state().ndiOutput().stop();
    state().programmeFrameLoop().cancel();
}

} // namespace
} // namespace palomir
