#include "Panels/ATEM/ATEMPanelSessions.h"
#include "Panels/ATEM/InitialState.h"

#include <gtest/gtest.h>

using namespace palomir;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

PalomirUDPPeer panelAt(std::uint16_t port)
{
    return {"127.0.0.1", port, {}};
}

Bytes helloBytes(std::uint16_t session, std::uint8_t kind = 1)
{
    ATEMPacket hello;
    hello.flags = ATEMPacket::hello;
    hello.session = session;
    hello.payload = {kind, 0, 0, 0, 0, 0, 0, 0};
    return hello.serialised();
}

Bytes packetBytes(std::uint8_t flags, std::uint16_t packetID, std::uint16_t ackID = 0, Bytes payload = {},
                  std::uint16_t retransmitFrom = 0)
{
    ATEMPacket packet;
    packet.flags = flags;
    packet.session = 0x8101;
    packet.packetID = packetID;
    packet.ackID = ackID;
    packet.retransmitFromID = retransmitFrom;
    packet.payload = std::move(payload);
    return packet.serialised();
}

// A session layer wired to a recording sink, a hand-driven clock and hooks that do what the
// emulator does: establishing sends the state dump.
struct Harness {
    ATEMPanelSessions::Clock::time_point time{std::chrono::hours(1)};
    std::vector<std::pair<ATEMPacket, std::string>> sent;
    std::vector<ATEMMessage::Payload> handled;
    std::vector<std::string> trace;
    std::vector<std::string> heard;
    bool sendDump = true;
    int establishCalls = 0;

    ATEMPanelSessions sessions{ATEMPanelSessions::Hooks{
        .send = [this](const Bytes& bytes, const PalomirUDPPeer& peer) { sent.emplace_back(*ATEMPacket::parse(bytes), peer.key()); },
        .establish =
            [this](PanelFlow& flow) {
                ++establishCalls;
                flow.isEstablished = true;
                if (sendDump)
                    sessions.enqueueReliable(InitialState::dump(0, 0, {}), flow);
            },
        .handleInbound = [this](const std::string& code, const Bytes& data) { handled.push_back({code, data}); },
        .heardFrom = [this](const std::string& host) { heard.push_back(host); },
        .traceOutput = [this](std::string_view line) { trace.emplace_back(line); },
        .now = [this] { return time; },
    }};

    Harness() { sessions.setTrace(true); }

    bool traced(const std::string& line) const { return std::find(trace.begin(), trace.end(), line) != trace.end(); }

    void advance(std::chrono::duration<double> by) { time += std::chrono::duration_cast<std::chrono::nanoseconds>(by); }
    void ingest(const Bytes& bytes, std::uint16_t port = 50000) { sessions.ingest(bytes, panelAt(port)); }
    PanelFlow& flow(std::uint16_t port = 50000) { return *sessions.panels().at(panelAt(port).key()); }
    std::vector<ATEMPacket> take()
    {
        std::vector<ATEMPacket> packets;
        for (auto& [packet, key] : sent)
            packets.push_back(std::move(packet));
        sent.clear();
        return packets;
    }
};

std::vector<std::uint16_t> idsOf(const std::vector<ATEMPacket>& packets)
{
    std::vector<std::uint16_t> ids;
    for (const auto& p : packets)
        ids.push_back(p.packetID);
    return ids;
}

TEST(ATEMPanelSessions, HelloIsAnsweredAndTheDumpFollowsInTwoPackets)
{
    Harness h;
    h.ingest(helloBytes(0x1234));

    auto packets = h.take();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].serialised(), (Bytes{0x10, 0x14, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00,
                                             0x02, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(h.flow().sessionID, 0x8101);
    EXPECT_EQ(h.flow().clientUID, 0x1234);
    EXPECT_EQ(h.heard, (std::vector<std::string>{"127.0.0.1"}));

    for (int i : {1, 2}) {
        EXPECT_EQ(packets[i].flags, ATEMPacket::reliable);
        EXPECT_EQ(packets[i].session, 0x8101);
        EXPECT_EQ(packets[i].packetID, i);
    }
    EXPECT_EQ(packets[1].payload.size(), 1'196u);
    EXPECT_EQ(packets[2].payload.size(), 340u);
    EXPECT_EQ(ATEMMessage::split(packets[1].payload).back().code, "DskP");
    EXPECT_EQ(ATEMMessage::split(packets[2].payload).front().code, "DskS");
    EXPECT_EQ(h.flow().inFlight.size(), 2u);
}

TEST(ATEMPanelSessions, SessionIdsAreAllocatedResumedAndWrapped)
{
    Harness h;
    h.sendDump = false;
    h.ingest(helloBytes(0x0001));
    EXPECT_EQ(h.flow().sessionID, 0x8101);
    EXPECT_TRUE(h.traced("[atem] hello new from 127.0.0.1:50000 uid=0x0001 -> session 0x8101"));

    h.ingest(helloBytes(0x8123), 50001);
    EXPECT_EQ(h.flow(50001).sessionID, 0x8123);
    EXPECT_TRUE(h.traced("[atem] hello resume from 127.0.0.1:50001 uid=0x8123 -> session 0x8123"));

    // A new-session hello from the same panel replaces its flow; run the counter to its end.
    h.sessions.setTrace(false);
    const auto hello = helloBytes(0x0001);
    for (int n = 258; n <= 32'766; ++n)
        h.ingest(hello);
    h.sent.clear();
    EXPECT_EQ(h.flow().sessionID, 32'766 | 0x8000);
    h.ingest(helloBytes(0x0001));
    EXPECT_EQ(h.flow().sessionID, 0x8100);
    h.ingest(helloBytes(0x0001));
    EXPECT_EQ(h.flow().sessionID, 0x8101);
    EXPECT_EQ(h.sessions.panels().size(), 2u);
}

TEST(ATEMPanelSessions, RepeatedHelloKeepsOrReplacesTheFlow)
{
    Harness h;
    h.ingest(helloBytes(0x0042));
    h.take();

    h.ingest(helloBytes(0x0042, 2));
    auto packets = h.take();
    ASSERT_EQ(packets.size(), 1u); // the answer, no dump
    EXPECT_EQ(packets[0].payload[2] << 8 | packets[0].payload[3], 0x0101);
    EXPECT_EQ(h.establishCalls, 1);

    h.ingest(helloBytes(0x0042, 1));
    packets = h.take();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(h.flow().sessionID, 0x8102);
    EXPECT_EQ(idsOf({packets[1], packets[2]}), (std::vector<std::uint16_t>{1, 2})); // a new flow counts from 1
    EXPECT_EQ(h.establishCalls, 2);

    // An unestablished flow saying hello again is established then.
    h.flow().isEstablished = false;
    h.ingest(helloBytes(0x0042, 2));
    EXPECT_EQ(h.establishCalls, 3);
}

TEST(ATEMPanelSessions, PacketsFromUnknownOrBrokenSendersAreOnlyTraced)
{
    Harness h;
    h.ingest(packetBytes(ATEMPacket::reliable, 1, 0, ATEMMessage::frame("DCut", {})));
    h.ingest(Bytes{0x08, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(h.sent.empty());
    EXPECT_TRUE(h.handled.empty());
    EXPECT_EQ(h.trace, (std::vector<std::string>{
                           "[atem] recv f=1 seq=1 ack=0: 08 14 81 01 00 00 00 00 00 00 00 01 00 08 00 00 44 43 75 74",
                           "[atem] packet from unknown flow 127.0.0.1:50000, ignoring",
                           "[atem] drop (unparseable): 08 0b 00 00 00 00 00 00 00 00 00 00",
                       }));
}

TEST(ATEMPanelSessions, AcknowledgementAndResendWorkOnTheIdCircle)
{
    PanelFlow flow(panelAt(1), 0x8101, 1, {});
    for (std::uint16_t id : {32'765, 32'766, 1, 2})
        flow.inFlight[id] = {ATEMPacket{.packetID = id}, {}, 1, {}};
    flow.acknowledge(1);
    ASSERT_EQ(flow.inFlight.size(), 1u);
    EXPECT_TRUE(flow.inFlight.contains(2));

    Harness h;
    h.sendDump = false;
    h.ingest(helloBytes(1));
    h.take();
    auto& live = h.flow();
    for (std::uint16_t id : {32'766, 1, 2})
        live.inFlight[id] = {ATEMPacket{.flags = ATEMPacket::reliable, .session = 0x8101, .packetID = id}, {}, 1, {}};
    live.inFlight[32'000] = {ATEMPacket{.packetID = 32'000}, {}, 1, {}}; // behind the request: not resent
    h.ingest(packetBytes(ATEMPacket::retransmitRequest, 0, 0, {}, 32'766));
    auto packets = h.take();
    EXPECT_EQ(idsOf(packets), (std::vector<std::uint16_t>{1, 2, 32'766}));
    for (const auto& p : packets)
        EXPECT_EQ(p.flags, ATEMPacket::reliable | ATEMPacket::retransmission);
    EXPECT_EQ(live.inFlight.at(1).tries, 2);
    EXPECT_EQ(live.inFlight.at(32'000).tries, 1);

    live.localSequence = 32'765;
    EXPECT_EQ(live.nextPacketID(), 32'766);
    EXPECT_EQ(live.nextPacketID(), 32'767);
    EXPECT_EQ(live.nextPacketID(), 0);
    EXPECT_EQ(live.nextPacketID(), 1);
}

TEST(ATEMPanelSessions, ReliableMessagesAreBatchedInOrderUpTo1200Bytes)
{
    Harness h;
    h.sendDump = false;
    h.ingest(helloBytes(1));
    h.take();

    // 13 frames of 100 bytes: twelve fit in 1,200, the thirteenth opens a second packet.
    std::vector<ATEMMessage> messages;
    for (std::uint8_t i = 0; i < 13; ++i)
        messages.push_back(ATEMMessage::raw("Test", Bytes(92, i)));
    h.sessions.enqueueReliable(messages, h.flow());
    auto packets = h.take();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(idsOf(packets), (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(packets[0].payload.size(), 1'200u);
    EXPECT_EQ(packets[1].payload.size(), 100u);
    EXPECT_EQ(ATEMMessage::split(packets[1].payload)[0].data[0], 12);

    h.sessions.enqueueReliable({}, h.flow());
    EXPECT_TRUE(h.sent.empty());
}

TEST(ATEMPanelSessions, HousekeepingResendsThenGivesUpOnASilentPanel)
{
    Harness h;
    h.sendDump = false;
    const auto helloAt = h.time;
    h.ingest(helloBytes(1));
    h.sessions.enqueueReliable({ATEMMessage::programInput(1)}, h.flow());
    h.take();

    h.advance(0.1s);
    EXPECT_EQ(h.sessions.tick(), 1);
    EXPECT_TRUE(h.sent.empty());
    h.advance(0.03s);
    h.sessions.tick();
    auto packets = h.take();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].flags, ATEMPacket::reliable | ATEMPacket::retransmission);

    // Silent since the hello: dropped at the first pass more than 5 s after it.
    while (h.time + 60ms - helloAt <= 5s) {
        h.advance(60ms);
        h.sessions.tick();
    }
    EXPECT_EQ(h.sessions.panels().size(), 1u);
    h.advance(60ms);
    EXPECT_EQ(h.sessions.tick(), 0);
    EXPECT_TRUE(h.sessions.panels().empty());
    EXPECT_EQ(h.trace.back(), "[atem] panel 127.0.0.1:50000 timed out");
}

TEST(ATEMPanelSessions, ExhaustedPanelIsKeptWhileHeardAndDroppedAfterTwoSilentSeconds)
{
    Harness h;
    h.sendDump = false;
    h.ingest(helloBytes(1));
    h.sessions.enqueueReliable({ATEMMessage::programInput(1)}, h.flow());
    h.take();

    // The panel keeps talking (acknowledging nothing we sent) while our packet goes 40 times.
    int resends = 0;
    for (int pass = 0; pass < 60; ++pass) {
        h.advance(0.13s);
        h.ingest(packetBytes(ATEMPacket::ack, 0, 0));
        h.sessions.tick();
        for (const auto& p : h.take())
            resends += p.packetID == 1 ? 1 : 0;
    }
    EXPECT_EQ(resends, 39);
    EXPECT_EQ(h.flow().inFlight.at(1).tries, 40);
    ASSERT_EQ(h.sessions.panels().size(), 1u);

    h.advance(1.9s);
    h.sessions.tick();
    EXPECT_EQ(h.sessions.panels().size(), 1u);
    h.advance(0.2s);
    h.sessions.tick();
    EXPECT_TRUE(h.sessions.panels().empty());
    EXPECT_EQ(h.trace.back(), "[atem] panel 127.0.0.1:50000 unresponsive, dropping");
}

TEST(ATEMPanelSessions, QuietEstablishedPanelGetsAReliableKeepAlive)
{
    Harness h;
    h.sendDump = false;
    h.ingest(helloBytes(1));
    h.take();

    h.advance(0.9s);
    h.sessions.tick();
    EXPECT_TRUE(h.sent.empty());
    h.advance(0.2s);
    h.sessions.tick();
    auto packets = h.take();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].flags, ATEMPacket::reliable);
    EXPECT_EQ(packets[0].packetID, 1);
    EXPECT_TRUE(packets[0].payload.empty());
    EXPECT_EQ(packets[0].session, 0x8101);

    // Unacknowledged, it is resent like any reliable packet.
    h.advance(0.13s);
    h.sessions.tick();
    packets = h.take();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].flags, ATEMPacket::reliable | ATEMPacket::retransmission);
    EXPECT_EQ(packets[0].packetID, 1);

    // A panel that only acknowledges keep-alives stays connected well past the silence limit.
    h.ingest(packetBytes(ATEMPacket::ack, 0, 1));
    for (std::uint16_t id = 2; id <= 12; ++id) {
        h.advance(1.1s);
        h.sessions.tick();
        packets = h.take();
        ASSERT_EQ(idsOf(packets), std::vector<std::uint16_t>{id});
        h.ingest(packetBytes(ATEMPacket::ack, 0, id));
    }
    EXPECT_EQ(h.sessions.panels().size(), 1u);
    EXPECT_TRUE(h.flow().inFlight.empty());

    h.flow().isEstablished = false;
    h.advance(1.1s);
    h.sessions.tick();
    EXPECT_TRUE(h.sent.empty());
}

TEST(ATEMPanelSessions, ReliableCommandsAreAcknowledgedEveryTimeAndHandledOnce)
{
    Harness h;
    h.sendDump = false;
    h.ingest(helloBytes(0x8123)); // a resumed session: its first packet may carry any id
    h.take();
    auto cut = ATEMMessage::frame("DCut", {});
    auto twoFrames = cut;
    auto program = ATEMMessage::frame("CPgI", Bytes{0, 0, 0, 2});
    twoFrames.insert(twoFrames.end(), program.begin(), program.end());

    h.ingest(packetBytes(ATEMPacket::reliable, 20'000, 0, twoFrames));
    h.ingest(packetBytes(ATEMPacket::reliable | ATEMPacket::retransmission, 20'000, 0, twoFrames));
    h.ingest(packetBytes(ATEMPacket::reliable, 19'990, 0, cut)); // behind: an old copy
    h.ingest(packetBytes(ATEMPacket::reliable, 20'001, 0, cut));
    h.ingest(packetBytes(ATEMPacket::reliable, 20'001 + 16'384, 0, cut)); // half a circle on: not next

    std::vector<std::uint16_t> acks;
    for (const auto& p : h.take()) {
        EXPECT_EQ(p.flags, ATEMPacket::ack);
        acks.push_back(p.ackID);
    }
    // Every acknowledgement names the last id handled in order, which covers the old copies too.
    EXPECT_EQ(acks, (std::vector<std::uint16_t>{20'000, 20'000, 20'000, 20'001, 20'001}));
    EXPECT_EQ(h.handled, (std::vector<ATEMMessage::Payload>{{"DCut", {}}, {"CPgI", {0, 0, 0, 2}}, {"DCut", {}}}));
    EXPECT_EQ(h.flow().remoteSequence, 20'001);

    // Ids wrap: 32,767 is followed by 0 and 1.
    for (std::uint16_t id : {32'767, 0, 1})
        h.ingest(packetBytes(ATEMPacket::reliable, id, 0, cut), 50001);
    EXPECT_EQ(h.handled.size(), 3u); // no flow yet on that port
    h.ingest(helloBytes(0x0001), 50001);
    for (std::uint16_t id : {32'767, 0, 1})
        h.ingest(packetBytes(ATEMPacket::reliable, id, 0, cut), 50001);
    EXPECT_EQ(h.handled.size(), 6u);
}

TEST(ATEMPanelSessions, PacketAfterAGapWaitsUntilTheGapIsResent)
{
    Harness h;
    h.sendDump = false;
    h.ingest(helloBytes(0x0001));
    h.take();
    auto program = [](std::uint8_t source) { return ATEMMessage::frame("CPgI", Bytes{0, 0, 0, source}); };

    struct Step {
        std::uint16_t id;
        std::uint8_t source;
        std::uint16_t ack;
    };
    const Step steps[] = {
        {1, 1, 1}, // the flow's first
        {3, 3, 1}, // overtook 2: not handled, the acknowledgement stays at 1
        {4, 4, 1},
        {2, 2, 2}, // the gap
        {3, 3, 3}, // resent by the panel
        {4, 4, 4},
        {3, 3, 4}, // a late copy
    };
    for (const auto& step : steps) {
        h.ingest(packetBytes(ATEMPacket::reliable, step.id, 0, program(step.source)));
        auto packets = h.take();
        ASSERT_EQ(packets.size(), 1u) << step.id;
        EXPECT_EQ(packets[0].flags, ATEMPacket::ack) << step.id;
        EXPECT_EQ(packets[0].ackID, step.ack) << step.id;
    }
    std::vector<std::uint8_t> sources;
    for (const auto& payload : h.handled)
        sources.push_back(payload.data.back());
    EXPECT_EQ(sources, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(ATEMPanelSessions, FlowsAndUnacknowledgedPacketsAreBounded)
{
    Harness h;
    h.sendDump = false;
    for (std::uint16_t port = 1; port <= 16; ++port) {
        h.ingest(helloBytes(port), port);
        h.advance(10ms);
    }
    h.take();
    // Full, and nobody owes anything: a newcomer takes the place of the panel heard from longest ago.
    h.ingest(packetBytes(ATEMPacket::ack, 0, 0), 1);
    h.ingest(helloBytes(17), 17);
    EXPECT_EQ(h.take().size(), 1u);
    EXPECT_EQ(h.sessions.panels().size(), 16u);
    EXPECT_FALSE(h.sessions.panels().contains(panelAt(2).key()));
    EXPECT_TRUE(h.traced("[atem] hello from 127.0.0.1:17 replaces panel 127.0.0.1:2, 16 panels connected"));

    // A known panel may still start over.
    h.ingest(helloBytes(16), 16);
    EXPECT_EQ(h.take().size(), 1u);

    // A panel that talks but never acknowledges is dropped at its 257th packet in flight.
    for (int n = 1; n <= 256; ++n) {
        h.ingest(packetBytes(ATEMPacket::ack, 0, 0), 1);
        h.sessions.enqueueReliable({ATEMMessage::programInput(n)}, h.flow(1));
    }
    EXPECT_EQ(h.flow(1).inFlight.size(), 256u);
    h.take();
    h.sessions.enqueueReliableToEstablished({ATEMMessage::programInput(1)});
    EXPECT_FALSE(h.sessions.panels().contains(panelAt(1).key()));
    EXPECT_EQ(h.take().size(), 15u); // the others still get it
    EXPECT_EQ(h.sessions.panels().size(), 15u);
}

// Sixteen flows from one host repeating a hello every 0.2 s and acknowledging nothing, as the
// emulator sees them: a new panel is still answered, keeps its place while it is slow to
// acknowledge its state dump, and keeps it once it does while the flood goes on.
TEST(ATEMPanelSessions, RepeatedHellosThatAcknowledgeNothingNeitherLockOutNorDisplaceAPanel)
{
    Harness h;
    constexpr std::uint16_t panel = 40000;
    bool panelAwake = false;
    // Once awake, the panel acknowledges whatever it was sent, as panels do within a round trip.
    const auto panelAnswers = [&] {
        if (panelAwake && h.sessions.panels().contains(panelAt(panel).key()))
            h.ingest(packetBytes(ATEMPacket::ack, 0, h.flow(panel).localSequence), panel);
    };
    const auto flood = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (std::uint16_t port = 1; port <= 16; ++port) {
                h.advance(std::chrono::duration<double>(0.2 / 16));
                h.ingest(helloBytes(port), port);
                panelAnswers();
            }
            h.sessions.tick();
            panelAnswers();
        }
    };
    flood(5);
    EXPECT_EQ(h.sessions.panels().size(), 16u);
    h.take();

    h.ingest(helloBytes(0x0042), panel);
    ASSERT_TRUE(h.sessions.panels().contains(panelAt(panel).key()));
    const auto answered = h.take();
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(answered.front().flags, ATEMPacket::hello);
    EXPECT_EQ(answered.front().session, 0x0042);

    // A second of the flood (eighty hellos) before the panel, busy starting, acknowledges its dump.
    flood(5);
    ASSERT_TRUE(h.sessions.panels().contains(panelAt(panel).key()));
    EXPECT_FALSE(h.flow(panel).hasAcknowledged);
    panelAwake = true;
    panelAnswers();

    for (int second = 1; second <= 10; ++second) {
        flood(5);
        ASSERT_TRUE(h.sessions.panels().contains(panelAt(panel).key())) << "after " << second << " s";
    }
    EXPECT_EQ(h.sessions.panels().size(), 16u);
}

TEST(ATEMPanelSessions, RepeatedTraceLinesAreFolded)
{
    Harness h;
    h.sessions.setTrace(true);
    for (int i = 0; i < 3; ++i)
        h.sessions.traceLine("same");
    h.sessions.traceLine("other");
    h.sessions.traceLine("same");
    h.sessions.logHex("long", Bytes(40, 0xAB));
    EXPECT_EQ(h.trace, (std::vector<std::string>{"[atem] same", "[atem]   \u2026 repeated 3\u00D7", "[atem] other",
                                                 "[atem] same",
                                                 "[atem] long: " + [] {
                                                     std::string hex = "ab";
                                                     for (int i = 1; i < 32; ++i)
                                                         hex += " ab";
                                                     return hex;
                                                 }() + " \u2026"}));

    h.trace.clear();
    h.sessions.setTrace(false);
    h.sessions.traceLine("quiet");
    h.ingest(Bytes(3, 0));
    EXPECT_TRUE(h.trace.empty());
}

} // namespace
