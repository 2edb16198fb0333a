// The camera-control panels on a real application state: the listeners as built, started and
// stopped by the panel settings; panels played over HTTP (AW), UDP (VISCA) and TCP and UDP
// (Pelco); loopback AW and VISCA cameras that log what arrives; a loopback HTTP server as the
// followed AW panel; loopback servers on addresses of an injected interface for the free-address scan.
#include "Camera/CameraControlCentre.h"
#include "Camera/UDPSocket.h"
#include "Camera/ViscaIPTransport.h"
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/ControllerActions.h"
#include "Core/PanelListenersGlue.h"
#include "Net/HTTPClient.h"
#include "Scheduling/BackgroundWork.h"
#include "Panels/Network/IPCardDiscoveryResponder.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/FakeViscaCamera.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <numeric>
#include <thread>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::FakeAWCamera;
using test::FakeViscaCamera;
using test::hexWire;
using test::LoopbackUDPSocket;

// Real time, for checks that something does not happen: the loop is pumped this long and the
// outcome must still be unchanged.
constexpr auto kPanelQuietSpell = 300ms;

// A Pelco D frame: sync, address, two command bytes, two data bytes, checksum.
std::string pelcoD(int address, int command1, int command2, int data1, int data2)
{
    std::string frame {char(0xFF), char(address), char(command1), char(command2), char(data1), char(data2)};
    // The sum leaves out the sync byte and keeps the low eight bits: address 1 with command bytes
    // 0 and 0x20 and no data gives 0x21, so the frame is FF 01 00 20 00 00 21.
    frame += char((address + command1 + command2 + data1 + data2) & 0xFF);
    return frame;
}

// Runs the application state on a virtual clock while sockets and worker threads run in real time.
// advance() therefore fires timers, and pumpUntil() lets posted results reach the main thread; a
// test often needs both. The state is built on first use, so ports, stored settings and the panel
// network have to be set before the first call to state(), glue() or surfaces().
class PanelListenersGlueTest : public ::testing::Test {
protected:
    PanelListenersGlueTest() { environment.environment().ports.announcementPort = announcements.port(); }

    AppState& state() { return environment.state(); }
    PanelListenersGlue& glue() { return state().panelListeners(); }
    SurfacesFacet& surfaces() { return state().surfaces(); }
    const PortPlan& ports() { return environment.environment().ports; }
    void advance(std::chrono::nanoseconds span) { environment.manualScheduler().advance(span); }

    // The panels switched on or off, and every settings job done.
    void switchPanels(bool on)
    {
        // A port still at 8080 is replaced by a free one, so the test does not compete for it with
        // another program; a port chosen by the test is kept.
        if (surfaces().panelPort.get() == 8080)
            surfaces().panelPort.set(LoopbackUDPSocket::freePort());
        surfaces().panelEnabled.set(on);
        glue().applyPanelSettings();
        // Pelco starts last and stops third; the responder stops last.
        ASSERT_TRUE(test::pumpUntil([&] { return surfaces().viscaPanelStatus.get().listening == on &&
                                                 surfaces().panelStatus.get().listening == on &&
                                                 surfaces().pelcoPanelStatus.get().listening == on &&
                                                 surfaces().ipCardStatus.get().listening == on; }));
    }
    void settle()
    {
        // The queue goes first: work it finishes may post to the main thread, and the pumping
        // after it delivers that.
        state().cameraDriving().driveQueue().drain();
        test::pumpUntil([] { return false; }, kPanelQuietSpell);
    }
    std::optional<UUID> selected() { return state().cameras().selectedCameraID.get(); }
    std::map<PTZAxis, double> meters() { return state().panelActivity().axisActivity(); }

    // Declared before the environment, so it is already bound when the constructor takes its port
    // and outlives the state that sends to it.
    LoopbackUDPSocket announcements;
    test::TestAppEnvironment environment;
};

std::string enquiry()
{
    const auto& bytes = IPCardDiscoveryResponder::expectedEnquiry();
    return std::string(bytes.begin(), bytes.end());
}

// An injected interface that carries the address, with the given netmask and gateway.
PanelNetwork networkWith(std::optional<std::string> netmask, std::optional<std::string> gateway)
{
    PanelNetwork network = PanelNetwork::none();
    network.localIPv4Address = [] { return std::optional<std::string>("192.0.2.10"); };
    // Repeats whatever address it is asked about and captures the netmask by value, as it is
    // called after this function has returned.
    network.interfaceCarrying = [netmask](const std::string& address) {
        return std::optional(PalomirNetworkInterface {"eth9", address, netmask, "02-00-5E-10-00-01"});
    };
    network.defaultGateway = [gateway] { return gateway; };
    return network;
}

TEST_F(PanelListenersGlueTest, SwitchingOnStartsEveryServiceAndTheResponderAnswersWithTheInjectedInterface)
{
    struct Case {
        std::optional<std::string> netmask, gateway;
        std::string expectedMask, expectedGateway;
    };
    const Case cases[] = {
        {"255.255.0.0", "192.0.2.1", "255.255.0.0", "192.0.2.1"},
        {std::nullopt, std::nullopt, "255.255.255.0", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        environment.environment().panelNetwork = networkWith(c.netmask, c.gateway);
        surfaces().panelPort.set(LoopbackUDPSocket::freePort());
        switchPanels(true);
        EXPECT_EQ(surfaces().viscaPanelStatus.get().port, ports().viscaPanelPort);
        EXPECT_EQ(surfaces().pelcoPanelStatus.get().port, ports().pelcoPanelPort);
        EXPECT_EQ(surfaces().panelStatus.get().port, surfaces().panelPort.get());
        auto announcement = announcements.receive(3s);
        ASSERT_TRUE(announcement) << "the AW panel announcement";
        EXPECT_NE(announcement->bytes.find("02-00-5E-10-00-01"), std::string::npos) << announcement->bytes;

        LoopbackUDPSocket enquirer;
        enquirer.sendTo(ports().ipCardPort, enquiry());
        auto reply = enquirer.receive(3s);
        ASSERT_TRUE(reply);
        // Built with the responder's own packet function, so this checks the values put into the
        // reply, not the layout of the packet.
        const auto expected = IPCardDiscoveryResponder::replyPacket(
            {"02-00-5E-10-00-01", "192.0.2.10", c.expectedMask, c.expectedGateway, "Palomir"});
        EXPECT_EQ(reply->bytes, std::string(expected.begin(), expected.end()));
        EXPECT_EQ(environment.settings().boolValue(PanelListenersGlue::kEnabledKey), true);
        EXPECT_EQ(environment.settings().integer(PanelListenersGlue::kPortKey), surfaces().panelPort.get());
        // Ends this state so that the next pass builds one with its own network, then empties the
        // socket: an announcement left over would satisfy the next pass's check.
        environment.releaseState();
        while (announcements.receive(0ms)) {
        }
    }
}

TEST_F(PanelListenersGlueTest, PanelsStoredAsOnStartShortlyAfterStartUp)
{
    environment.settings().setBool(PanelListenersGlue::kEnabledKey, true);
    environment.settings().setInteger(PanelListenersGlue::kPortKey, LoopbackUDPSocket::freePort());
    state();
    // One millisecond short of the start at 800 ms. The pumping that follows gives a listener
    // started too early the real time to show itself.
    advance(799ms);
    test::pumpUntil([] { return false; }, kPanelQuietSpell);
    EXPECT_FALSE(state().viscaPanel().currentStatus().listening);
    advance(1ms);
    EXPECT_TRUE(test::pumpUntil([&] { return surfaces().viscaPanelStatus.get().listening &&
                                             surfaces().panelStatus.get().port == surfaces().panelPort.get(); }));
}

TEST_F(PanelListenersGlueTest, WithoutAnInterfaceTheListenersRunButNothingIsAnnouncedOrAnswered)
{
    surfaces().panelPort.set(LoopbackUDPSocket::freePort());
    switchPanels(true);
    LoopbackUDPSocket enquirer;
    enquirer.sendTo(ports().ipCardPort, enquiry());
    // This wait also covers the announcement, which is why the next check can use a time of zero.
    EXPECT_FALSE(enquirer.receive(kPanelQuietSpell));
    EXPECT_FALSE(announcements.receive(0ms));
}

TEST_F(PanelListenersGlueTest, SwitchingOffStopsEveryServiceAndEmptiesTheirStatusesButPelcos)
{
    surfaces().panelPort.set(LoopbackUDPSocket::freePort());
    switchPanels(true);
    LoopbackUDPSocket pelcoPanel;
    // A zoom frame, so that Pelco has a count and a last command to keep; a status left at its
    // defaults would look the same kept or emptied.
    pelcoPanel.sendTo(ports().pelcoPanelPort, pelcoD(1, 0, 0x20, 0, 0));
    ASSERT_TRUE(test::pumpUntil([&] { return surfaces().pelcoPanelStatus.get().commandsReceived > 0; }));
    const auto pelcoBefore = surfaces().pelcoPanelStatus.get();

    surfaces().panelEnabled.set(false);
    glue().applyPanelSettings();
    ASSERT_TRUE(test::pumpUntil([&] { return !surfaces().pelcoPanelStatus.get().listening; }));
    // Pelco is not the last to stop, so its status alone does not show that the responder's has
    // been emptied.
    settle();
    EXPECT_EQ(surfaces().panelStatus.get(), PanelListener::Status {});
    EXPECT_EQ(surfaces().viscaPanelStatus.get(), ViscaPanelListener::Status {});
    EXPECT_EQ(surfaces().ipCardStatus.get(), IPCardDiscoveryResponder::Status {});
    auto pelco = surfaces().pelcoPanelStatus.get();
    EXPECT_EQ(pelco.port, 0);
    EXPECT_EQ(pelco.commandsReceived, pelcoBefore.commandsReceived);
    EXPECT_EQ(pelco.lastCommand, pelcoBefore.lastCommand);
    EXPECT_FALSE(state().viscaPanel().currentStatus().listening);
    EXPECT_FALSE(state().ipCardResponder().currentStatus().listening);
    EXPECT_EQ(environment.settings().boolValue(PanelListenersGlue::kEnabledKey), false);
}

TEST_F(PanelListenersGlueTest, ASecondApplyWaitsForTheFirstAndReadsTheSwitchWhenItRuns)
{
    // The first job is held on its worker while it looks up the interface.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> lookingUp = false;
    PanelNetwork network = networkWith(std::nullopt, std::nullopt);
    network.localIPv4Address = [&, released] {
        // Tells the test that the worker is held here; without it the switch could be turned off
        // before the first job had read it.
        lookingUp = true;
        released.wait();
        return std::optional<std::string>("192.0.2.10");
    };
    environment.environment().panelNetwork = network;
    surfaces().panelPort.set(LoopbackUDPSocket::freePort());
    surfaces().panelEnabled.set(true);
    glue().applyPanelSettings();
    ASSERT_TRUE(test::pumpUntil([&] { return lookingUp.load(); }));
    surfaces().panelEnabled.set(false);
    glue().applyPanelSettings();
    // Gives a second job that did not wait the time to stop the listener, which the next check
    // would notice.
    test::pumpUntil([] { return false; }, kPanelQuietSpell);
    EXPECT_TRUE(surfaces().panelStatus.get().listening) << "the first job's start is not undone while it runs";
    release.set_value();

    EXPECT_TRUE(announcements.receive(3s)) << "the first job went on with the switch it read";
    // After the release the second job reads the switch as off and stops what the first one
    // started. Pelco also reads as not listening before the first job starts it, so the AW status,
    // which was listening, is what shows that the second job has run.
    ASSERT_TRUE(test::pumpUntil([&] { return !surfaces().pelcoPanelStatus.get().listening &&
                                             surfaces().pelcoPanelStatus.get().port == 0 &&
                                             !surfaces().panelStatus.get().listening; }));
    settle();
    EXPECT_EQ(surfaces().viscaPanelStatus.get(), ViscaPanelListener::Status {});
    EXPECT_FALSE(state().viscaPanel().currentStatus().listening);
}

// Cameras on the state, first selected, each with its session made so a stop of everything
// reaches all.
class PanelCommandsTest : public PanelListenersGlueTest {
protected:
    // A template, as the AW and VISCA fakes are separate types that share record(). The cameras
    // are set before one is selected, since select() takes the identifier of one of them, and the
    // copies in cameras keep those identifiers for id().
    template <class Fake>
    void useCameras(std::vector<Fake*> fakes)
    {
        std::vector<Camera> records;
        for (std::size_t i = 0; i < fakes.size(); ++i)
            records.push_back(fakes[i]->record("Camera " + std::to_string(i + 1)));
        cameras = records;
        state().setCameras(records);
        state().cameraDriving().select(records.front().id);
        for (const auto& camera : records)
            state().control().session(camera);
        settle();
    }
    UUID id(int number) { return cameras[std::size_t(number - 1)].id; }

    std::vector<Camera> cameras;
};

std::string awRequest(std::uint16_t port, const std::string& target)
{
    // Blocks the calling thread until the reply is in. The tests call it from the main thread, so
    // the listener has to answer without that thread's help.
    auto response = HTTPClient::palomirControl().perform({"http://127.0.0.1:" + std::to_string(port) + target});
    return response.body;
}

TEST_F(PanelCommandsTest, AWCommandsDriveTheSelectedCameraShowOnTheMetersAndCountAsPanelCommands)
{
    FakeAWCamera camera;
    useCameras<FakeAWCamera>({&camera});
    surfaces().panelPort.set(LoopbackUDPSocket::freePort());
    switchPanels(true);
    const auto port = surfaces().panelPort.get();

    EXPECT_EQ(glue().lastPanelCommandAt(), std::nullopt);
    awRequest(port, "/cgi-bin/aw_cam?cmd=XSF:1&res=1");
    ASSERT_TRUE(test::pumpUntil([&] { return glue().lastPanelCommandAt().has_value(); })) << "an unhandled request";

    // Codes 64 and 40: (64 - 50) / 49 and (40 - 50) / 49 on the meters; the camera gets the codes.
    awRequest(port, "/cgi-bin/aw_ptz?cmd=%23PTS6440&res=1");
    ASSERT_TRUE(test::pumpUntil([&] { return meters()[PTZAxis::pan] != 0; }));
    EXPECT_DOUBLE_EQ(meters()[PTZAxis::pan], 14.0 / 49);
    EXPECT_DOUBLE_EQ(meters()[PTZAxis::tilt], -10.0 / 49);
    ASSERT_TRUE(test::waitFor([&] { return camera.moved(PTZAxis::pan) && camera.moved(PTZAxis::tilt); }, 5s));
    settle();
    auto words = camera.axisWords();
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const auto& word) {
        return word.word == "#PTS6440" || word.word == "#P64";
    }));
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const auto& word) {
        return word.word == "#PTS6440" || word.word == "#T40";
    }));

    // The %23 in the request is an encoded #, so the command is #D10; it turns auto focus off both
    // in the state and, as OAF:0, at the camera.
    awRequest(port, "/cgi-bin/aw_ptz?cmd=%23D10&res=1");
    ASSERT_TRUE(test::pumpUntil([&] { return !state().cameras().autoFocus.get(); }));
    EXPECT_TRUE(test::waitFor([&] {
        auto commands = camera.commands();
        return std::find(commands.begin(), commands.end(), "OAF:0") != commands.end();
    }, 5s));
}

// The index in the camera's log after which the test looks.
struct LogMark {
    FakeViscaCamera* camera;
    // Taken from camera, so it must stay below it: members are initialised in order of
    // declaration, and LogMark {&one} fills this in with the log's length at that moment.
    std::size_t from = camera->bodies().size();
    std::vector<std::string> since() const
    {
        auto all = camera->bodies();
        return std::vector<std::string>(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
    }
};

bool isStop(const std::string& body)
{
    // The last two bytes are the pan and tilt directions, and 03 halts an axis. The speeds before
    // them are ignored, so 01 06 01 01 01 03 03 is a stop, while a body ending in 02 03 still
    // pans.
    return body.starts_with("01 06 01 ") && body.ends_with("03 03");
}

// Three VISCA cameras, the panels on, and camera 1 driven from the panel once.
class ViscaPanelTest : public PanelCommandsTest {
protected:
    // Cameras come before the panels, so that the first datagram finds camera 1. That datagram
    // also makes 1 the panel's last number and brings the command count to one; later tests build
    // on both.
    void SetUp() override
    {
        useCameras<FakeViscaCamera>({&one, &two, &three});
        switchPanels(true);
        send("81 01 06 01 0C 0A 02 03 FF");
        ASSERT_TRUE(test::waitFor([&] { return one.moved(PTZAxis::pan); }, 5s));
        settle();
    }
    // Takes the whole datagram in hex, from the address byte (81 for camera 1, 82 for camera 2) to
    // the closing FF. The bodies in the cameras' logs leave out both ends.
    void send(const std::string& hex) { panel.sendTo(ports().viscaPanelPort, hexWire(hex)); }

    FakeViscaCamera one, two, three;
    LoopbackUDPSocket panel;
};

TEST_F(ViscaPanelTest, AVISCAPanelChoosingAnotherCameraMovesTheSelectionWithoutUndoingItsCommand)
{
    // Auto focus off and a held key are what the change of camera has to undo; the checks at the
    // end look for auto focus on and no key held.
    state().cameraDriving().setAutoFocus(false);
    state().controllerActions().setKeyboardDriving(true, ControllerActions::kMainWindowSource);
    ASSERT_TRUE(state().keyboard().handleKey({KeyboardDriver::Key::a, true, false, false}));
    LogMark oneMark {&one}, twoMark {&two};

    // The main thread runs nothing until camera 2 has its zoom.
    send("82 01 04 07 24 FF");
    ASSERT_TRUE(test::waitFor([&] { return two.moved(PTZAxis::zoom); }, 5s));
    auto toTwo = twoMark.since();
    ASSERT_FALSE(toTwo.empty());
    EXPECT_TRUE(std::any_of(toTwo.begin(), toTwo.end(), isStop)) << "camera 2 stops first";
    EXPECT_EQ(toTwo.back(), "01 04 07 24") << "the zoom comes after the stop";
    auto toOne = oneMark.since();
    EXPECT_TRUE(std::any_of(toOne.begin(), toOne.end(), isStop));

    // From here the main thread runs and catches up with the choice; its own handling of a new
    // selection must not send camera 2 another stop.
    ASSERT_TRUE(test::pumpUntil([&] { return selected() == id(2); }));
    settle();
    EXPECT_EQ(two.lastWord(PTZAxis::zoom), "01 04 07 24") << "nothing undid the zoom";
    EXPECT_TRUE(state().keyboard().held().empty());
    EXPECT_TRUE(state().cameras().autoFocus.get());
    EXPECT_TRUE(state().cameras().autoIris.get());
    // The low digit of the zoom byte 24 is the speed, 4 of 7.
    EXPECT_DOUBLE_EQ(meters()[PTZAxis::zoom], 4.0 / 7);
}

TEST_F(ViscaPanelTest, AVISCACameraSelectionStopsThatCameraAndMetersNothing)
{
    // SetUp's pan may have left a value on the meters, so they are compared with that and not with
    // zero.
    const auto metersBefore = meters();
    LogMark threeMark {&three};
    glue().carryOutViscaCommand(PanelCameraCommand::SelectCamera {3});
    ASSERT_TRUE(test::pumpUntil([&] { return selected() == id(3); }));
    ASSERT_TRUE(test::waitFor([&] {
        auto bodies = threeMark.since();
        return std::any_of(bodies.begin(), bodies.end(), isStop);
    }, 5s));
    settle();
    EXPECT_EQ(meters(), metersBefore);
    EXPECT_FALSE(three.moved(PTZAxis::pan));
}

TEST_F(ViscaPanelTest, AfterTheOperatorChoosesACameraThePanelsOldNumberDrivesIt)
{
    // SetUp used number 1, so 1 is a repeated number below and follows the operator's choice of
    // camera 3.
    state().cameraDriving().select(id(3));
    settle();
    LogMark oneMark {&one};
    send("81 01 04 07 23 FF");
    ASSERT_TRUE(test::waitFor([&] { return three.moved(PTZAxis::zoom); }, 5s));
    settle();
    EXPECT_EQ(selected(), id(3));
    auto toOne = oneMark.since();
    EXPECT_TRUE(std::none_of(toOne.begin(), toOne.end(), [](const auto& body) { return body.starts_with("01 04 07 2"); }));
}

TEST_F(ViscaPanelTest, VISCASpeedsReachTheCameraOnItsOwnScale)
{
    struct Case {
        const char* datagram;
        std::size_t byte; // 0 pan speed, 1 tilt speed
        const char* expected;
    };
    const Case cases[] = {
        {"81 01 06 01 18 01 02 03 FF", 0, "32"}, // full pan, 24 of 24: 50
        {"81 01 06 01 0C 01 02 03 FF", 0, "1A"}, // half pan, 12 of 24: 26
        {"81 01 06 01 01 0A 03 01 FF", 1, "1A"}, // half tilt, 10 of 20: 26
        {"81 01 06 01 01 01 01 03 FF", 0, "03"}, // 1 of 24: 3
    };
    for (const auto& c : cases) {
        // Each case starts from a stopped camera, and the mark is set after settling, so that
        // neither this stop nor an earlier move is mistaken for the one under test.
        send("81 01 06 01 01 01 03 03 FF");
        ASSERT_TRUE(test::waitFor([&] { return one.lastWord(PTZAxis::pan) == "stop"; }, 5s));
        settle();
        LogMark mark {&one};
        send(c.datagram);
        std::string move;
        ASSERT_TRUE(test::waitFor([&] {
            for (const auto& body : mark.since())
                if (body.starts_with("01 06 01 ") && !isStop(body))
                    move = body;
            return !move.empty();
        }, 5s)) << c.datagram;
        // Skips the nine characters of "01 06 01 "; a byte takes three with its space, so the pan
        // speed is at 9 and the tilt speed at 12.
        EXPECT_EQ(move.substr(9 + 3 * c.byte, 2), c.expected) << c.datagram << ": " << move;
    }
}

TEST_F(ViscaPanelTest, ABurstOfVISCASpeedsEndingInAStopLeavesTheCameraStopped)
{
    for (int round = 0; round < 5; ++round) {
        for (int speed = 1; speed <= 24; ++speed) {
            char datagram[64];
            std::snprintf(datagram, sizeof datagram, "81 01 06 01 %02X %02X 02 01 FF", speed, std::min(speed, 20));
            send(datagram);
        }
        send("81 01 06 01 01 01 03 03 FF");
        // One command from SetUp plus 25 a round, 24 speeds and a stop: 26 after the first round,
        // 126 after the fifth. Waiting for the exact count makes sure the stop has been received
        // before the queue is drained.
        const std::uint64_t sent = 1 + 25 * std::uint64_t(round + 1);
        ASSERT_TRUE(test::waitFor([&] { return state().viscaPanel().currentStatus().commandsReceived == sent; }, 5s));
        settle();
        EXPECT_EQ(one.lastWord(PTZAxis::pan), "stop") << "round " << round;
        EXPECT_EQ(one.lastWord(PTZAxis::tilt), "stop") << "round " << round;
    }
}

// Datagram-to-camera latency, in microseconds, sorted.
using Latencies = std::vector<double>;

double percentile(const Latencies& sorted, double fraction)
{
    // The index is the fraction of the size, cut down and held to the last element: of 60 samples,
    // 0.5 gives index 30 and 0.99 gives 59, the slowest. The list must be sorted and not empty, as
    // size() - 1 would wrap round at zero.
    return sorted[std::min(sorted.size() - 1, std::size_t(fraction * double(sorted.size())))];
}

// The VISCA path from the panel's datagram to the camera's receipt: with the main thread blocked
// 500 ms at a time by a test job it must match an idle main thread, as the path never waits for
// it; the transport sending the same command from a thread of its own is the floor. Figures go
// to the test's record.
TEST_F(ViscaPanelTest, TheVISCAPathDoesNotWaitForTheMainThread)
{
    constexpr int kSamples = 60;
    // Beyond the protocol's command interval, so the session's pacing never holds a sample.
    constexpr auto kSpacing = 80ms;
    const Camera camera = cameras.front();
    ViscaIPTransport transport(std::make_shared<UDPSocket>());
    // Runs `send(sample)` kSamples times on a thread of its own while the main thread does `meanwhile`.
    auto measure = [&](const std::function<void(int)>& send, const std::function<void()>& meanwhile) {
        Latencies latencies;
        std::atomic<bool> done = false;
        // Sending and timing happen on this thread, so that a blocked main thread cannot distort
        // the figures; the main thread stays in meanwhile() until the samples are done.
        std::thread sender([&] {
            for (int sample = 0; sample < kSamples; ++sample) {
                std::this_thread::sleep_for(kSpacing);
                // The log's length before sending is the index of the entry this sample will
                // produce, which holds because the next sample waits for this one's arrival.
                const auto before = one.received().size();
                const auto sentAt = std::chrono::steady_clock::now();
                send(sample);
                // A lost sample ends the run early; the list then falls short of kSamples and the
                // size checks fail.
                if (!test::waitFor([&] { return one.received().size() > before; }, 2s))
                    break;
                // Uses the camera's own time of receipt, so the polling step of waitFor is not
                // counted in the latency.
                const auto at = one.received()[before].at;
                latencies.push_back(std::chrono::duration<double, std::micro>(at - sentAt).count());
            }
            done = true;
        });
        while (!done)
            meanwhile();
        sender.join();
        std::sort(latencies.begin(), latencies.end());
        return latencies;
    };
    // Two speeds a step apart, so no sample repeats the one before.
    auto panelSample = [&](int sample) { send(sample % 2 ? "81 01 06 01 0C 0A 02 01 FF" : "81 01 06 01 0D 0B 02 01 FF"); };
    auto blockMainThread = [] {
        BackgroundWork::postToMainThread([] { std::this_thread::sleep_for(500ms); });
        test::pumpUntil([] { return true; });
    };
    auto idleMainThread = [] { test::pumpUntil([] { return false; }, 5ms); };

    const auto blocked = measure(panelSample, blockMainThread);
    const auto idle = measure(panelSample, idleMainThread);
    const auto direct = measure([&](int sample) { transport.drivePanTilt(sample % 2 ? 0.5 : 0.54, 0.5, camera); },
                                idleMainThread);
    // Fatal, as percentile() must not be given an empty list.
    ASSERT_EQ(blocked.size(), std::size_t(kSamples));
    ASSERT_EQ(idle.size(), std::size_t(kSamples));
    ASSERT_EQ(direct.size(), std::size_t(kSamples));
    for (const auto& [name, latencies] : {std::pair {"blocked", blocked}, {"idle", idle}, {"direct", direct}}) {
        RecordProperty(std::string(name) + "_p50_us", std::to_string(percentile(latencies, 0.5)));
        RecordProperty(std::string(name) + "_p99_us", std::to_string(percentile(latencies, 0.99)));
    }
    // A path that waited for the main thread would show the 500 ms block in half its samples.
    EXPECT_LT(percentile(blocked, 0.5), 50'000);
    // With 60 samples this is the slowest one, so not a single sample may take a quarter of a
    // second, half the length of a block.
    EXPECT_LT(percentile(blocked, 0.99), 250'000);
}

TEST_F(PanelCommandsTest, PelcoSelectionsActOnceAndAStopLeavesTheZoomAlone)
{
    FakeAWCamera one, two, three, four;
    useCameras<FakeAWCamera>({&one, &two, &three, &four});

    glue().applyPelcoCommand(PanelCameraCommand::SelectCamera {2});
    EXPECT_EQ(selected(), id(2));
    state().cameraDriving().select(id(3));
    glue().applyPelcoCommand(PanelCameraCommand::SelectCamera {2});
    EXPECT_EQ(selected(), id(3)) << "a repeated number is not carried out again";
    // There is no ninth camera among the four, so the selection stays.
    glue().applyPelcoCommand(PanelCameraCommand::SelectCamera {9});
    EXPECT_EQ(selected(), id(3));
    state().cameraDriving().select(id(1));
    settle();

    // Over TCP and UDP: pan right, zoom tele, then a stop.
    switchPanels(true);
    auto tcp = test::connectTCP(ports().pelcoPanelPort);
    ASSERT_TRUE(test::sendAll(tcp.get(), pelcoD(1, 0, 0x02, 0x20, 0) + pelcoD(1, 0, 0x20, 0, 0)));
    ASSERT_TRUE(test::pumpUntil([&] { return one.moved(PTZAxis::pan) && one.moved(PTZAxis::zoom); }));
    LoopbackUDPSocket udp;
    // A frame with all command bits clear is the Pelco stop. It ends pan and tilt, while the zoom
    // begun before goes on.
    udp.sendTo(ports().pelcoPanelPort, pelcoD(1, 0, 0, 0, 0));
    ASSERT_TRUE(test::pumpUntil([&] { return one.lastWord(PTZAxis::pan) == "stop"; }));
    settle();
    EXPECT_EQ(one.lastWord(PTZAxis::tilt), "stop");
    EXPECT_NE(one.lastWord(PTZAxis::zoom), "stop");
    EXPECT_EQ(meters()[PTZAxis::pan], 0);
    EXPECT_EQ(selected(), id(1)) << "the panel's camera 1 was already selected";
}

// The followed AW panel: answers the selected-camera question with the camera the test gives it,
// each answer after the delay the test gives it.
class FollowedPanel {
public:
    struct Answer {
        int camera;
        std::chrono::milliseconds delay {0};
    };

    void answer(std::vector<Answer> answers)
    {
        std::lock_guard guard(mutex_);
        answers_ = std::move(answers);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    // Counts a request once its delay is over, started() as soon as it arrives; a request held in
    // its delay shows as the difference.
    std::size_t asked() const { return asked_; }
    std::size_t started() const { return started_; }

private:
    std::string reply(const test::LoopbackHTTPServer::Request&)
    {
        ++started_;
        Answer answer {1};
        {
            // The lock ends before the sleep, so a delayed answer holds up neither the next
            // request nor answer().
            std::lock_guard guard(mutex_);
            if (!answers_.empty()) {
                answer = answers_.front();
                // The last answer is kept for further requests: with {1, 800ms} and {2}, the first
                // request gets 1 and all later ones get 2.
                if (answers_.size() > 1)
                    answers_.erase(answers_.begin());
            }
        }
        std::this_thread::sleep_for(answer.delay);
        ++asked_;
        return test::LoopbackHTTPServer::reply("200 OK", "XQC:0" + std::to_string(answer.camera));
    }

    std::mutex mutex_;
    std::vector<Answer> answers_;
    std::atomic<std::size_t> started_ {0};
    std::atomic<std::size_t> asked_ {0};
    // Declared last, so the members reply() uses exist before the server starts and are still
    // there when it stops.
    test::LoopbackHTTPServer server_ {[this](const auto& request) { return reply(request); }};
};

TEST_F(PanelCommandsTest, TheSelectionFollowsThePanelOnlySoonAfterItsLastCommand)
{
    FakeAWCamera one, two, three;
    useCameras<FakeAWCamera>({&one, &two, &three});
    FollowedPanel followed;
    glue().setPanelFollowAddress(followed.host());
    struct Case {
        std::chrono::seconds sinceCommand;
        int camera;
        bool selects;
    };
    const Case cases[] = {{5s, 2, true}, {15s, 3, false}};
    for (const auto& c : cases) {
        // Panels are off while the time passes, so that no poll runs before the answer for this
        // case is set and the clock stands where the case wants it.
        surfaces().panelEnabled.set(false);
        glue().applyPanelSettings();
        // Stamps the time of the last panel command without moving a camera.
        glue().applyPanelCommand(AWPanelCommand::Unhandled {"XSF:1"});
        advance(c.sinceCommand);
        followed.answer({{c.camera}});
        surfaces().panelPort.set(LoopbackUDPSocket::freePort());
        switchPanels(true);
        const auto before = selected();
        advance(PanelListenersGlue::kFollowInterval);
        // The slot shows the panel's answer in both cases; whether the selection follows depends
        // on the age of the command.
        ASSERT_TRUE(test::pumpUntil([&] { return surfaces().panelSelectedSlot.get() == c.camera; }));
        EXPECT_EQ(selected(), c.selects ? id(c.camera) : before) << c.camera;
    }
}

TEST_F(PanelCommandsTest, NoFollowPollRunsWithoutAnAddressOrWithThePanelsOff)
{
    FollowedPanel followed;
    struct Case {
        bool enabled;
        std::string address;
    };
    const Case cases[] = {{true, ""}, {false, followed.host()}};
    for (const auto& c : cases) {
        glue().setPanelFollowAddress(c.address);
        surfaces().panelEnabled.set(c.enabled);
        glue().applyPanelSettings();
        // Virtual time makes a poll fall due if one was scheduled; the pumping after it gives its
        // request real time to reach the panel.
        advance(2s);
        test::pumpUntil([] { return false; }, kPanelQuietSpell);
        EXPECT_EQ(followed.asked(), 0u);
        EXPECT_EQ(surfaces().panelSelectedSlot.get(), std::nullopt);
    }
}

TEST_F(PanelCommandsTest, ALateAnswerOfAnEarlierFollowProbeIsNotApplied)
{
    FakeAWCamera one, two;
    useCameras<FakeAWCamera>({&one, &two});
    FollowedPanel followed;
    glue().setPanelFollowAddress(followed.host());
    // The first probe's answer, 1, is held for 800 ms while the second probe gets 2 at once, so
    // the older answer comes back last.
    followed.answer({{1, 800ms}, {2}});
    // A fresh command lets an answer move the selection; without it a late 1 would leave the
    // selection alone and the last check would prove nothing.
    glue().applyPanelCommand(AWPanelCommand::Unhandled {"XSF:1"});
    state().cameraDriving().select(id(2));
    surfaces().panelEnabled.set(true);
    glue().applyPanelSettings();
    advance(PanelListenersGlue::kFollowInterval);
    // The second probe may start only once the first has reached the panel, or the order of the
    // two answers would be open.
    ASSERT_TRUE(test::waitFor([&] { return followed.started() == 1; }, 5s));
    advance(PanelListenersGlue::kFollowInterval);
    // Both delays are over at this point, the long one included; the quiet spell then gives the
    // late answer time to be applied, should it not be dropped.
    ASSERT_TRUE(test::pumpUntil([&] { return followed.asked() == 2; }));
    test::pumpUntil([] { return false; }, kPanelQuietSpell);
    EXPECT_EQ(surfaces().panelSelectedSlot.get(), 2);
    EXPECT_EQ(selected(), id(2));
}

TEST_F(PanelListenersGlueTest, FreeAddressesAreTheFirstFiveQuietOnesOfTheInterfacesSubnet)
{
    const auto web = LoopbackUDPSocket::freePort();
    PanelNetwork network = PanelNetwork::none();
    network.interfaces = [] {
        return std::vector<PalomirNetworkInterface> {{"lo-test", "127.0.0.200", "255.255.255.0", std::nullopt}};
    };
    network.probePorts.http = web;
    // Free ports with no server behind them leave the two web servers as the sign that an address
    // is taken.
    network.probePorts.reachability = {LoopbackUDPSocket::freePort(), LoopbackUDPSocket::freePort(),
                                       LoopbackUDPSocket::freePort(), LoopbackUDPSocket::freePort()};
    environment.environment().panelNetwork = network;
    test::LoopbackHTTPServer first(test::LoopbackHTTPServer::ok, "127.0.0.201", web);
    test::LoopbackHTTPServer second(test::LoopbackHTTPServer::ok, "127.0.0.202", web);

    glue().findFreeAddresses();
    // The flag is set before findFreeAddresses() returns, so the second call below meets a scan in
    // progress.
    EXPECT_TRUE(surfaces().isScanningAddresses.get());
    glue().findFreeAddresses();
    ASSERT_TRUE(test::pumpUntil([&] { return !surfaces().isScanningAddresses.get(); }));
    EXPECT_EQ(surfaces().freeAddresses.get(),
              (std::vector<std::string> {"127.0.0.203", "127.0.0.204", "127.0.0.205", "127.0.0.206", "127.0.0.207"}));
    ASSERT_TRUE(test::waitFor([&] { return first.connections() >= 1; }, 2s));
    // A second scan would connect to the same server again; this gives such a connection time to
    // be counted.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(first.connections(), 1) << "the second call started no second scan";
}

} // namespace
} // namespace palomir
