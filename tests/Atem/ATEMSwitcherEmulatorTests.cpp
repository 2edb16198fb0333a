/*
 * Drives the emulator over real UDP on loopback, with a small panel that sends packets and waits a
 * limited time for answers. A conversation starts with a hello, whose answer carries the session
 * number, then two packets of state that the panel must acknowledge before commands are exchanged.
 * The tests read packets in arrival order, so each step has to drain or skip what the previous one
 * left in the socket. They cover retransmission, duplicate commands, restart, stop and
 * keep-alives.
 */
#include "../Net/NetTestSupport.h"
#include "Panels/ATEMSwitcherEmulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A panel on loopback: a plain UDP socket speaking packets to the emulator's port.
class LoopbackPanel {
public:
    explicit LoopbackPanel(std::uint16_t port) : port_(port) {}

    void send(const ATEMPacket& packet) const
    {
        auto bytes = packet.serialised();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(socket_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    // The next packet within the limit, or none.
    std::optional<ATEMPacket> receive(std::chrono::milliseconds limit = 3s) const
    {
        // The limit is split into whole seconds and microseconds, so 500 ms becomes 0 s and 500000
        // µs. It is set again before each read because the limits differ. Zero would mean waiting
        // without end.
        timeval wait{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::uint8_t buffer[2048];
        auto count = ::recv(socket_.get(), buffer, sizeof buffer, 0);
        // A timeout gives -1 and an empty datagram gives 0; both count as no packet.
        if (count <= 0)
            return std::nullopt;
        return ATEMPacket::parse({buffer, static_cast<std::size_t>(count)});
    }

    void hello(std::uint16_t session) const
    {
        send({.flags = ATEMPacket::hello, .session = session, .payload = {1, 0, 0, 0, 0, 0, 0, 0}});
    }

private:
    std::uint16_t port_;
    UniqueFd socket_ = boundUDP();
};

TEST(ATEMSwitcherEmulator, PanelOnLoopbackConnectsCommandsAndIsForgottenAtStop)
{
    // Declared before the emulator, so it is destroyed after it and the handler's reference stays
    // valid.
    Recorder commands;
    ATEMSwitcherEmulator emulator;
    emulator.start(0, [&](const ATEMCommand& command) {
        commands.add(std::holds_alternative<ATEMCommand::Cut>(command.value) ? "cut" : "other");
    });
    // Started on port 0, the emulator gets a free port from the system, so the real number has to
    // be asked for.
    const auto port = emulator.port();
    ASSERT_NE(port, 0);

    LoopbackPanel panel(port);
    panel.hello(0x1234);
    auto answer = panel.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->flags, ATEMPacket::hello);
    EXPECT_EQ(answer->session, 0x1234);
    // Bytes 2 and 3 hold the session number, 0x0101; the panel's later packets use it with the top
    // bit set, 0x8101.
    EXPECT_EQ(answer->payload, (Bytes{0x02, 0x00, 0x01, 0x01, 0, 0, 0, 0}));
    auto first = panel.receive();
    auto second = panel.receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->payload.size() + second->payload.size(), 1'536u);
    EXPECT_EQ(second->packetID, 2);

    // Unacknowledged, the dump comes again marked as a retransmission.
    auto again = panel.receive(1s);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->has(ATEMPacket::retransmission));
    // One acknowledgement, naming the last packet, answers the whole dump.
    panel.send({.flags = ATEMPacket::ack, .session = 0x8101, .ackID = 2});

    // A cut sent twice is acknowledged twice and performed once.
    ATEMPacket cut{.flags = ATEMPacket::reliable, .session = 0x8101, .packetID = 1,
                   .payload = ATEMMessage::frame("DCut", {})};
    panel.send(cut);
    panel.send(cut);
    int acks = 0;
    // Other packets are skipped. The loop ends at the second acknowledgement or after 500 ms of
    // silence.
    while (auto packet = panel.receive(500ms)) {
        if (packet->flags == ATEMPacket::ack && packet->ackID == 1)
            ++acks;
        if (acks == 2)
            break;
    }
    EXPECT_EQ(acks, 2);
    ASSERT_TRUE(commands.waitForCount(1));
    EXPECT_EQ(commands.events(), std::vector<std::string>{"cut"});
    EXPECT_EQ(emulator.connectedPanels(), 1);

    // A restart forgets the panel and keeps counting sessions.
    emulator.start(0, {});
    LoopbackPanel next(emulator.port());
    next.hello(0x0001);
    answer = next.receive();
    ASSERT_TRUE(answer);
    // The two bytes are read high byte first: 0x01 and 0x02 give 0x0102, one above the first
    // session's 0x0101.
    EXPECT_EQ(answer->payload[2] << 8 | answer->payload[3], 0x0102);

    emulator.stop();
    next.send({.flags = ATEMPacket::hello, .session = 1, .payload = {1, 0, 0, 0, 0, 0, 0, 0}});
    // Packets of the dump may still be queued from before the stop, so just a hello counts as an
    // answer.
    while (auto packet = next.receive(200ms))
        EXPECT_NE(packet->flags, ATEMPacket::hello) << "answered after stop";
}

TEST(ATEMSwitcherEmulator, QuietPanelHearsKeepAlives)
{
    ATEMSwitcherEmulator emulator;
    emulator.start(0, {});
    LoopbackPanel panel(emulator.port());
    panel.hello(0x0007);
    // The hello's answer and the two packets of the dump.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(panel.receive());
    panel.send({.flags = ATEMPacket::ack, .session = 0x8101, .ackID = 2});
    panel.send({.flags = ATEMPacket::reliable, .session = 0x8101, .packetID = 5});
    // Retransmissions sent before our acknowledgement landed may arrive first.
    std::optional<ATEMPacket> ack;
    while ((ack = panel.receive()) && ack->flags != ATEMPacket::ack) {
    }
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->ackID, 5);

    // Then the keep-alive, after a quiet second.
    auto start = std::chrono::steady_clock::now();
    std::optional<ATEMPacket> keepAlive;
    while (auto packet = panel.receive(2s)) {
        if (packet->flags == ATEMPacket::ack) {
            keepAlive = packet;
            break;
        }
    }
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->ackID, 5);
    // The clock starts when the acknowledgement is read, slightly after it was sent, so the bound
    // sits a little under a second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

} // namespace
