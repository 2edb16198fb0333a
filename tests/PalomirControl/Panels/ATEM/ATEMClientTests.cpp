// The emulator against the ATEM client library acting as a hardware panel: a node process driven
// over its standard input and output.
#include "Panels/ATEM/ATEMPacket.h"
#include "Panels/ATEM/ATEMPanelLog.h"
#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Support/FileUtil.h"
#include "System/PlatformPaths.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/NodeProcess.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// A loopback relay between client and switcher that loses the switcher's first acknowledgement of
// the client's cut.
class LossyRelay {
public:
    explicit LossyRelay(std::uint16_t switcherPort) : switcherPort_(switcherPort)
    {
        worker_ = std::thread([this] { run(); });
    }
    ~LossyRelay()
    {
        stopping_ = true;
        worker_.join();
    }
    std::uint16_t port() const { return localPort(front_.get()); }
    bool droppedCutAck() const { return dropped_; }
    int cutsSent() const { return cutsSent_; }

private:
    void run()
    {
        std::uint16_t clientPort = 0;
        std::optional<std::uint16_t> cutID;
        while (!stopping_) {
            pollfd fds[2]{{front_.get(), POLLIN, 0}, {back_.get(), POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                auto datagram = receiveDatagram(front_.get(), 0ms);
                if (datagram && !datagram->bytes.empty()) {
                    clientPort = datagram->fromPort;
                    auto packet = ATEMPacket::parse(bytesOf(datagram->bytes));
                    if (packet && packet->has(ATEMPacket::reliable))
                        for (const auto& frame : ATEMMessage::split(packet->payload))
                            if (frame.code == "DCut") {
                                cutID = packet->packetID;
                                ++cutsSent_;
                            }
                    sendDatagram(back_.get(), switcherPort_, datagram->bytes);
                }
            }
            if (fds[1].revents & POLLIN) {
                auto datagram = receiveDatagram(back_.get(), 0ms);
                if (datagram && !datagram->bytes.empty()) {
                    auto packet = ATEMPacket::parse(bytesOf(datagram->bytes));
                    if (!dropped_ && cutID && packet && packet->has(ATEMPacket::ack) && packet->ackID == *cutID) {
                        dropped_ = true;
                        continue;
                    }
                    sendDatagram(front_.get(), clientPort, datagram->bytes);
                }
            }
        }
    }

    std::uint16_t switcherPort_;
    UniqueFd front_ = boundUDP();
    UniqueFd back_ = boundUDP();
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> dropped_ = false;
    std::atomic<int> cutsSent_ = 0;
    std::thread worker_;
};

TEST(ATEMClient, LostAcknowledgementStillCutsOnce)
{
    TempHome home;
    Recorder commands;
    Emulator emulator;
    const auto port = LoopbackUDPSocket::freePort();
    emulator.start(port, [&](const ATEMCommand& command) { commands.add(Emulator::describe(command)); }, {});
    LossyRelay relay(port);

    NodePanel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_TRUE(panel.connect(relay.port())) << panel.transcript();
    ASSERT_TRUE(panel.call("cut"));
    EXPECT_TRUE(relay.droppedCutAck());
    EXPECT_GE(relay.cutsSent(), 2) << "the client resends an unacknowledged cut";
    // Give a wrongly repeated cut time to show.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(commands.events(), std::vector<std::string>{"cut"});
}

} // namespace
