// Programme audio on the application state: routing by what is on air, device matching in follow
// mode, the channel pair, the dissolve's crossfade, the note and the meter. Input devices are the
// scripted sound input, and real ALSA capture devices of the test home's ~/.asoundrc for the
// routing through the application's own sound input; USB cameras are synthetic devices with their
// paired sound half.
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Program/ALSAAudioInputBackend.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Models/StreamDestinationStore.h"
#include "TestSupport/ALSAUserConfig.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/LateRelease.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/PCMSignals.h"
#include "TestSupport/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Source = ProgramCompositor::Source;
using Device = ProgramAudio::Device;

constexpr auto kAudioPatience = 10s;

class ProgrammeAudioTest : public ::testing::Test {
protected:
    test::TestAppEnvironment environment {test::TestAppEnvironment::Clock::qt};

    AppState& state() { return environment.state(); }
    ProgrammeAudioControl& audio() { return state().programmeAudioControl(); }
    ProgramAudio& engine() { return state().programAudio(); }
    ProgramSourceAudio& lanes() { return environment.environment().sourceAudio; }
    const std::string& deviceName() { return state().streaming().programAudioDeviceName.get(); }

    // A matched device opens off the main thread: it shows once open.
    bool deviceRuns(std::uint32_t id)
    {
        return test::runEventsUntil([&] { return engine().currentDeviceID() == id; }, kAudioPatience);
    }

    void onProgramme(Source source)
    {
        state().compositor().program = source;
        audio().updateProgrammeAudioRouting();
    }

    // Whether a lane takes channel `channel`'s sound: one that does not drops the buffer without
    // converting it (44.1 kHz, so a taken buffer is converted).
    bool laneTakes(int channel)
    {
        const auto before = lanes().conversions();
        lanes().submit(*test::constantBuffer(44100, {0.25f, 0.25f}, 441), ProgramSourceAudio::SourceKey::channel(channel));
        return lanes().conversions() > before;
    }

    // A USB camera on channel `channel` whose sound half is named `audioName`, opened by the hub.
    void usbCameraOnChannel(int channel, const std::string& path, const std::string& audioName)
    {
        SyntheticCaptureBackend::VideoDevice video;
        video.info = {path + ":Video", "Desk Cam", "Acme", "UVC 1", false};
        environment.capture().connect(video);
        SyntheticCaptureBackend::AudioDevice sound;
        sound.info = {path + ":Audio", audioName, "Acme", false};
        environment.capture().connect(sound);
        state().cameraInputs().refreshDevices();
        state().channelSourcesControl().setChannelSources({{channel, VideoSource::camera(path + ":Video")}});
        ASSERT_TRUE(test::runEventsUntil([&] { return state().cameraInputs().audioName(path + ":Video").has_value(); },
                                         kAudioPatience));
    }

    void captureCards(const std::vector<std::string>& displayNames)
    {
        std::vector<RecorderEngine::Device> cards;
        for (std::uint32_t id = 0; id < displayNames.size(); ++id)
            cards.push_back({.id = id, .displayName = displayNames[id], .supportsInput = true});
        state().capture().devices.set(cards);
    }
};

TEST_F(ProgrammeAudioTest, ADeviceChosenByHandWhileFollowingEndsFollowModeAndCapturesIt)
{
    environment.audioInput().devices = {{3, "Mixing Desk", 2}};
    audio().setProgramAudioDeviceName("Mixing Desk");

    EXPECT_FALSE(state().streaming().followProgrammeAudio.get());
    EXPECT_EQ(environment.settings().boolValue(ProgrammeAudioControl::kFollowSettingsKey), false);
    EXPECT_EQ(environment.settings().string(ProgrammeAudioControl::kDeviceSettingsKey), "Mixing Desk");
    EXPECT_TRUE(engine().running());
    EXPECT_EQ(engine().currentDeviceID(), 3u);
    EXPECT_FALSE(engine().syntheticRunning());
}

TEST_F(ProgrammeAudioTest, FollowingACutToAUSBCameraTakesTheInputNamedLikeItsSoundIgnoringCase)
{
    environment.audioInput().devices = {{1, "Lapel", 1}, {9, "DESK CAM AUDIO", 2}};
    usbCameraOnChannel(0, "usb-1", "Desk Cam Audio");
    onProgramme(Source::channel(0));

    EXPECT_EQ(deviceName(), "DESK CAM AUDIO");
    EXPECT_TRUE(state().streaming().followProgrammeAudio.get());
    EXPECT_TRUE(deviceRuns(9));
    EXPECT_FALSE(engine().syntheticRunning());

    // A cut to a slot drops the matched device; the synthetic driver runs for the clip.
    onProgramme(Source::slot(1));
    EXPECT_EQ(deviceName(), "");
    EXPECT_FALSE(engine().running());
    EXPECT_TRUE(engine().syntheticRunning());
    EXPECT_TRUE(state().streaming().followProgrammeAudio.get());
}

// A follow-mode cut never waits on the sound system: with the matched device slow to open, the cut
// returns at once, and the device runs with its pair (clamped to its four channels) once open.
TEST_F(ProgrammeAudioTest, AFollowModeCutOpensTheMatchedDeviceOffTheMainThread)
{
    environment.audioInput().devices = {{1, "Lapel", 1}, {9, "DESK CAM AUDIO", 4}};
    usbCameraOnChannel(0, "usb-1", "Desk Cam Audio");
    audio().setProgramAudioLeftChannel(3);
    audio().setProgramAudioRightChannel(5);
    std::promise<void> opens;
    environment.audioInput().openGate = opens.get_future().share();
    {
        test::LateRelease device([&opens] { opens.set_value(); });
        onProgramme(Source::channel(0));
        EXPECT_TRUE(device.movedOnInTime()) << "the cut waited for the device to open";
    }
    EXPECT_EQ(deviceName(), "DESK CAM AUDIO");
    EXPECT_TRUE(deviceRuns(9));
    EXPECT_TRUE(engine().running());
    EXPECT_EQ(engine().sink().channels(), std::make_pair(3, 3));
}

// With no input listed, a follow-mode cut looks for inputs again without waiting for the sound
// system to list them (listing opens every input), and takes the camera's once it is listed.
TEST_F(ProgrammeAudioTest, AFollowModeCutWithNoInputListedLooksAgainOffTheMainThread)
{
    ASSERT_TRUE(engine().devices().empty());
    std::promise<void> lists;
    environment.audioInput().listGate = lists.get_future().share();
    usbCameraOnChannel(0, "usb-1", "Desk Cam Audio");
    // Plugged in since the last listing; read only once the gate opens.
    environment.audioInput().devices = {{9, "DESK CAM AUDIO", 2}};
    {
        test::LateRelease listing([&lists] { lists.set_value(); }, 2s);
        onProgramme(Source::channel(0));
        EXPECT_TRUE(listing.movedOnInTime()) << "the cut waited for the inputs to be listed";
    }
    EXPECT_TRUE(deviceRuns(9));
    EXPECT_EQ(deviceName(), "DESK CAM AUDIO");
    EXPECT_TRUE(state().streaming().followProgrammeAudio.get());
}

// Inputs of one display name take the input devices whose names overlap it in order; with fewer
// devices than inputs the first serves them all.
TEST_F(ProgrammeAudioTest, CardsOfOneDisplayNameTakeOverlappingDevicesInOrder)
{
    struct Case {
        const char* name;
        std::vector<Device> devices;
        const char* firstChoice;
        const char* secondChoice;
    };
    const std::vector<Case> cases = {
        {"three candidates", {{1, "Duo 2 (1)", 2}, {2, "Duo 2 (2)", 2}, {3, "Duo 2 (3)", 2}, {4, "Lapel", 1}},
         "Duo 2 (1)", "Duo 2 (2)"},
        {"one candidate", {{1, "Lapel", 1}, {2, "DUO 2", 2}}, "DUO 2", "DUO 2"},
        {"contained in the card's name", {{1, "Duo", 2}}, "Duo", "Duo"},
    };
    captureCards({"Duo 2", "Duo 2"});
    state().capture().channelSources.set({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        environment.audioInput().devices = row.devices;
        engine().refreshDevices();
        const auto first = audio().coreAudioDevice(0);
        const auto second = audio().coreAudioDevice(1);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->name, row.firstChoice);
        EXPECT_EQ(second->name, row.secondChoice);
    }
    environment.audioInput().devices = {{1, "Lapel", 1}};
    engine().refreshDevices();
    EXPECT_FALSE(audio().coreAudioDevice(0));
    EXPECT_FALSE(audio().coreAudioDevice(5));
}

TEST_F(ProgrammeAudioTest, TheMatchIsTracedWithItsCandidates)
{
    environment.audioInput().devices = {{1, "Duo 2 (1)", 2}, {2, "Duo 2 (2)", 2}};
    captureCards({"Duo 2", "Duo 2"});
    state().capture().channelSources.set({{1, VideoSource::deckLink(1)}});
    test::StandardErrorCapture trace;
    audio().coreAudioDevice(1);
    EXPECT_NE(trace.text().find("AUDIO match programme=Duo 2 occurrence=1 candidates=[\"Duo 2 (1)\", \"Duo 2 (2)\"] "
                                "chose=Duo 2 (2)\n"),
              std::string::npos)
        << trace.text();
}

TEST_F(ProgrammeAudioTest, APairBeyondTheDevicesChannelsIsClampedAndTheStoredPairKept)
{
    environment.audioInput().devices = {{3, "Stereo In", 2}};
    audio().setProgramAudioDeviceName("Stereo In");
    audio().setProgramAudioLeftChannel(3);
    audio().setProgramAudioRightChannel(5);

    EXPECT_EQ(engine().sink().channels(), std::make_pair(1, 1));
    EXPECT_EQ(environment.settings().integer(ProgrammeAudioControl::kLeftChannelSettingsKey), 3);
    EXPECT_EQ(environment.settings().integer(ProgrammeAudioControl::kRightChannelSettingsKey), 5);

    // A name no device has: clamped as for two channels.
    audio().setProgramAudioDeviceName("Gone");
    audio().setProgramAudioLeftChannel(0);
    EXPECT_EQ(engine().sink().channels(), std::make_pair(0, 1));
    EXPECT_FALSE(engine().running());
}

// Without a device, what is on air decides whether the synthetic driver runs and which lane it
// carries.
TEST_F(ProgrammeAudioTest, WithoutADeviceTheOnAirSourceDecidesTheSyntheticDriver)
{
    struct Case {
        const char* name;
        Source programme;
        bool synthetic;
        std::optional<int> lane;
    };
    const std::vector<Case> cases = {
        {"NDI channel", Source::channel(2), true, 2},
        {"RTSP channel", Source::channel(3), true, 3},
        {"capture-card channel, no clip", Source::channel(0), false, std::nullopt},
        {"HTTP camera channel", Source::channel(4), false, std::nullopt},
        {"channel without source", Source::channel(6), false, std::nullopt},
        {"media slot", Source::slot(1), true, std::nullopt},
        {"black", Source::black(), false, std::nullopt},
    };
    audio().setFollowProgrammeAudio(false);
    state().capture().channelSources.set({{0, VideoSource::deckLink(0)},
                                          {2, VideoSource::ndi("STUDIO (Cam)")},
                                          {3, VideoSource::rtsp("rtsp://127.0.0.1:1/cam")},
                                          {4, VideoSource::httpCamera("C0FFEE")}});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        onProgramme(row.programme);
        EXPECT_EQ(engine().syntheticRunning(), row.synthetic);
        for (int channel : {2, 3})
            EXPECT_EQ(laneTakes(channel), row.lane == channel) << "lane of channel " << channel;
    }
}

// The sound of a cut comes with the frame that shows it: a frame loop held up after the cut (a
// busy machine, a slow encoder) would otherwise put the new source's sound ahead of its picture in
// the recording and the stream. With no programme frames made, a cut is heard at once.
TEST_F(ProgrammeAudioTest, ACutIsHeardWithTheFrameThatShowsIt)
{
    audio().setFollowProgrammeAudio(false);
    state().capture().channelSources.set({{0, VideoSource::deckLink(0)}, {3, VideoSource::rtsp("rtsp://127.0.0.1:1/cam")}});
    auto& switcher = state().switcherOperations();
    auto& loop = state().programmeFrameLoop();
    for (const bool framesMade : {false, true}) {
        SCOPED_TRACE(framesMade ? "frames made" : "no frames made");
        state().compositor().program = Source::channel(0);
        audio().updateProgrammeAudioRouting();
        if (framesMade)
            loop.startCanvas();
        else
            loop.cancel();
        state().compositor().preview = Source::channel(3);
        switcher.cutToPreview();
        EXPECT_EQ(laneTakes(3), !framesMade);
        EXPECT_EQ(engine().syntheticRunning(), !framesMade);
        // The next frame drawn shows the cut.
        loop.canvasTick(1);
        EXPECT_TRUE(test::runEventsUntil([&] { return laneTakes(3); }, kAudioPatience));
        EXPECT_TRUE(engine().syntheticRunning());
    }
    loop.cancel();
}

TEST_F(ProgrammeAudioTest, TheNoteNamesWhyTheProgrammeIsSilent)
{
    struct Case {
        const char* name;
        bool follow;
        std::string device;
        Source programme;
        std::optional<std::string> note;
        bool silent;
    };
    const std::vector<Case> cases = {
        {"card without its input", true, "", Source::channel(0), ProgrammeAudioControl::kCardNotFoundNote, true},
        {"HTTP camera", true, "", Source::channel(4), ProgrammeAudioControl::kHTTPCameraNote, true},
        {"NDI carries its sound", true, "", Source::channel(2), std::nullopt, false},
        {"slot", true, "", Source::slot(1), std::nullopt, false},
        {"black", true, "", Source::black(), std::nullopt, true},
        {"a device is chosen", true, "Desk", Source::channel(0), std::nullopt, false},
        {"not following, no device", false, "", Source::channel(2), ProgrammeAudioControl::kNoSourceNote, true},
        {"not following, a device", false, "Desk", Source::channel(0), std::nullopt, false},
    };
    state().capture().channelSources.set({{0, VideoSource::deckLink(0)},
                                          {2, VideoSource::ndi("STUDIO (Cam)")},
                                          {4, VideoSource::httpCamera("C0FFEE")}});
    ASSERT_FALSE(engine().syntheticRunning());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        state().streaming().followProgrammeAudio.set(row.follow);
        state().streaming().programAudioDeviceName.set(row.device);
        state().compositor().program = row.programme;
        EXPECT_EQ(audio().programProgrammeAudioNote(), row.note);
        EXPECT_EQ(audio().programHasNoEncodableAudio(), row.silent);
    }

    // Without follow mode or a device the synthetic driver still carries a sounding source's own
    // lane: the programme is not silent and no note says it is.
    state().streaming().followProgrammeAudio.set(false);
    state().streaming().programAudioDeviceName.set("");
    state().compositor().program = Source::channel(2);
    audio().updateProgrammeAudioRouting();
    ASSERT_TRUE(engine().syntheticRunning());
    EXPECT_EQ(audio().programProgrammeAudioNote(), std::nullopt);
    EXPECT_FALSE(audio().programHasNoEncodableAudio());
}

// The meter shows what is encoded. With no device and no synthetic driver running nothing is, so
// no source's own levels show, however loud its input: a card channel's recorder levels would be
// a lie. Once programme sound runs, its levels show.
TEST_F(ProgrammeAudioTest, TheMeterShowsNoLevelWhileNothingIsEncoded)
{
    state().capture().channelCount.set(3);
    state().capture().channelSources.set({{0, VideoSource::httpCamera("C0FFEE")},
                                          {1, VideoSource::deckLink(0)},
                                          {2, VideoSource::deckLink(1)},
                                          {3, VideoSource::ndi("STUDIO (Cam)")}});
    std::vector<RecorderEngine::ChannelSnapshot> snapshots;
    for (RecorderEngine::ChannelID id = 0; id < 3; ++id) {
        RecorderEngine::ChannelSnapshot snapshot;
        snapshot.id = id;
        snapshot.audioLevels = {0.5f, 0.5f};
        snapshots.push_back(snapshot);
    }
    state().capture().channels.set(snapshots);
    state().channelTelemetry().update(snapshots);
    ASSERT_FALSE(engine().running());
    ASSERT_FALSE(engine().syntheticRunning());
    for (const Source programme : {Source::channel(1), Source::channel(2), Source::channel(0), Source::black()}) {
        state().compositor().program = programme;
        EXPECT_FALSE(audio().encodesProgrammeSound());
        EXPECT_EQ(audio().programLevels(), std::vector<float> {}) << "programme " << programme.index;
    }

    // A sounding source on air: the synthetic driver carries it, and the meter shows its levels.
    state().compositor().program = Source::channel(3);
    audio().updateProgrammeAudioRouting();
    ASSERT_TRUE(engine().syntheticRunning());
    EXPECT_TRUE(audio().encodesProgrammeSound());
    EXPECT_TRUE(test::runEventsUntil([&] { return audio().programLevels().size() == 2; }, kAudioPatience));
    EXPECT_EQ(audio().programLevels(), engine().levels());
}

TEST_F(ProgrammeAudioTest, ADissolveToAMatchedCameraTapsItsDeviceAndKeepsTheOutgoingLaneSounding)
{
    environment.audioInput().devices = {{9, "Desk Cam Audio", 2}};
    usbCameraOnChannel(1, "usb-1", "Desk Cam Audio");
    state().capture().channelSources.modify([](auto& sources) { sources[0] = VideoSource::ndi("STUDIO (Cam)"); });
    onProgramme(Source::channel(0));
    ASSERT_TRUE(engine().syntheticRunning());

    ProgramCompositor& compositor = state().compositor();
    compositor.preview = Source::channel(1);
    compositor.startTransition();
    audio().beginProgrammeAudioDissolve();
    EXPECT_TRUE(engine().incomingTapActive());
    EXPECT_TRUE(lanes().crossfade().crossfading);
    EXPECT_TRUE(engine().syntheticRunning());
    EXPECT_TRUE(laneTakes(0));

    // The transition ends: the crossfade settles and the routing takes the matched device.
    compositor.tick(compositor.transitionSeconds);
    ASSERT_FALSE(compositor.isTransitioning());
    lanes().settleCrossfade();
    audio().updateProgrammeAudioRouting();
    EXPECT_FALSE(lanes().crossfade().crossfading);
    EXPECT_EQ(deviceName(), "Desk Cam Audio");
    EXPECT_FALSE(engine().incomingTapActive());
    EXPECT_FALSE(engine().syntheticRunning());
}

TEST_F(ProgrammeAudioTest, NoDissolvePreparationOutsideFollowModeOrATransition)
{
    state().capture().channelSources.set({{0, VideoSource::ndi("A")}, {1, VideoSource::ndi("B")}});
    ProgramCompositor& compositor = state().compositor();
    compositor.program = Source::channel(0);
    compositor.preview = Source::channel(1);
    audio().beginProgrammeAudioDissolve();
    EXPECT_FALSE(lanes().crossfade().crossfading);

    audio().setFollowProgrammeAudio(false);
    compositor.startTransition();
    audio().beginProgrammeAudioDissolve();
    EXPECT_FALSE(lanes().crossfade().crossfading);
}

// Start-up restores follow mode, then the device with follow mode left as restored, then the pair.
TEST_F(ProgrammeAudioTest, StartUpRestoresFollowModeTheDeviceAndThePair)
{
    environment.audioInput().devices = {{4, "Interface", 8}};
    environment.settings().setBool(ProgrammeAudioControl::kFollowSettingsKey, true);
    environment.settings().setString(ProgrammeAudioControl::kDeviceSettingsKey, "Interface");
    environment.settings().setInteger(ProgrammeAudioControl::kLeftChannelSettingsKey, 6);
    environment.settings().setInteger(ProgrammeAudioControl::kRightChannelSettingsKey, 7);

    EXPECT_TRUE(state().streaming().followProgrammeAudio.get());
    EXPECT_EQ(deviceName(), "Interface");
    EXPECT_TRUE(deviceRuns(4));
    EXPECT_EQ(engine().sink().channels(), std::make_pair(6, 7));
}

// The routing again through the ALSA sound input the application uses, on capture PCMs of the test
// home's ~/.asoundrc: the camera's device (named like its sound half but for case) reads a steady
// signal, two devices share the capture cards' display name, one has two channels.
class ProgrammeAudioALSATest : public ProgrammeAudioTest {
protected:
    static constexpr float kDeskLevel = 0.25f;
    static constexpr std::size_t kDeskFrames = 10 * 48000;

    void SetUp() override
    {
        const auto desk = environment.home() / "desk.raw";
        const std::vector<float> samples(kDeskFrames * 2, kDeskLevel);
        std::ofstream(desk, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
        alsa_.addCapture("palomir_desk", "DESK CAM AUDIO", 2, desk);
        alsa_.addCapture("palomir_duo_1", "Duo 2 (1)", 2);
        alsa_.addCapture("palomir_duo_2", "Duo 2 (2)", 2);
        alsa_.addCapture("palomir_lapel", "Lapel", 1);
        alsa_.addCapture("palomir_stereo", "Stereo In", 2);
        environment.environment().makeAudioInput = [] { return std::make_unique<ALSAAudioInputBackend>(); };
    }

    static std::uint32_t pcm(const std::string& name) { return ALSAAudioInputBackend::deviceID(name); }

    test::ALSAUserConfig alsa_ {environment.home()};
};

TEST_F(ProgrammeAudioALSATest, FollowingCutsTakeTheMatchingALSADeviceAndAHandChoiceItsClampedPair)
{
    usbCameraOnChannel(0, "usb-1", "Desk Cam Audio");
    captureCards({"Duo 2", "Duo 2"});
    state().capture().channelSources.modify([](auto& sources) {
        sources[1] = VideoSource::deckLink(0);
        sources[2] = VideoSource::deckLink(1);
    });
    struct Case {
        const char* name;
        Source programme;
        const char* device;
        const char* alsaName;
    };
    const std::vector<Case> cases = {
        {"USB camera: its sound's device, ignoring case", Source::channel(0), "DESK CAM AUDIO", "palomir_desk"},
        {"second card of the name: the second candidate", Source::channel(2), "Duo 2 (2)", "palomir_duo_2"},
        {"first card of the name: the first candidate", Source::channel(1), "Duo 2 (1)", "palomir_duo_1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        onProgramme(row.programme);
        EXPECT_EQ(deviceName(), row.device);
        EXPECT_TRUE(deviceRuns(pcm(row.alsaName))) << engine().error().value_or("");
        EXPECT_TRUE(engine().running());
        EXPECT_FALSE(engine().syntheticRunning());
    }

    // What the camera's device captures reaches the programme meter.
    onProgramme(Source::channel(0));
    EXPECT_TRUE(test::runEventsUntil(
        [&] { return std::ranges::any_of(audio().programLevels(), [](float level) { return level > kDeskLevel / 2; }); },
        kAudioPatience));

    audio().setProgramAudioDeviceName("Stereo In");
    audio().setProgramAudioLeftChannel(3);
    audio().setProgramAudioRightChannel(5);
    EXPECT_FALSE(state().streaming().followProgrammeAudio.get());
    EXPECT_EQ(engine().currentDeviceID(), pcm("palomir_stereo"));
    EXPECT_EQ(engine().sink().channels(), std::make_pair(1, 1));
    EXPECT_EQ(environment.settings().integer(ProgrammeAudioControl::kLeftChannelSettingsKey), 3);
    EXPECT_EQ(environment.settings().integer(ProgrammeAudioControl::kRightChannelSettingsKey), 5);
}

nlohmann::json launchSettings(test::TestAppEnvironment& environment)
{
    environment.state();
    environment.releaseState();
    std::ifstream file(environment.settings().file());
    return nlohmann::json::parse(file, nullptr, false);
}

// This area's keys, as the operator left them, are written back by a launch and read back by the
// next unchanged; the destinations file too.
TEST(ProgrammeAudioLaunchTest, ASecondLaunchReadsBackWhatTheFirstWroteBack)
{
    test::TestAppEnvironment environment;
    environment.settings().setBool(ProgrammeAudioControl::kFollowSettingsKey, false);
    environment.settings().setString(ProgrammeAudioControl::kDeviceSettingsKey, "Interface");
    environment.settings().setInteger(ProgrammeAudioControl::kLeftChannelSettingsKey, 3);
    environment.settings().setInteger(ProgrammeAudioControl::kRightChannelSettingsKey, 5);
    const std::vector<StreamDestination> list = {StreamDestination(UUID::random(), "A", "rtmp://127.0.0.1/live", true)};
    StreamDestinationStore::resolved().save(list);

    const nlohmann::json first = launchSettings(environment);
    EXPECT_EQ(launchSettings(environment), first);
    EXPECT_EQ(first.value(ProgrammeAudioControl::kFollowSettingsKey, true), false);
    EXPECT_EQ(first.value(ProgrammeAudioControl::kDeviceSettingsKey, ""), "Interface");
    EXPECT_EQ(first.value(ProgrammeAudioControl::kLeftChannelSettingsKey, 0), 3);
    EXPECT_EQ(first.value(ProgrammeAudioControl::kRightChannelSettingsKey, 0), 5);
    EXPECT_EQ(StreamDestinationStore::resolved().load(), list);
}

} // namespace
} // namespace palomir
