// The Stream Deck link on a real application state: the bridge as built, switched by its setting,
// a real newline-JSON client on loopback that pairs with the stored code, and loopback AW cameras
// on port 80 of addresses of their own that log every command they receive.
#include "Camera/PanasonicAWTransport.h"
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Core/StreamDeckGlue.h"
#include "Core/StreamingControl.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "Support/Base64.h"
#include "Support/FileUtil.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/App/StreamDeckReplies.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/LineClient.h"
#include "TestSupport/MainLoop.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::FakeAWCamera;
using test::LineClient;
using Source = ProgramCompositor::Source;

// The fixture stores this code in the settings and pairedClient sends it, so both ends of the
// pairing agree.
constexpr const char* kPairingCode = "482913";
// What the status must equal as a whole while the link is off: not listening, the default port and
// no paired clients. The port is the default one even though the tests run the bridge on another.
const StreamDeckBridge::Status kLinkOff {false, StreamDeckBridge::kDefaultPort, 0, std::nullopt};
// Long enough for a camera request that was wrongly sent to reach a loopback camera, and for
// two status ticks.
constexpr auto kQuietSpell = 300ms;
// An upper limit for slow machines. A wait ends as soon as its answer is there, so only a failing
// test takes this long.
constexpr auto kAnswerPatience = 10s;

// Addresses no other suite's cameras use: port 80 on them is this suite's own.
constexpr const char* kStageHost = "127.0.0.131";
// Two loopback addresses let both fake cameras hold port 80 at the same time.
constexpr const char* kPulpitHost = "127.0.0.132";

// The AW command that drives one lens axis at `speed`.
std::string axisCommand(char letter, double speed)
{
    // The expected text comes from the transport's own speedCode, so these tests check which axis
    // and speed were chosen, not how a speed is encoded.
    return std::string("#") + letter + PanasonicAWTransport::speedCode(speed);
}

// Pan goes with tilt, here at rest.
std::string panCommand(double speed)
{
    // The command carries two codes, pan first and tilt second, so a pan on its own still has to
    // state a tilt speed of 0.
    return "#PTS" + PanasonicAWTransport::speedCode(speed) + PanasonicAWTransport::speedCode(0);
}

// Runs the application state with its bridge against real sockets. A test usually switches the
// link on, pairs a client, sends commands through request and then looks at the state or at the
// cameras' logs. The bridge's work needs the main thread's event loop, so waiting is done by
// running events; a plain sleep would hold the answers back.
class StreamDeckGlueTest : public ::testing::Test {
protected:
    using Clock = test::TestAppEnvironment::Clock;

    explicit StreamDeckGlueTest(Clock clock = Clock::qt) : environment(clock)
    {
        // Port 0 lets the system pick a free port, so runs do not collide. The real number is
        // known only from the bridge's status, which is where port() reads it.
        environment.environment().ports.streamDeckPort = 0;
        // Written before any test asks for the state, so the bridge finds this code when a client
        // pairs.
        environment.settings().setString(StreamDeckBridge::kPairingCodeKey, kPairingCode);
    }

    AppState& state() { return environment.state(); }
    StreamDeckGlue& glue() { return state().streamDeckGlue(); }
    SurfacesFacet& surfaces() { return state().surfaces(); }
    ProgramCompositor& compositor() { return state().compositor(); }
    // Useful only after switchLink(true): while the link is off the status names the default port,
    // where this test's bridge does not listen.
    std::uint16_t port() { return surfaces().streamDeckStatus.get().port; }

    // As the Settings page's switch does it; waits for the bridge's report, or for the status the
    // link shows while off.
    void switchLink(bool on)
    {
        // The setting is changed first and then applied. Some tests call only the first step on
        // purpose, to see what the setting alone does.
        glue().setStreamDeckEnabled(on);
        glue().applyStreamDeckSettings();
        // A failed ASSERT leaves only this helper, not the test that called it, so the test
        // carries on and its later steps may fail too.
        ASSERT_TRUE(test::runEventsUntil([&] {
            const auto& status = surfaces().streamDeckStatus.get();
            return on ? status.listening : status == kLinkOff;
        }));
    }

    // A client on the bridge, paired with the stored code.
    std::unique_ptr<LineClient> pairedClient()
    {
        // The link must be on already, as port() is read here. Each pairing overwrites the shared
        // token, so with two clients commandLine uses the one paired last, whichever client sends
        // the line.
        auto client = std::make_unique<LineClient>(port());
        client->send(test::deckPairLine(kPairingCode));
        const json paired = awaitLine(*client, "pair");
        EXPECT_TRUE(paired.value("ok", false)) << paired.dump();
        token = paired.value("token", "");
        return client;
    }

    // The next line of that type, with the main thread running meanwhile; discarded JSON when none
    // came within the patience.
    static json awaitLine(LineClient& client, const std::string& type)
    {
        return test::awaitDeckLine(client, type, kAnswerPatience);
    }

    // Whether a status line saying the programme streams arrives within the patience. A status goes
    // out on every request and tick, so one sent before the engine went live may still be waiting
    // ahead of it.
    static bool awaitStreamingStatus(LineClient& client)
    {
        // The deadline is checked between lines and each awaitLine has a full patience of its own,
        // so the worst case is nearly twice kAnswerPatience.
        const auto end = std::chrono::steady_clock::now() + kAnswerPatience;
        while (std::chrono::steady_clock::now() < end) {
            const json status = awaitLine(client, "status");
            if (status.is_discarded())
                return false;
            if (status.value("streaming", false))
                return true;
        }
        return false;
    }

    // How many lines of that type arrive within the span.
    int countLines(LineClient& client, const std::string& type, std::chrono::milliseconds span)
    {
        // Lines that were already waiting when the call began count as well, so a caller who wants
        // only new ones must have read the older ones first.
        int count = 0;
        const auto end = std::chrono::steady_clock::now() + span;
        test::runEventsUntil(
            [&] {
                // Takes every line that is there without waiting, then reports done only once the
                // span is over. The wait therefore lasts the full span even when lines come early,
                // which is what makes a count of 0 mean something.
                while (auto text = client.nextLine(0ms))
                    count += json::parse(*text, nullptr, false).value("type", "") == type;
                // The outer limit is a second longer than the span, so it is this check that
                // normally ends the wait.
                return std::chrono::steady_clock::now() > end;
            },
            span + 1s);
        return count;
    }

    // A command under this client's pairing, as a line.
    std::string commandLine(json fields) const { return test::deckCommandLine(token, std::move(fields)); }

    // Sends the request and gives back its "accepted" reply.
    json request(LineClient& client, json fields)
    {
        // Lines of other types, such as the status lines sent meanwhile, are not the answer; the
        // wait is for the "accepted" line.
        client.send(commandLine(std::move(fields)));
        return awaitLine(client, "accepted");
    }

    // Every camera request made so far has been carried out or sent.
    void settle()
    {
        state().cameraDriving().driveQueue().drain();
        // The condition never holds, so the loop runs for the whole quiet spell. Draining alone
        // covers only the drive queue; the spell gives requests on their way to a camera, and
        // results due on the main thread, time to arrive.
        test::runEventsUntil([] { return false; }, kQuietSpell);
    }

    test::TestAppEnvironment environment;
    // Empty until pairedClient has run; kept after the link goes off, so a test can try an old
    // token again.
    std::string token;
};

// The status tick runs only when the test moves time on.
class StreamDeckVirtualTimeTest : public StreamDeckGlueTest {
protected:
    // With the manual clock no status goes out merely because real time passes, so status lines
    // can be counted exactly.
    StreamDeckVirtualTimeTest() : StreamDeckGlueTest(Clock::manual) {}

    // Works only with the manual clock chosen above, since it moves that clock's scheduler.
    void advance(std::chrono::nanoseconds span) { environment.manualScheduler().advance(span); }
};

// Two cameras on the fake AW cameras, two capture channels offered as sources, and slot 3 an overlay.
class StreamDeckShowTest : public StreamDeckGlueTest {
protected:
    // Sets up the numbers the commands refer to, which count from 1: camera 1 is the stage and
    // camera 2 the pulpit, by their order in the list, and buttons 1 and 2 are the channels with
    // index 0 and 1. The stage camera starts out selected.
    StreamDeckShowTest()
    {
        state().setCameras({stage, pulpit});
        state().cameraDriving().select(stage.id);
        state().channelSourcesControl().setChannelSources(
            {{0, VideoSource::camera("usb-a")}, {1, VideoSource::camera("usb-b")}});
        state().switcherOperations().addSwitcherChannel(0);
        state().switcherOperations().addSwitcherChannel(1);
        // Only slot 3 becomes an overlay; the keyer rows rely on slot 2 staying a full-screen
        // slot.
        state().switcherOperations().setSlideRole(MediaSlot::Role::overlay, 3);
        // Lets the camera work started by this setup finish, so that it does not mix with what a
        // test asks for.
        state().cameraDriving().driveQueue().drain();
    }

    // The fake cameras have to be declared before the records below, which are made from them
    // while the fixture is being built.
    FakeAWCamera stageCamera {FakeAWCamera::atOnce, kStageHost, 80};
    FakeAWCamera pulpitCamera {FakeAWCamera::atOnce, kPulpitHost, 80};
    const Camera stage = stageCamera.record("Stage");
    const Camera pulpit = pulpitCamera.record("Pulpit");
};

TEST_F(StreamDeckGlueTest, TheLinkIsOffUntilSwitchedOnAndSwitchingItOffForgetsThePairing)
{
    // First launch: nothing listens, and the setting is written.
    EXPECT_EQ(surfaces().streamDeckStatus.get(), kLinkOff);
    // Compared with false, and not just tested for being unset, so the setting must really have
    // been written.
    EXPECT_EQ(environment.settings().boolValue("streamDeckEnabled"), false);

    switchLink(true);
    EXPECT_EQ(environment.settings().boolValue("streamDeckEnabled"), true);
    auto client = pairedClient();
    // The pairing reply can reach the client before the count has come through to the status, so
    // the count is waited for.
    ASSERT_TRUE(test::runEventsUntil([&] { return surfaces().streamDeckStatus.get().pairedClients == 1; }));
    const json reply = request(*client, {{"action", "status"}});
    // Four ticks fit into 1100 ms at a quarter of a second each; asking for three leaves room for
    // one that comes late.
    EXPECT_EQ(reply.value("transitionSeconds", 0.0), 1.0) << reply.dump();
    // A status line each quarter of a second.
    EXPECT_GE(countLines(*client, "status", 1100ms), 3);

    switchLink(false);
    EXPECT_TRUE(client->waitForEnd());

    // The old token no longer opens the link.
    switchLink(true);
    // This client never pairs. Its command carries the token of the first pairing, and the link
    // must answer with an error. The default of true makes a missing "ok" fail as well.
    LineClient again(port());
    again.send(commandLine({{"action", "status"}}));
    EXPECT_EQ(awaitLine(again, "error").value("ok", true), false);
}

TEST_F(StreamDeckGlueTest, AStoredLinkStartsWithTheState)
{
    // Set before the test first asks for the state, so the link has to come up from the stored
    // setting alone, without switchLink.
    environment.settings().setBool("streamDeckEnabled", true);
    ASSERT_TRUE(test::runEventsUntil([&] { return surfaces().streamDeckStatus.get().listening; }));
    EXPECT_TRUE(surfaces().streamDeckEnabled.get());
    auto client = pairedClient();
    EXPECT_FALSE(request(*client, {{"action", "status"}}).is_discarded());
}

// Sends one command per row over a single connection and checks its effect. Each reply is also
// compared with a snapshot taken afterwards, which shows that the reply was made after the action
// took effect and not before.
TEST_F(StreamDeckShowTest, EachActionDoesWhatItsRowSaysAndTheReplyCarriesTheState)
{
    switchLink(true);
    auto client = pairedClient();
    auto& cameras = state().cameras();
    auto& selected = state().capture().selectedChannelIDs;
    // Joins both logs, so a command that goes to the wrong camera is noticed too.
    const auto everyCommand = [&] {
        auto commands = stageCamera.commands();
        for (auto& command : pulpitCamera.commands())
            commands.push_back(command);
        return commands;
    };
    // These helpers return the check to run later. What is passed in is captured by copy, as the
    // parameter is gone by the time a row calls its check.
    const auto programIs = [&](Source source) { return [&, source] { EXPECT_EQ(compositor().program, source); }; };
    // Recalls take their own way to the camera, after a stop and the protocol's pause.
    const auto sentToStage = [&](std::string command) {
        // Searches the whole log, so an equal command sent by an earlier row would satisfy it.
        // Each recall row therefore needs a preset number of its own.
        return [&, command] {
            EXPECT_TRUE(test::runEventsUntil([&] {
                const auto commands = stageCamera.commands();
                return std::find(commands.begin(), commands.end(), command) != commands.end();
            }, kAnswerPatience)) << command;
        };
    };
    // Looks at the latest word for the axis, not at the whole log, as the rows share one camera
    // and earlier drives stay logged.
    const auto stageAxisIs = [&](PTZAxis axis, std::string word) {
        return [&, axis, word] {
            EXPECT_TRUE(test::runEventsUntil([&] { return stageCamera.lastWord(axis) == word; }, kAnswerPatience))
                << word << " got " << stageCamera.lastWord(axis);
        };
    };
    const auto transitionIs = [&](double seconds) {
        return [&, seconds] { EXPECT_EQ(compositor().transitionSeconds, seconds); };
    };
    // Keeps a reference to the camera, which is fine for the fixture's own records but not for a
    // temporary.
    const auto selectedIs = [&](const Camera& camera) {
        return [&] { EXPECT_EQ(cameras.selectedCameraID.get(), camera.id); };
    };
    // Refilled at the start of each row and captured by reference, so noCameraCommand compares
    // with the log as it was just before that row.
    std::vector<std::string> commandsBefore;
    const auto noCameraCommand = [&] { EXPECT_EQ(everyCommand(), commandsBefore); };
    const auto nothingSelected = [&] { EXPECT_TRUE(selected.get().empty()); };
    // Starting on channel 0 makes "changes nothing" differ from "goes to black". With two channels
    // offered, value 0 gives black, 2 the second channel, 3 black again, and 4 leaves channel 0 on
    // programme.
    const auto programmeOnFirst = [&] { compositor().program = Source::channel(0); };
    const auto nothing = [] {};
    // Commands count from 1 and channels from 0. Subtracting 1 from this value would overflow, so
    // the range has to be checked before the subtraction.
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();

    struct Row {
        const char* name;
        json fields;
        std::function<void()> arrange;
        std::function<void()> verify;
    };
    // The rows share one state and their order matters. "transition without a value" expects the 3
    // set by the row before, after 0 was raised to 1 and 9 lowered to 5. The cameras 0 and 3 must
    // leave the stage camera selected by "camera 1". Focus is tried with auto focus on before a
    // row turns it off, and "stop" needs the pan and focus still held from earlier rows. Add a row
    // only where it does not disturb the ones after it.
    const Row rows[] = {
        {"program 0 is black", {{"action", "program"}, {"value", 0}}, programmeOnFirst, programIs(Source::black())},
        {"program 2 is the second channel", {{"action", "program"}, {"value", 2}}, programmeOnFirst,
         programIs(Source::channel(1))},
        {"program one past the last channel is black", {{"action", "program"}, {"value", 3}}, programmeOnFirst,
         programIs(Source::black())},
        {"program beyond that changes nothing", {{"action", "program"}, {"value", 4}}, programmeOnFirst,
         programIs(Source::channel(0))},
        {"program with the smallest value changes nothing", {{"action", "program"}, {"value", smallest}},
         programmeOnFirst, programIs(Source::channel(0))},
        {"preview 2", {{"action", "preview"}, {"value", 2}}, nothing,
         [&] { EXPECT_EQ(compositor().preview, Source::channel(1)); }},
        {"Program is not program", {{"action", "Program"}, {"value", 0}}, programmeOnFirst,
         programIs(Source::channel(0))},
        {"preset 1", {{"action", "preset"}, {"value", 1}}, nothing, sentToStage("#R01")},
        {"preset 18", {{"action", "preset"}, {"value", 18}}, nothing, sentToStage("#R18")},
        {"preset 0", {{"action", "preset"}, {"value", 0}}, nothing, noCameraCommand},
        {"preset 19", {{"action", "preset"}, {"value", 19}}, nothing, noCameraCommand},
        {"preset without a value", {{"action", "preset"}}, nothing, noCameraCommand},
        {"camera 2", {{"action", "camera"}, {"value", 2}}, nothing, selectedIs(pulpit)},
        {"camera 1", {{"action", "camera"}, {"value", 1}}, nothing, selectedIs(stage)},
        {"camera 0", {{"action", "camera"}, {"value", 0}}, nothing, selectedIs(stage)},
        {"camera 3", {{"action", "camera"}, {"value", 3}}, nothing, selectedIs(stage)},
        {"transition 0", {{"action", "transition"}, {"value", 0}}, nothing, transitionIs(1)},
        {"transition 9", {{"action", "transition"}, {"value", 9}}, nothing, transitionIs(5)},
        {"transition 3", {{"action", "transition"}, {"value", 3}}, nothing, transitionIs(3)},
        {"transition without a value", {{"action", "transition"}}, nothing, transitionIs(3)},
        {"focus with auto focus on", {{"action", "drive"}, {"axis", "focus"}, {"amount", 0.9}}, nothing,
         noCameraCommand},
        {"focus 0.9 with auto focus off", {{"action", "drive"}, {"axis", "focus"}, {"amount", 0.9}},
         [&] {
             // Turning auto focus off is a camera command itself, so the log is taken again once
             // it has gone out. The focus amount of 0.9 is expected at the camera as 0.45, half of
             // what was asked, while the pan of -3 in the next row is limited to -1.
             state().cameraDriving().setAutoFocus(false);
             settle();
             commandsBefore = everyCommand();
         },
         stageAxisIs(PTZAxis::focus, axisCommand('F', 0.45))},
        {"pan -3", {{"action", "drive"}, {"axis", "pan"}, {"amount", -3}}, nothing,
         stageAxisIs(PTZAxis::pan, panCommand(-1))},
        {"axis stop without an amount", {{"action", "drive"}, {"axis", "stop"}}, nothing,
         [&] { EXPECT_NE(stageCamera.lastWord(PTZAxis::pan), "stop"); }},
        {"stop", {{"action", "stop"}}, nothing,
         [&] {
             // The helpers only build a check, so the second pair of brackets is needed to run it.
             stageAxisIs(PTZAxis::pan, "stop")();
             stageAxisIs(PTZAxis::focus, "stop")();
         }},
        {"keyer 2 on a full-screen slot", {{"action", "keyer"}, {"value", 2}}, nothing,
         [&] { EXPECT_TRUE(compositor().overlayLayers().empty()); }},
        {"keyer 3 on an overlay slot", {{"action", "keyer"}, {"value", 3}}, nothing,
         [&] { EXPECT_GT(compositor().overlayLayers().at(3).target, 0); }},
        {"select-channel 2 is channel index 1", {{"action", "select-channel"}, {"value", 2}}, nothing,
         [&] { EXPECT_EQ(selected.get(), (std::set<int> {1})); }},
        {"select-channel 0", {{"action", "select-channel"}, {"value", 0}}, [&] { selected.set({}); }, nothingSelected},
        {"select-channel 3 without a source", {{"action", "select-channel"}, {"value", 3}}, nothing, nothingSelected},
        {"select-channel with the smallest value", {{"action", "select-channel"}, {"value", smallest}}, nothing,
         nothingSelected},
        {"record-channel 3 without a source", {{"action", "record-channel"}, {"value", 3}}, nothing,
         [&] { EXPECT_FALSE(state().isoRecording().isRecording()); }},
        {"record-channel with the smallest value", {{"action", "record-channel"}, {"value", smallest}}, nothing,
         [&] { EXPECT_FALSE(state().isoRecording().isRecording()); }},
        {"ftb", {{"action", "ftb"}}, nothing, [&] { EXPECT_TRUE(compositor().ftbActive); }},
        {"auto-iris", {{"action", "auto-iris"}}, nothing, [&] { EXPECT_FALSE(cameras.autoIris.get()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Lets late commands of the previous row arrive before the log is copied; otherwise they
        // would count against this row.
        settle();
        commandsBefore = everyCommand();
        // Runs after the log was copied, so an arrange step that sends camera commands has to
        // refresh commandsBefore itself.
        row.arrange();
        const json reply = request(*client, row.fields);
        ASSERT_FALSE(reply.is_discarded());
        // Needed before the check as well: a row that expects no command proves something only
        // after a wrong one has had time to arrive.
        settle();
        row.verify();
        const auto snapshot = glue().streamDeckSnapshot();
        EXPECT_EQ(reply.value("program", -1), snapshot.program);
        EXPECT_EQ(reply.value("preview", -1), snapshot.preview);
        EXPECT_EQ(reply.value("transitionSeconds", -1.0), snapshot.transitionSeconds);
        // The default is the opposite of the expected value, so a reply without the field fails.
        // The -1 defaults above serve the same end.
        EXPECT_EQ(reply.value("fadeToBlack", !snapshot.fadeToBlack), snapshot.fadeToBlack);
        EXPECT_EQ(reply.value("autoIris", !snapshot.autoIris), snapshot.autoIris);
    }
}

TEST_F(StreamDeckShowTest, ARequestQueuedWhenTheLinkIsSwitchedOffChangesNothingButIsAnswered)
{
    switchLink(true);
    auto client = pairedClient();
    // Sent without waiting for the answer, and the sleep that follows runs no events, so the
    // request cannot be carried out on the main thread before the setting changes.
    client->send(commandLine({{"action", "transition"}, {"value", 4}}));
    // The request reaches the main thread's queue while the switch goes off.
    std::this_thread::sleep_for(200ms);
    // Only the setting is switched here, without applyStreamDeckSettings, and the client must
    // still get its answer. The transition of 4 is not applied, so reply and compositor both show
    // the 1.0 from before.
    glue().setStreamDeckEnabled(false);
    const json reply = awaitLine(*client, "accepted");
    ASSERT_FALSE(reply.is_discarded());
    EXPECT_EQ(reply.value("transitionSeconds", 0.0), 1.0);
    EXPECT_EQ(compositor().transitionSeconds, 1.0);
}

TEST_F(StreamDeckShowTest, APairedClientLeavingWhileAPanIsHeldStopsEveryCamera)
{
    switchLink(true);
    auto client = pairedClient();
    // The pulpit camera has been driven before, the stage camera's pan is held.
    request(*client, {{"action", "camera"}, {"value", 2}});
    request(*client, {{"action", "drive"}, {"axis", "pan"}, {"amount", -0.5}});
    // Waits until the pulpit camera has really moved before the selection goes elsewhere;
    // otherwise it might never count as driven.
    ASSERT_TRUE(test::runEventsUntil([&] { return pulpitCamera.moved(PTZAxis::pan); }));
    request(*client, {{"action", "camera"}, {"value", 1}});
    request(*client, {{"action", "drive"}, {"axis", "pan"}, {"amount", 0.5}});
    ASSERT_TRUE(test::runEventsUntil([&] { return stageCamera.lastWord(PTZAxis::pan) == panCommand(0.5); }));
    // Counts stops and does not just look at the last word, as the pulpit camera may already have
    // been stopped when the other one was selected.
    const auto stops = [](const FakeAWCamera& camera) {
        const auto words = camera.axisWords();
        return std::count_if(words.begin(), words.end(),
                             [](const auto& word) { return word.axis == PTZAxis::pan && word.word == "stop"; });
    };
    // Taken before the client leaves, so only stops caused by the leaving can raise the counts.
    const auto stageStops = stops(stageCamera);
    const auto pulpitStops = stops(pulpitCamera);
    client->close();
    // Both counts must grow: the camera whose pan is held, and the one that is no longer selected.
    EXPECT_TRUE(test::runEventsUntil([&] { return stops(stageCamera) > stageStops && stops(pulpitCamera) > pulpitStops; }));
    EXPECT_EQ(stageCamera.lastWord(PTZAxis::pan), "stop");
}

TEST_F(StreamDeckShowTest, AThumbnailIsTheStoredFileOfTheSelectedCamerasPreset)
{
    switchLink(true);
    auto client = pairedClient();
    const auto thumbnail = [&](std::int64_t preset) {
        client->send(commandLine({{"action", "preset-thumbnail"}, {"value", preset}}));
        return awaitLine(*client, "thumbnail");
    };
    // Compared only as bytes, so it need not be a picture that can be shown. The space after the
    // fourth byte also ends its hex escape, which would otherwise take in any hex digits that
    // follow.
    const std::string jpeg = "\xFF\xD8\xFF\xE0 stored picture \xFF\xD9";
    std::filesystem::create_directories(PresetThumbnails::directory());
    // The key joins the camera's id with the preset, so the file belongs to preset 3 of the stage
    // camera, which the fixture selected.
    ASSERT_TRUE(FileUtil::atomicWrite(PresetThumbnails::directory() / PresetThumbnails::presetKey(stage.id, 3), jpeg));

    EXPECT_FALSE(thumbnail(4).value("ok", true)) << "never stored";
    const json stored = thumbnail(3);
    EXPECT_TRUE(stored.value("ok", false));
    EXPECT_EQ(stored.value("thumbnailBase64", ""), Base64::encode(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end())));

    // The file for preset 3 is still on disk, so this refusal can only come from having no camera
    // selected.
    state().cameraDriving().select(std::nullopt);
    EXPECT_FALSE(thumbnail(3).value("ok", true)) << "no camera selected";
}

TEST_F(StreamDeckShowTest, TheSnapshotCountsTheSourceButtons)
{
    // A position is the channel's place among the offered ones, counted from 1, so the first
    // channel gives 1. Black, a slot and a channel that is not offered all give 0, which means a
    // client cannot tell them apart by this number.
    struct Row {
        const char* name;
        Source source;
        std::int64_t position;
    };
    const Row rows[] = {
        {"first channel", Source::channel(0), 1},
        {"second channel", Source::channel(1), 2},
        {"black", Source::black(), 0},
        {"a slot", Source::slot(1), 0},
        {"a channel not offered", Source::channel(5), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        compositor().program = row.source;
        compositor().preview = row.source;
        const auto snapshot = glue().streamDeckSnapshot();
        EXPECT_EQ(snapshot.program, row.position);
        EXPECT_EQ(snapshot.preview, row.position);
    }
}

TEST_F(StreamDeckShowTest, TheStreamActionGoesLiveAndStopsThroughTheStopRoutine)
{
    using Kind = StreamEngine::State::Kind;
    test::addDestination(state(), "Main", "rtmp://127.0.0.1/live", "live_4f9a");
    // Prepares one refused connection. The first stream request therefore ends in failed, and the
    // second, with nothing more prepared, goes live.
    environment.liveKit().expect({.connectError = "refused"});
    switchLink(true);
    auto client = pairedClient();
    const auto streamState = [&] { return state().streamEngine().state().kind; };

    // Idle, then failed: both go live.
    request(*client, {{"action", "stream"}});
    // The failure has to be reached before the next request, since the same action means start or
    // stop depending on the state it finds.
    ASSERT_TRUE(test::runEventsUntil([&] { return streamState() == Kind::failed; }));
    EXPECT_FALSE(glue().streamDeckSnapshot().streaming);
    request(*client, {{"action", "stream"}});
    ASSERT_TRUE(test::runEventsUntil([&] { return streamState() == Kind::live; }));
    EXPECT_TRUE(glue().streamDeckSnapshot().streaming);
    EXPECT_TRUE(awaitStreamingStatus(*client));

    // The same command as before, but the engine is live now, so it ends the stream.
    request(*client, {{"action", "stream"}});
    ASSERT_TRUE(test::runEventsUntil([&] { return streamState() == Kind::idle; }));
    EXPECT_FALSE(glue().streamDeckSnapshot().streaming);
}

TEST_F(StreamDeckVirtualTimeTest, EachRequestAndEachTickWhileOnSendTheStateToEveryPairedClient)
{
    switchLink(true);
    auto asking = pairedClient();
    auto watching = pairedClient();

    EXPECT_EQ(request(*asking, {{"action", "transition"}, {"value", 4}}).value("transitionSeconds", 0.0), 4.0);
    // This client asked for nothing and still gets the new value. Time stands still, so no tick
    // can have put an older status ahead of this one.
    EXPECT_EQ(awaitLine(*watching, "status").value("transitionSeconds", 0.0), 4.0);

    advance(IsoRecordingControl::kStatusInterval);
    // One interval gives exactly one line; a second would mean that a tick or request sends the
    // state twice.
    EXPECT_EQ(countLines(*watching, "status", kQuietSpell), 1);

    // The test changes only the setting and leaves both clients open, so the count of 0 below
    // shows that the tick itself keeps quiet while the link is off.
    glue().setStreamDeckEnabled(false);
    advance(IsoRecordingControl::kStatusInterval);
    EXPECT_EQ(countLines(*watching, "status", kQuietSpell), 0);
}

} // namespace
} // namespace palomir
