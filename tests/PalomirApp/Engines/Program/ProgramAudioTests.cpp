/*
 * Drives ProgramAudio through a scripted fake input backend, so device lists, refusals, lost
 * devices and permission answers come on demand. A Rig builds the engine, its source lanes and a
 * hand-moved scheduler; a test starts a device, the synthetic driver or the incoming tap, then
 * delivers buffers through the shared backend state. What comes out is read from the sink's
 * handler, the published meters, the error sentence and the mixed lane. Meters move only when the
 * scheduler is advanced, while loss reports and permission answers need Qt events to run before
 * their effect is looked for.
 */
#include "TestSupport/App/FakeAudioInputBackend.h"

#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/PCMSignals.h"
#include "TestSupport/StandardErrorCapture.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <functional>
#include <thread>

using namespace palomir;
using namespace std::chrono_literals;
using palomir::test::FakeAudioInputBackend;
using Device = ProgramAudio::Device;
using Permission = AudioInputBackend::Permission;

namespace {

// The failure cases script this device by its id, as scripts[1], so the two must change together.
const Device kUSBMic {1, "USB Mic", 2};
const Device kOtherMic {9, "Other Mic", 2};
// This id is not in the Rig's device list; the tap is started from the id alone.
constexpr std::uint32_t kIncomingID = 7;

// The synthetic driver on a clock that never moves: its first buffer at once, then nothing.
SyntheticAudioDriver::Timing stillTiming()
{
    // Captured by value, since the clock is called after this function has returned. The wait
    // ignores the instant and stop token it is given and returns after about 1 ms, so a loop
    // around it neither spins nor stays blocked.
    const SyntheticAudioDriver::Instant frozen {std::chrono::seconds(1000)};
    return {[frozen] { return frozen; },
            [](SyntheticAudioDriver::Instant, std::stop_token) { std::this_thread::sleep_for(1ms); }};
}

// Programme audio on the fake backend, with what the sink hands on collected.
struct Rig {
    // Shared with the backend, so a test can still read the counts and call stored callbacks after
    // the engine is destroyed.
    std::shared_ptr<FakeAudioInputBackend::State> state = std::make_shared<FakeAudioInputBackend::State>();
    ManualMainThreadScheduler scheduler;
    ProgramSourceAudio lanes;
    // Guards handed, because the synthetic driver's buffers arrive while the test thread is
    // polling the count.
    std::mutex lock;
    std::vector<ConstPCMBufferRef> handed;
    // Last, so its threads stop before what its handler fills goes.
    std::unique_ptr<ProgramAudio> audio;

    // The script runs after the default devices are set and before the engine is built, so it can
    // replace the list or the permission and the engine starts out with its changes. An empty
    // script is skipped because calling an empty std::function throws.
    explicit Rig(const std::function<void(FakeAudioInputBackend::State&)>& script = {})
    {
        test::coreApplication();
        state->devices = {kUSBMic, kOtherMic};
        if (script)
            script(*state);
        audio = std::make_unique<ProgramAudio>(scheduler, std::make_unique<FakeAudioInputBackend>(state), lanes,
                                               stillTiming());
        audio->sink().setHandler([this](const ConstPCMBufferRef& buffer, const AudioTime&) {
            std::lock_guard guard(lock);
            handed.push_back(buffer);
        });
    }

    // Takes the lock, so it can be polled in waitFor while a buffer is being added.
    std::size_t handedCount()
    {
        std::lock_guard guard(lock);
        return handed.size();
    }
};

} // namespace

// Ids 2 and 4 lead, so the Dante match ignores case. Among the rest "Built-in Microphone" (3)
// comes first, then 1 and 5, which share the name "USB Mic" and stay in the order they were
// listed.
TEST(ProgramAudio, DeviceListPutsDanteFirstThenSortsByNameKeepingEqualNamesInOrder)
{
    Rig rig([](FakeAudioInputBackend::State& state) {
        state.devices = {{1, "USB Mic", 2},
                         {2, "Dante Virtual Soundcard", 64},
                         {3, "Built-in Microphone", 2},
                         {4, "dante AVIO", 2},
                         {5, "USB Mic", 1}};
    });
    std::vector<std::uint32_t> ids;
    for (const Device& device : rig.audio->devices())
        ids.push_back(device.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t> {2, 4, 3, 1, 5}));
}

// The opens count tells how far each start got. A missing input unit or a refused permission ends
// it before the device is touched, giving 0; a bad format, a refused open or a failed start comes
// after one open, giving 1. Whichever it is, no stream, current device or scheduled task may
// remain.
TEST(ProgramAudio, FailedStartsLeaveItStoppedWithTheirSentence)
{
    const std::string noFormat = "USB Mic reported no input format. Is it running?";
    const struct {
        const char* what;
        std::function<void(FakeAudioInputBackend::State&)> script;
        std::string error;
        int opens;
    } cases[] = {
        {"zero sample rate",
         [](auto& s) {
             s.scripts[1].format = {0, 2};
         },
         noFormat, 1},
        {"no channels",
         [](auto& s) {
             s.scripts[1].format = {48000, 0};
         },
         noFormat, 1},
        {"no input unit", [](auto& s) { s.canCapture = false; }, ProgramAudio::kNoInputUnitSentence, 0},
        {"open refused", [](auto& s) { s.scripts[1].openStatus = -16; }, "Could not open that device for input (-16).",
         1},
        {"access refused",
         [](auto& s) {
             // Gives the same sentence as the two permission cases below, but only after trying
             // the device: opens is 1 here and 0 there.
             s.scripts[1] = {{48000, 2}, -13, true, {}};
         },
         ProgramAudio::kBlockedSentence, 1},
        {"permission restricted", [](auto& s) { s.permission = Permission::restricted; },
         ProgramAudio::kBlockedSentence, 0},
        {"permission denied", [](auto& s) { s.permission = Permission::denied; }, ProgramAudio::kBlockedSentence, 0},
        {"engine does not start", [](auto& s) { s.scripts[1].startFailure = "Device or resource busy"; },
         "Device or resource busy", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Rig for each case keeps the opens count and the scripts of one from reaching the
        // next.
        Rig rig(c.script);
        rig.audio->start(kUSBMic, false);
        EXPECT_FALSE(rig.audio->running());
        EXPECT_EQ(rig.audio->error(), c.error);
        EXPECT_EQ(rig.audio->currentDeviceID(), std::nullopt);
        EXPECT_EQ(rig.state->opens, c.opens);
        EXPECT_FALSE(rig.state->streaming(kUSBMic.id));
        EXPECT_EQ(rig.scheduler.pendingCount(), 0u) << "no level publisher";
    }
}

TEST(ProgramAudio, RunningDeviceFeedsTheSinkAndPublishesBothMetersUntilStopped)
{
    Rig rig;
    rig.audio->start(kUSBMic, true);
    EXPECT_TRUE(rig.audio->monitoring());
    // Starting the device that already runs is not ignored: the backend is started a second time,
    // which is how the monitoring change takes effect.
    rig.audio->start(kUSBMic, false);
    ASSERT_TRUE(rig.audio->running());
    EXPECT_EQ(rig.audio->currentDeviceID(), kUSBMic.id);
    EXPECT_FALSE(rig.audio->monitoring());
    ASSERT_EQ(rig.state->starts.size(), 2u);
    EXPECT_TRUE(rig.state->starts[0].monitor);
    EXPECT_FALSE(rig.state->starts[1].monitor) << "monitoring off plays nothing";
    EXPECT_FALSE(rig.audio->error());

    // Four device channels; the programme pair is the first two.
    ASSERT_TRUE(rig.state->deliver(kUSBMic.id, test::constantBuffer(48000, {0.5f, -0.25f, 0.75f, 0.1f}, 1024)));
    // The fake delivers on the calling thread, so the buffer has been handed on by the time
    // deliver returns.
    ASSERT_EQ(rig.handedCount(), 1u);
    EXPECT_EQ(rig.handed[0]->channelCount(), 2);
    EXPECT_EQ(rig.handed[0]->floatChannel(1)[0], -0.25f);

    // Meters are published every 40 ms, so 39 ms shows nothing and one more shows the first
    // values. They are magnitudes: the -0.25 channel reads 0.25. The levels cover the programme
    // pair, the raw levels all four device channels.
    rig.scheduler.advance(39ms);
    EXPECT_TRUE(rig.audio->levels().empty());
    rig.scheduler.advance(1ms);
    EXPECT_EQ(rig.audio->levels(), (std::vector<float> {0.5f, 0.25f}));
    EXPECT_EQ(rig.audio->rawLevels(), (std::vector<float> {0.5f, 0.25f, 0.75f, 0.1f}));
    rig.scheduler.advance(40ms);
    // No buffer came in this second period, so the meters fall to zero but keep both entries. An
    // empty list means something else: that nothing is being published, as after stop.
    EXPECT_EQ(rig.audio->levels(), (std::vector<float> {0, 0}));

    rig.audio->stop();
    EXPECT_FALSE(rig.audio->running());
    EXPECT_EQ(rig.audio->currentDeviceID(), std::nullopt);
    EXPECT_TRUE(rig.audio->levels().empty());
    EXPECT_TRUE(rig.audio->rawLevels().empty());
    // Closed on the engine's device thread.
    EXPECT_TRUE(test::waitFor([&] { return !rig.state->streaming(kUSBMic.id); }, 10s));
    EXPECT_EQ(rig.scheduler.pendingCount(), 0u);
}

// A running device that goes away keeps running (its stream tries it again) and says so in the
// error until it delivers again; a report from a device no longer running changes nothing.
TEST(ProgramAudio, ALostDeviceIsNamedInTheErrorWhileItIsTriedAgainAndClearedWhenBack)
{
    Rig rig;
    rig.audio->start(kUSBMic, false);
    ASSERT_TRUE(rig.audio->running());
    ASSERT_TRUE(rig.state->reportLost(kUSBMic.id, "it is no longer connected; check its cable"));
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.audio->error().has_value(); }, 2000ms));
    EXPECT_EQ(rig.audio->error(),
              "USB Mic stopped delivering sound: it is no longer connected; check its cable. Palomir keeps trying to "
              "reach it.");
    EXPECT_TRUE(rig.audio->running());

    ASSERT_TRUE(rig.state->reportLost(kUSBMic.id, std::nullopt));
    EXPECT_TRUE(test::runEventsUntil([&] { return !rig.audio->error().has_value(); }, 2000ms));
    EXPECT_TRUE(rig.audio->running());

    // The old stream's late report, after a switch to another device, is not that device's loss.
    ASSERT_TRUE(rig.state->reportLost(kUSBMic.id, "No such device"));
    // Copied before the switch, so the old stream's callback can still be called once the engine
    // has moved on.
    auto lostLate = rig.state->lost[kUSBMic.id];
    rig.audio->start(kOtherMic, false);
    lostLate("No such device");
    // There is no condition to wait for when nothing should happen, so several passes give a late
    // report its chance to land.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(rig.audio->error());
    EXPECT_EQ(rig.audio->currentDeviceID(), kOtherMic.id);
}

TEST(ProgramAudio, UndecidedPermissionStartsTheDeviceOnceGrantedWithNoFurtherCall)
{
    Rig rig([](auto& s) { s.permission = Permission::notDetermined; });
    rig.audio->start(kUSBMic, false);
    EXPECT_FALSE(rig.audio->running());
    EXPECT_EQ(rig.state->opens, 0);
    ASSERT_EQ(rig.state->permissionRequests.size(), 1u);

    rig.state->permission = Permission::authorised;
    // The answer comes from another thread, joined so that it has been given before events run.
    // The device starts only as the event loop turns, with no second call to start and no second
    // request.
    std::thread([&] { rig.state->permissionRequests[0](true); }).join();
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.audio->running(); }, 2000ms));
    EXPECT_EQ(rig.audio->currentDeviceID(), kUSBMic.id);
    EXPECT_TRUE(rig.state->streaming(kUSBMic.id));
    EXPECT_EQ(rig.state->permissionRequests.size(), 1u);
}

TEST(ProgramAudio, RefusedPermissionSaysSoAndAnAnswerAfterTheEngineWentDoesNothing)
{
    Rig rig([](auto& s) { s.permission = Permission::notDetermined; });
    rig.audio->start(kUSBMic, false);
    rig.state->permissionRequests[0](false);
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.audio->error().has_value(); }, 2000ms));
    EXPECT_EQ(rig.audio->error(), ProgramAudio::kDeclinedSentence);
    EXPECT_FALSE(rig.audio->running());
    EXPECT_EQ(rig.state->opens, 0);

    // The fake's permission is still undecided after the refusal, so this start asks again and
    // adds a second request. That one is left open while the engine is destroyed, and its granting
    // must then open nothing.
    rig.audio->start(kUSBMic, false);
    rig.audio.reset();
    rig.state->permissionRequests[1](true);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.state->opens, 0);
}

TEST(ProgramAudio, SyntheticDriverStartsOnlyWhenNeitherItNorADeviceRuns)
{
    Rig twice;
    twice.audio->startSynthetic();
    twice.audio->startSynthetic();
    EXPECT_TRUE(twice.audio->syntheticRunning());
    ASSERT_TRUE(test::waitFor([&] { return twice.handedCount() >= 1; }, 2000ms));
    // Gives a second driver, had one been started, time to hand on its own first buffer.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(twice.handedCount(), 1u) << "one driver on a still clock makes one buffer";
    EXPECT_EQ(twice.handed[0]->frameLength(), SyntheticAudioDriver::kFrames);

    Rig device;
    device.audio->start(kUSBMic, false);
    device.audio->startSynthetic();
    EXPECT_FALSE(device.audio->syntheticRunning());
    EXPECT_TRUE(device.audio->running());
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(device.handedCount(), 0u);
}

// Here the synthetic driver starts first, and a device may still be started after it; the refusal
// in the test above works only the other way round.
TEST(ProgramAudio, StopSyntheticKeepsTheMetersPublishingOnlyWhileADeviceRuns)
{
    Rig alone;
    alone.audio->startSynthetic();
    ASSERT_TRUE(test::waitFor([&] { return alone.handedCount() >= 1; }, 2000ms));
    alone.scheduler.advance(40ms);
    // Zeros, not an empty list, show that the meters are being published for the synthetic driver
    // alone.
    EXPECT_EQ(alone.audio->levels(), (std::vector<float> {0, 0}));
    alone.audio->stopSynthetic();
    EXPECT_FALSE(alone.audio->syntheticRunning());
    EXPECT_TRUE(alone.audio->levels().empty());
    EXPECT_EQ(alone.scheduler.pendingCount(), 0u);

    Rig withDevice;
    withDevice.audio->startSynthetic();
    withDevice.audio->start(kUSBMic, false);
    ASSERT_TRUE(withDevice.audio->running());
    withDevice.audio->stopSynthetic();
    EXPECT_FALSE(withDevice.audio->syntheticRunning());
    ASSERT_TRUE(withDevice.state->deliver(kUSBMic.id, test::constantBuffer(48000, {0.5f, 0.5f}, 1024)));
    withDevice.scheduler.advance(40ms);
    EXPECT_EQ(withDevice.audio->levels(), (std::vector<float> {0.5f, 0.5f}));
}

TEST(ProgramAudio, IncomingDeviceTapFeedsTheIncomingLaneUntilStopped)
{
    Rig rig;
    rig.lanes.beginCrossfade(ProgramSourceAudio::SourceKey::incomingDevice());
    // Full progress puts the incoming lane at full gain, so the samples checked below come through
    // unscaled, 0.25 as 0.25.
    rig.lanes.setCrossfadeProgress(1);
    rig.audio->startIncomingDeviceTap(kIncomingID);
    ASSERT_TRUE(rig.audio->incomingTapActive());
    EXPECT_FALSE(rig.state->starts.back().monitor);
    ASSERT_TRUE(rig.state->deliver(kIncomingID, test::constantBuffer(48000, {0.25f, 0.5f}, 1024)));
    EXPECT_EQ(rig.lanes.queuedBuffers().second, 1u);

    // The buffer starts silent, so what it holds after the mix came from the lane. Checking frame
    // 512 and the last, 1023, shows that the mix reaches the end.
    const PCMBufferRef out = test::constantBuffer(48000, {0, 0}, 1024);
    rig.lanes.mixIncoming(*out);
    EXPECT_EQ(out->floatChannel(0)[512], 0.25f);
    EXPECT_EQ(out->floatChannel(1)[1023], 0.5f);

    // Stop ends the tap even though no programme device was ever started.
    rig.audio->stop();
    EXPECT_FALSE(rig.audio->incomingTapActive());
    // Closed on the engine's device thread.
    EXPECT_TRUE(test::waitFor([&] { return !rig.state->streaming(kIncomingID); }, 10s));
}

TEST(ProgramAudio, FailedIncomingTapStaysOffAndLeavesTheErrorAlone)
{
    const struct {
        const char* what;
        std::function<void(FakeAudioInputBackend::State&)> script;
    } cases[] = {
        {"no input unit", [](auto& s) { s.canCapture = false; }},
        {"open refused", [](auto& s) { s.scripts[kIncomingID].openStatus = -2; }},
        {"zero sample rate",
         [](auto& s) {
             s.scripts[kIncomingID].format = {0, 2};
         }},
        {"engine does not start", [](auto& s) { s.scripts[kIncomingID].startFailure = "Input/output error"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig([&](auto& s) {
            // The programme device is made to fail first, so an error is already standing that the
            // failed tap must neither replace nor clear.
            s.scripts[kOtherMic.id].openStatus = -19;
            c.script(s);
        });
        rig.audio->start(kOtherMic, false);
        // Read back rather than written out, because it differs by case: without an input unit the
        // start fails before reaching the scripted open status.
        const auto before = rig.audio->error();
        ASSERT_TRUE(before);
        rig.audio->startIncomingDeviceTap(kIncomingID);
        EXPECT_FALSE(rig.audio->incomingTapActive());
        EXPECT_FALSE(rig.state->streaming(kIncomingID));
        EXPECT_EQ(rig.audio->error(), before);
    }
}

TEST(ProgramAudio, TraceLinesAppearOnlyWithTracing)
{
    const struct {
        const char* line;
        std::function<void(Rig&)> run;
    } cases[] = {
        {"AUDIO bind=USB Mic format=2 ch, 48000 Hz, Float32, deinterleaved\n",
         [](Rig& rig) { rig.audio->start(kUSBMic, false); }},
        {"AUDIO started, publishing\n", [](Rig& rig) { rig.audio->start(kUSBMic, false); }},
        {"AUDIO levels=[0.5, 0.25]\n",
         [](Rig& rig) {
             // The levels line needs a delivered buffer and then a full 40 ms, since it is traced
             // when the meters are published.
             rig.audio->start(kUSBMic, false);
             rig.state->deliver(kUSBMic.id, test::constantBuffer(48000, {0.5f, 0.25f}, 1024));
             rig.scheduler.advance(40ms);
         }},
        {"AUDIO synthetic driver started\n", [](Rig& rig) { rig.audio->startSynthetic(); }},
        {"AUDIO FAILED Could not open that device for input (-19).\n",
         [](Rig& rig) { rig.audio->start(kOtherMic, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // With tracing on, the line only has to appear somewhere, as one start writes both the
        // bind and the started lines. With it off, any text holding AUDIO fails the case.
        for (const bool tracing : {true, false}) {
            Rig rig([](auto& s) { s.scripts[kOtherMic.id].openStatus = -19; });
            test::StandardErrorCapture capture;
            if (!tracing)
                ::unsetenv("PALOMIR_TRACE");
            c.run(rig);
            const std::string text = capture.text();
            if (tracing)
                EXPECT_NE(text.find(c.line), std::string::npos) << text;
            else
                EXPECT_EQ(text.find("AUDIO"), std::string::npos) << text;
        }
    }
}
