/*
 * Captures from file-backed ALSA PCMs through ProgramAudio and compares what comes out, sample by
 * sample, with what the files hold. The fixture writes a ramp of known samples and an ALSA
 * configuration into a temporary home, and each test then builds its own ProgramAudio over that
 * setup. Captured audio reaches a test through the sink's handler, which fills a mutex-guarded
 * list, through the file behind the default output, or through the incoming lane. Buffers arrive
 * while the test thread goes on, so the tests wait with a time limit before they look at results.
 */
#include "Engines/Program/ALSAAudioInputBackend.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/ALSAUserConfig.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/PCMSignals.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

using namespace palomir;
using namespace std::chrono_literals;
using Device = ProgramAudio::Device;

namespace {

// Three buffers of 1024 frames: captureFixture waits for exactly three, and the sample checks
// expect 1024 frames in each.
constexpr std::uint32_t kFixtureFrames = 3 * 1024;

// Sample k of the interleaved stereo fixture: exact in float and far below the limiter's knee.
float fixtureSample(std::size_t k)
{
    // The largest k is 3072 * 2 - 1 = 6143, which gives about 0.094. Dividing by a power of two
    // loses no bits, so the tests can compare with plain equality instead of a tolerance.
    return static_cast<float>(k) / 65536.0f;
}

// ALSA as a user's ~/.asoundrc in a temporary home describes it: capture PCMs reading known
// samples from files (over `null`, so no sound card is needed), one of them named like a Dante
// card, a second Dante name, a one-channel "USB Mic", an output-only PCM, and a "default" output
// that writes what it plays to a file.
class ALSAAudioInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::coreApplication();
        const auto& home = tempHome_.root();
        {
            // The inner scope closes the stream, so the samples are flushed to the file before a
            // PCM opens it.
            std::ofstream samples(home / "dante.raw", std::ios::binary);
            for (std::size_t k = 0; k < kFixtureFrames * 2; ++k) {
                const float sample = fixtureSample(k);
                samples.write(reinterpret_cast<const char*>(&sample), sizeof sample);
            }
        }
        test::ALSAUserConfig alsa(home);
        alsa.addCapture("palomir_dante_virtual", "Dante Virtual Soundcard", 2, home / "dante.raw");
        // Spelled in capitals and added after the other Dante device, although the list must show
        // it first: the Dante match has to ignore case, and the order cannot come from the
        // configuration.
        alsa.addCapture("palomir_dante_studio", "DANTE Studio A", 2);
        // The name has two lines, and the list test expects only the first, "USB Mic".
        alsa.addCapture("palomir_usb", "USB Mic\nport 2", 1);
        // Nothing writes absent.raw, so this PCM is configured but fails when it is opened.
        alsa.addCapture("palomir_missing", "Missing", 2, home / "absent.raw");
        alsa.addOutput("palomir_speakers", "Speakers");
        alsa.setDefaultOutput(monitorFile());
    }

    std::filesystem::path monitorFile() const { return tempHome_.root() / "monitor.raw"; }

    std::unique_ptr<ProgramAudio> makeAudio()
    {
        // The result is a local of the test body, so it is destroyed before the fixture's
        // scheduler_ and lanes_ that it was built on.
        return std::make_unique<ProgramAudio>(scheduler_, std::make_unique<ALSAAudioInputBackend>(), lanes_,
                                              SyntheticAudioDriver::monotonicTiming());
    }

    static Device device(const std::string& alsaName, const std::string& name, int channels)
    {
        return {ALSAAudioInputBackend::deviceID(alsaName), name, channels};
    }

    // Collects the first `kept` buffers the sink hands on (the fixture's source goes on with
    // silence once its file ends).
    void collect(ProgramAudio& audio, std::size_t kept)
    {
        // The handler can run while the test thread polls handedCount, so both take lock_. Once
        // `kept` buffers are stored it adds nothing more.
        audio.sink().setHandler([this, kept](const ConstPCMBufferRef& buffer, const AudioTime& time) {
            std::lock_guard guard(lock_);
            if (handed_.size() < kept)
                handed_.emplace_back(buffer, time);
        });
    }

    std::size_t handedCount()
    {
        std::lock_guard guard(lock_);
        return handed_.size();
    }

    // Runs the Dante fixture device until the sink has handed on its three buffers.
    void captureFixture(ProgramAudio& audio, bool monitor)
    {
        // The handler must be set before the start, or the first buffers could go by unrecorded
        // and the comparison with the fixture would be shifted.
        collect(audio, 3);
        audio.start(device("palomir_dante_virtual", "Dante Virtual Soundcard", 2), monitor);
        // A failed ASSERT leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to end the test as well.
        ASSERT_TRUE(audio.running()) << audio.error().value_or("");
        ASSERT_TRUE(test::waitFor([&] { return handedCount() == 3; }, 5000ms));
        audio.stop();
    }

    // Declared first and so destroyed last: the directory outlives the other members.
    test::TempHome tempHome_;
    ManualMainThreadScheduler scheduler_;
    ProgramSourceAudio lanes_;
    std::mutex lock_;
    std::vector<std::pair<ConstPCMBufferRef, AudioTime>> handed_;
};

} // namespace

namespace palomir {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the device type and not in the unnamed one above.
void PrintTo(const AudioInputBackend::Device& device, std::ostream* out)
{
    *out << "{" << device.id << ", \"" << device.name << "\", " << device.inputChannels << "}";
}

} // namespace palomir

TEST_F(ALSAAudioInput, ListPutsDanteFirstSortsDanteNamesByNameAndLeavesOutputOnlyOut)
{
    const auto audio = makeAudio();
    // The machine may list PCMs of its own, so only the fixture's devices are collected, and their
    // relative order is what gets compared.
    std::vector<Device> ours;
    for (const Device& listed : audio->devices()) {
        EXPECT_NE(listed.name, "Speakers");
        EXPECT_NE(listed.name, "Missing") << "a PCM that does not open for capture is left out";
        if (listed.name == "Dante Virtual Soundcard" || listed.name == "DANTE Studio A" || listed.name == "USB Mic")
            ours.push_back(listed);
    }
    EXPECT_EQ(ours,
              (std::vector<Device> {device("palomir_dante_studio", "DANTE Studio A", 2),
                                    device("palomir_dante_virtual", "Dante Virtual Soundcard", 2),
                                    device("palomir_usb", "USB Mic", 1)}));
    EXPECT_EQ(audio->devices().front().name, "DANTE Studio A");
}

TEST_F(ALSAAudioInput, StartedDeviceDeliversTheFixtureSamplesInOrderThroughTheSink)
{
    const auto audio = makeAudio();
    ASSERT_NO_FATAL_FAILURE(captureFixture(*audio, false));

    // Starting from 0 also demands that the first buffer carries a host time above zero.
    std::uint64_t previousHost = 0;
    for (std::size_t b = 0; b < handed_.size(); ++b) {
        SCOPED_TRACE(b);
        const auto& [buffer, time] = handed_[b];
        ASSERT_EQ(buffer->frameLength(), 1024u);
        EXPECT_EQ(buffer->sampleRate(), 48000);
        // Sample time counts frames from the start of capture: 0, 1024, 2048.
        EXPECT_EQ(time.sampleTime, static_cast<std::int64_t>(b * 1024));
        EXPECT_EQ(time.sampleRate, 48000);
        EXPECT_GT(time.hostTime, previousHost);
        previousHost = time.hostTime;
        // Frame i of buffer b is frame b * 1024 + i of the file. Buffer 1, frame 5, right channel
        // is sample (1024 + 5) * 2 + 1 = 2059.
        for (std::uint32_t i = 0; i < buffer->frameLength(); ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(buffer->floatChannel(c)[i], fixtureSample(((b * 1024) + i) * 2 + c)) << i << " " << c;
    }
    EXPECT_FALSE(std::filesystem::exists(monitorFile())) << "monitoring off opens no playback";
}

TEST_F(ALSAAudioInput, MonitoringPlaysTheInputOnTheDefaultOutput)
{
    const auto audio = makeAudio();
    ASSERT_NO_FATAL_FAILURE(captureFixture(*audio, true));

    // The stop closes the playback on the device thread: the output file holds the fixture once
    // that thread has written it, not as the stop returns.
    std::vector<float> samples(kFixtureFrames * 2);
    const auto fixtureBytes = samples.size() * sizeof(float);
    ASSERT_TRUE(test::waitFor(
        [&] {
            std::error_code missing;
            return std::filesystem::file_size(monitorFile(), missing) >= fixtureBytes;
        },
        5000ms));
    std::ifstream played(monitorFile(), std::ios::binary);
    played.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    // A read that ends early sets the stream's fail bit, so a shorter file is caught here before
    // samples are compared.
    ASSERT_TRUE(played) << "the output holds at least the fixture";
    for (std::size_t k = 0; k < samples.size(); ++k)
        ASSERT_EQ(samples[k], fixtureSample(k)) << k;
}

TEST_F(ALSAAudioInput, IncomingDeviceTapReachesTheIncomingLane)
{
    const auto audio = makeAudio();
    lanes_.beginCrossfade(ProgramSourceAudio::SourceKey::incomingDevice());
    // At progress 1 the incoming side has full weight, so the fixture's samples can be expected
    // unscaled.
    lanes_.setCrossfadeProgress(1);
    audio->startIncomingDeviceTap(ALSAAudioInputBackend::deviceID("palomir_dante_virtual"));
    ASSERT_TRUE(audio->incomingTapActive());
    ASSERT_TRUE(test::waitFor([&] { return lanes_.queuedBuffers().second >= 1; }, 5000ms));
    // The buffer already queued has to survive the stop, because the mix below still reads the
    // file's first 1024 frames from it.
    audio->stopIncomingDeviceTap();

    const PCMBufferRef out = test::constantBuffer(48000, {0, 0}, 1024);
    lanes_.mixIncoming(*out);
    for (std::uint32_t i = 0; i < 1024; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(out->floatChannel(c)[i], fixtureSample(i * 2 + c)) << i << " " << c;
}

TEST_F(ALSAAudioInput, DeviceThatDoesNotOpenGivesALSAsErrorNumber)
{
    const auto audio = makeAudio();
    audio->start(device("palomir_missing", "Missing", 2), false);
    EXPECT_FALSE(audio->running());
    EXPECT_EQ(audio->error(), "Could not open that device for input (-2).");
    // The second failure must replace the first one's message on the same object. The missing file
    // gives -2, ENOENT on Linux; a name the fixture never configured gives -19, ENODEV.
    audio->start(device("palomir_nowhere", "Nowhere", 2), false);
    EXPECT_EQ(audio->error(), "Could not open that device for input (-19).");
}
