// The emulator against the ATEM client library acting as a hardware panel: a node process driven
// over its standard input and output.
#include "Panels/ATEM/ATEMPacket.h"
#include "Panels/ATEM/ATEMPanelLog.h"
#include "Panels/ATEM/ATEMPanelSessions.h"
#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Support/FileUtil.h"
#include "System/PlatformPaths.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/NodeProcess.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <random>
#include <thread>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Emulator = ATEMSwitcherEmulator;

// The client library in a child process.
class NodePanel : public NodeProcess {
public:
    static constexpr std::chrono::seconds kConnectWait {15};

    NodePanel() : NodeProcess(std::string(PALOMIR_ATEM_CLIENT_DIR) + "/client.js") {}

    std::optional<json> connect(std::uint16_t port)
    {
        tell({{"connect", port}});
        // Starting node and the library's handshake take seconds on a loaded machine.
        return await([](const json& line) { return line.value("event", "") == "connected"; }, kConnectWait);
    }

    // Calls a library method and waits until the switcher has acknowledged it.
    bool call(const std::string& name, json args = json::array())
    {
        tell({{"call", name}, {"args", args}});
        auto answer = await([&](const json& line) { return line.value("done", "") == name || line.value("failed", "") == name; });
        return answer && answer->contains("done");
    }
};

Emulator::Snapshot studio()
{
    return {.program = 3, .preview = 2, .sourceNames = {{1, "Camera 1"}, {2, "Camera 2"}, {3, "Stage"}}};
}

// An emulator on a free port whose commands are recorded as text.
struct RecordingSwitcher {
    TempHome home;
    Recorder commands;
    Emulator emulator;
    const std::uint16_t port = LoopbackUDPSocket::freePort();

    RecordingSwitcher()
    {
        emulator.start(port, [this](const ATEMCommand& command) { commands.add(Emulator::describe(command)); }, {});
        emulator.publish(studio());
    }
};

TEST(ATEMClient, ConnectsSeesTheSwitcherAndDrivesIt)
{
    TempHome home;
    Recorder commands;
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    emulator.start(port, [&](const ATEMCommand& command) { commands.add(Emulator::describe(command)); }, {});
    emulator.publish(studio());

    NodePanel panel;
    ASSERT_TRUE(panel.running());
    auto connected = panel.connect(port);
    ASSERT_TRUE(connected) << panel.transcript();
    const auto& view = (*connected)["state"];
    EXPECT_EQ(view["product"], "ATEM 1 M/E Production Studio 4K");
    EXPECT_EQ(view["apiVersion"], 0x0002001E) << "protocol 2.30";
    EXPECT_EQ(view["names"]["1"], "Camera 1");
    EXPECT_EQ(view["names"]["3"], "Stage");
    EXPECT_EQ(view["program"], 3);
    EXPECT_EQ(view["preview"], 2);
    std::printf("client view: %s\n", view.dump().c_str());

    // A new programme reaches the client.
    auto next = studio();
    next.program = 1;
    emulator.publish(next);
    EXPECT_TRUE(panel.await([](const json& line) {
        return line.value("event", "") == "stateChanged" && line["state"]["program"] == 1;
    }));

    struct Case {
        const char* method;
        json args;
        ATEMCommand expected;
        const char* code;
    };
    const Case cases[] = {
        {"changeProgramInput", {3}, {ATEMCommand::SetProgram{3}}, "CPgI"},
        {"changePreviewInput", {2}, {ATEMCommand::SetPreview{2}}, "CPvI"},
        {"cut", json::array(), {ATEMCommand::Cut{}}, "DCut"},
        {"autoTransition", json::array(), {ATEMCommand::Auto{}}, "DAut"},
        {"fadeToBlack", json::array(), {ATEMCommand::FadeToBlack{}}, "FtbA"},
        {"setTransitionPosition", {5000}, {ATEMCommand::TransitionPosition{5000.0 / 9999}}, "CTPs"},
        {"setDownstreamKeyOnAir", {true, 0}, {ATEMCommand::DownstreamKeyOnAir{1, true}}, "CDsL"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_TRUE(panel.call(c.method, c.args)) << c.method;
        expected.push_back(Emulator::describe(c.expected));
    }
    ASSERT_TRUE(commands.waitForCount(expected.size()));
    EXPECT_EQ(commands.events(), expected);

    ATEMPanelLog::drain();
    auto log = FileUtil::readFile(PlatformPaths::logs() / ATEMPanelLog::fileName);
    ASSERT_TRUE(log);
    for (const auto& c : cases)
        EXPECT_NE(log->find(std::string("  ") + c.code + "  ["), std::string::npos) << c.code;
}

// A hello from an address that never answers, as one with a forged source address reaches the
// host it names: that host gets a few answers of the hello's size and no state dump; then a real
// panel connects and drives the switcher.
TEST(ATEMClient, AHelloFromAnAddressThatNeverAnswersDrawsNoStateDump)
{
    RecordingSwitcher switcher;
    const auto victim = boundUDP();
    const ATEMPacket hello {.flags = ATEMPacket::hello, .session = 0x1234, .payload = {1, 0, 0, 0, 0, 0, 0, 0}};
    const auto sent = text(hello.serialised());
    sendDatagram(victim.get(), switcher.port, sent);
    // Past the silence after which any flow is dropped, so every resend has had its chance.
    std::this_thread::sleep_for(ATEMPanelSessions::silenceLimit + 1s);
    std::size_t answered = 0;
    while (const auto datagram = receiveDatagram(victim.get(), 0ms))
        answered += datagram->bytes.size();
    std::printf("one hello of %zu bytes drew %zu bytes (%.1f per byte sent)\n", sent.size(), answered,
                double(answered) / double(sent.size()));
    EXPECT_GT(answered, 0u);
    EXPECT_LE(answered, ATEMPanelSessions::helloAnswerSends * sent.size());

    NodePanel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_TRUE(panel.connect(switcher.port)) << panel.transcript();
    EXPECT_TRUE(panel.call("cut")) << panel.transcript();
    ASSERT_TRUE(switcher.commands.waitForCount(1));
    EXPECT_EQ(switcher.commands.events(), std::vector {Emulator::describe({ATEMCommand::Cut {}})});
}

// Forty fake panels on another host that acknowledge everything they are sent and say hello again
// whenever they have heard nothing for two seconds, for as long as they live.
class FakePanels {
public:
    static constexpr int kPanels = 40;
    static constexpr const char* kHost = "127.0.0.2";

    explicit FakePanels(std::uint16_t port) : port_(port)
    {
        for (auto& fake : fakes_)
            fake.socket = boundSocket(SOCK_DGRAM, 0, kHost);
        worker_ = std::thread([this] { run(); });
    }
    ~FakePanels()
    {
        stopping_ = true;
        worker_.join();
    }

private:
    struct Fake {
        UniqueFd socket;
        std::chrono::steady_clock::time_point lastHeard;
    };

    void run()
    {
        const ATEMPacket hello {.flags = ATEMPacket::hello, .session = 0x1234, .payload = {1, 0, 0, 0, 0, 0, 0, 0}};
        const auto helloBytes = text(hello.serialised());
        auto nextHellos = std::chrono::steady_clock::now();
        std::array<pollfd, kPanels> fds;
        while (!stopping_) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextHellos) {
                for (auto& fake : fakes_)
                    if (now - fake.lastHeard > 2s)
                        sendDatagram(fake.socket.get(), port_, helloBytes);
                nextHellos = now + 200ms;
            }
            for (int i = 0; i < kPanels; ++i)
                fds[i] = {fakes_[i].socket.get(), POLLIN, 0};
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (int i = 0; i < kPanels; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                const auto datagram = receiveDatagram(fakes_[i].socket.get(), 0ms);
                const auto packet = datagram ? ATEMPacket::parse(bytesOf(datagram->bytes)) : std::nullopt;
                if (!packet)
                    continue;
                fakes_[i].lastHeard = std::chrono::steady_clock::now();
                if (packet->has(ATEMPacket::hello) || packet->has(ATEMPacket::reliable)) {
                    const ATEMPacket ack {.flags = ATEMPacket::ack, .session = packet->session, .ackID = packet->packetID};
                    sendDatagram(fakes_[i].socket.get(), port_, text(ack.serialised()));
                }
            }
        }
    }

    const std::uint16_t port_;
    std::array<Fake, kPanels> fakes_;
    std::atomic<bool> stopping_ = false;
    std::thread worker_;
};

// The fakes hold their host's share of the places, not the panel's: a real panel coming during
// the flood gets in and keeps working while the flood goes on.
TEST(ATEMClient, FortyFakePanelsFromOneHostDisplaceNoPanel)
{
    TempHome home;
    Recorder commands;
    // Declared before the emulator, whose worker writes it until the emulator is gone.
    std::atomic<int> mostPanels = 0;
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    emulator.start(
        port, [&](const ATEMCommand& command) { commands.add(Emulator::describe(command)); },
        [&](const Emulator::Status& status) {
            mostPanels = std::max(mostPanels.load(), status.connectedPanels);
        });
    emulator.publish(studio());

    FakePanels flood(port);
    ASSERT_TRUE(waitFor([&] { return mostPanels.load() >= int(ATEMPanelSessions::maxFlowsPerHost); }, 10s));
    NodePanel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_TRUE(panel.connect(port)) << panel.transcript();
    std::this_thread::sleep_for(5s); // keep-alives and twenty-five rounds of hellos
    EXPECT_TRUE(panel.call("cut")) << panel.transcript();
    ASSERT_TRUE(commands.waitForCount(1));
    EXPECT_EQ(commands.events(), std::vector {Emulator::describe({ATEMCommand::Cut {}})});
    EXPECT_EQ(panel.transcript().find("\"disconnected\""), std::string::npos) << panel.transcript();
    EXPECT_LE(mostPanels.load(), int(ATEMPanelSessions::maxFlowsPerHost) + 1);
}

// A loopback relay between client and switcher; `lose` decides, on the relay's thread, which
// datagrams never arrive (the packet is none when a datagram does not parse).
class Relay {
public:
    enum class Direction { toSwitcher, toClient };
    using Lose = std::function<bool(Direction, const std::optional<ATEMPacket>&)>;

    Relay(std::uint16_t switcherPort, Lose lose) : switcherPort_(switcherPort), lose_(std::move(lose))
    {
        worker_ = std::thread([this] { run(); });
    }
    ~Relay()
    {
        stopping_ = true;
        worker_.join();
    }
    std::uint16_t port() const { return localPort(front_.get()); }

private:
    void run()
    {
        std::uint16_t clientPort = 0;
        while (!stopping_) {
            pollfd fds[2]{{front_.get(), POLLIN, 0}, {back_.get(), POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                auto datagram = receiveDatagram(front_.get(), 0ms);
                if (datagram && !datagram->bytes.empty()) {
                    clientPort = datagram->fromPort;
                    if (!lose_(Direction::toSwitcher, ATEMPacket::parse(bytesOf(datagram->bytes))))
                        sendDatagram(back_.get(), switcherPort_, datagram->bytes);
                }
            }
            if (fds[1].revents & POLLIN) {
                auto datagram = receiveDatagram(back_.get(), 0ms);
                if (datagram && !datagram->bytes.empty()
                    && !lose_(Direction::toClient, ATEMPacket::parse(bytesOf(datagram->bytes))))
                    sendDatagram(front_.get(), clientPort, datagram->bytes);
            }
        }
    }

    std::uint16_t switcherPort_;
    Lose lose_;
    UniqueFd front_ = boundUDP();
    UniqueFd back_ = boundUDP();
    std::atomic<bool> stopping_ = false;
    std::thread worker_;
};

bool carries(const std::optional<ATEMPacket>& packet, const std::string& code)
{
    if (!packet || !packet->has(ATEMPacket::reliable))
        return false;
    for (const auto& frame : ATEMMessage::split(packet->payload))
        if (frame.code == code)
            return true;
    return false;
}

TEST(ATEMClient, LostAcknowledgementStillCutsOnce)
{
    RecordingSwitcher switcher;
    // Loses the switcher's first acknowledgement of the client's cut.
    std::atomic<int> cutID = -1;
    std::atomic<int> cutsSent = 0;
    std::atomic<bool> droppedCutAck = false;
    Relay relay(switcher.port, [&](Relay::Direction direction, const std::optional<ATEMPacket>& packet) {
        if (direction == Relay::Direction::toSwitcher) {
            if (carries(packet, "DCut")) {
                cutID = packet->packetID;
                ++cutsSent;
            }
            return false;
        }
        if (!droppedCutAck && cutID >= 0 && packet && packet->has(ATEMPacket::ack) && packet->ackID == cutID) {
            droppedCutAck = true;
            return true;
        }
        return false;
    });

    NodePanel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_TRUE(panel.connect(relay.port())) << panel.transcript();
    ASSERT_TRUE(panel.call("cut"));
    EXPECT_TRUE(droppedCutAck);
    EXPECT_GE(cutsSent, 2) << "the client resends an unacknowledged cut";
    // Give a wrongly repeated cut time to show.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(switcher.commands.events(), std::vector<std::string>{"cut"});
}

// An idle client sends nothing unasked; the switcher's keep-alives must draw the traffic that
// keeps it connected, so a cut long after the last command still arrives.
TEST(ATEMClient, IdleClientStaysConnectedAndItsCutArrivesOnce)
{
    RecordingSwitcher switcher;
    NodePanel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_TRUE(panel.connect(switcher.port)) << panel.transcript();

    std::this_thread::sleep_for(15s);
    ASSERT_TRUE(panel.call("cut")) << panel.transcript();
    EXPECT_TRUE(switcher.commands.waitForCount(1)) << panel.transcript();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(switcher.commands.events(), std::vector<std::string>{"cut"});
    EXPECT_EQ(panel.transcript().find("\"disconnected\""), std::string::npos) << panel.transcript();
    EXPECT_EQ(switcher.emulator.currentStatus().connectedPanels, 1);
}

// Calls a library method for each argument list at once, without waiting in between, then waits
// until the switcher has acknowledged them all.
bool callAll(NodePanel& panel, const std::string& name, const std::vector<json>& argumentLists)
{
    for (const auto& arguments : argumentLists)
        panel.tell({{"call", name}, {"args", arguments}});
    for (std::size_t done = 0; done < argumentLists.size(); ++done) {
        auto answer = panel.await(
            [&](const json& line) { return line.value("done", "") == name || line.value("failed", "") == name; }, 10s);
        if (!answer || !answer->contains("done"))
            return false;
    }
    return true;
}

std::vector<std::string> previews(const std::vector<int>& sources)
{
    std::vector<std::string> described;
    for (const int source : sources)
        described.push_back(Emulator::describe(ATEMCommand{ATEMCommand::SetPreview{source}}));
    return described;
}

// The client reads an acknowledgement as covering every earlier packet, so a packet that overtook
// a lost one must not be acknowledged by its own id.
TEST(ATEMClient, CommandsAfterALostPacketArriveInOrder)
{
    RecordingSwitcher switcher;
    std::atomic<bool> lost = false;
    Relay relay(switcher.port, [&](Relay::Direction direction, const std::optional<ATEMPacket>& packet) {
        if (direction != Relay::Direction::toSwitcher || lost || !carries(packet, "CPvI"))
            return false;
        lost = true;
        return true;
    });

    NodePanel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_TRUE(panel.connect(relay.port())) << panel.transcript();
    ASSERT_TRUE(panel.call("changeProgramInput", json::array({5})));
    ASSERT_TRUE(callAll(panel, "changePreviewInput", {json::array({11}), json::array({12}), json::array({13})})) << panel.transcript();
    EXPECT_TRUE(lost);

    auto expected = std::vector<std::string>{Emulator::describe(ATEMCommand{ATEMCommand::SetProgram{5}})};
    for (auto& preview : previews({11, 12, 13}))
        expected.push_back(preview);
    switcher.commands.waitForCount(expected.size());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(switcher.commands.events(), expected);
}

TEST(ATEMClient, CommandsThroughALossyLinkArriveOnceInOrder)
{
    constexpr int kCommands = 30;
    constexpr double kLoss = 0.1;
    RecordingSwitcher switcher;
    // Loss starts once the client is connected; a fixed seed makes it the same pattern every run.
    std::atomic<bool> lossy = false;
    std::atomic<int> losses[2] = {0, 0};
    std::mt19937 random(29);
    Relay relay(switcher.port, [&](Relay::Direction direction, const std::optional<ATEMPacket>&) {
        if (!lossy || std::uniform_real_distribution<double>(0, 1)(random) >= kLoss)
            return false;
        ++losses[static_cast<int>(direction)];
        return true;
    });

    NodePanel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_TRUE(panel.connect(relay.port())) << panel.transcript();
    lossy = true;
    std::vector<json> argumentLists;
    std::vector<int> sources;
    for (int source = 1; source <= kCommands; ++source) {
        argumentLists.push_back(json::array({source}));
        sources.push_back(source);
    }
    ASSERT_TRUE(callAll(panel, "changePreviewInput", argumentLists)) << panel.transcript();
    EXPECT_GT(losses[0], 0);
    EXPECT_GT(losses[1], 0);

    switcher.commands.waitForCount(kCommands);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(switcher.commands.events(), previews(sources));
}

} // namespace
