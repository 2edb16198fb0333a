/*
 * Drives ATEMPanelSessions as panels on a network would, with raw datagrams going in and every
 * outgoing packet recorded. A hello opens a flow and draws an answer; the acknowledgement of that
 * answer proves the address and establishes the flow, after which the state dump, commands and
 * keep-alives can pass. Time stands still until a test advances it, and resends, keep-alives and
 * timeouts happen only in tick(), so a test moves the clock first and then ticks. The later tests
 * cover packet ids that wrap, lost and reordered packets, and how places are shared when many
 * panels come at once.
 */
#include "Panels/ATEM/ATEMPanelSessions.h"
#include "Panels/ATEM/InitialState.h"

#include <gtest/gtest.h>

#include <map>

using namespace palomir;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

PalomirUDPPeer panelAt(std::uint16_t port, const std::string& host = "127.0.0.1")
{
    return {host, port, {}};
}

// Kind 1 asks for a new session, while kind 2 repeats a hello without asking for one. With its
// eight payload bytes the packet is 20 bytes long.
Bytes helloBytes(std::uint16_t session, std::uint8_t kind = 1)
{
    ATEMPacket hello;
    hello.flags = ATEMPacket::hello;
    hello.session = session;
    hello.payload = {kind, 0, 0, 0, 0, 0, 0, 0};
    return hello.serialised();
}

// The session is fixed at 0x8101 even where a test's flow has another one. Packets still arrive
// because a flow is found by the sender's host and port.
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
    // Moves only through advance(), so the time limits can be tested from both sides without
    // waiting.
    ATEMPanelSessions::Clock::time_point time{std::chrono::hours(1)};
    std::vector<std::pair<ATEMPacket, std::string>> sent;
    std::vector<ATEMMessage::Payload> handled;
    std::vector<std::string> trace;
    std::vector<std::string> heard;
    // Turned off where a test counts packets or ids; the dump would otherwise take ids 1 and 2 and
    // stay in flight.
    bool sendDump = true;
    int establishCalls = 0;

    // Declared after the members its hooks write to, so those are constructed before it and
    // destroyed after it. The hooks hold the address of this harness, so it must stay where it was
    // created.
    ATEMPanelSessions sessions{ATEMPanelSessions::Hooks{
        .send = [this](const Bytes& bytes, const PalomirUDPPeer& peer) { sent.emplace_back(*ATEMPacket::parse(bytes), peer.key()); },
        .establish =
            [this](PanelFlow& flow) {
                ++establishCalls;
                // The hook itself has to mark the flow; keep-alives and messages to established
                // panels depend on it.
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

    // Taking seconds as a double lets tests pass both 60ms and 0.13s.
    void advance(std::chrono::duration<double> by) { time += std::chrono::duration_cast<std::chrono::nanoseconds>(by); }
    void ingest(const Bytes& bytes, std::uint16_t port = 50000, const std::string& host = "127.0.0.1")
    {
        sessions.ingest(bytes, panelAt(port, host));
    }
    // A hello and the panel's acknowledgement of its answer, as a panel at that address opens.
    void connect(std::uint16_t session, std::uint16_t port = 50000, const std::string& host = "127.0.0.1")
    {
        ingest(helloBytes(session), port, host);
        ingest(packetBytes(ATEMPacket::ack, 0), port, host);
    }
    bool holds(std::uint16_t port, const std::string& host = "127.0.0.1") const
    {
        return sessions.panels().contains(panelAt(port, host).key());
    }
    PanelFlow& flow(std::uint16_t port = 50000, const std::string& host = "127.0.0.1")
    {
        // Needs an existing flow, because at() throws for an unknown key; use holds() first where
        // the flow may be gone. The reference must not be kept past a hello or tick that may
        // remove the flow.
        return *sessions.panels().at(panelAt(port, host).key());
    }
    // Empties the record as well, so the next call shows only what was sent since. Tests also call
    // it just to discard the opening packets.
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

TEST(ATEMPanelSessions, HelloIsAnsweredAloneAndTheDumpFollowsTheAnswersAcknowledgement)
{
    Harness h;
    h.ingest(helloBytes(0x1234));

    auto packets = h.take();
    ASSERT_EQ(packets.size(), 1u);
    // The first byte is the hello flag, 2 << 3 = 0x10, and 0x14 is the length of 20. The answer
    // repeats the hello's own session 0x1234 in the header and offers the new one in payload bytes
    // 2 and 3 as 0x0101, which is 0x8101 without its top bit.
    EXPECT_EQ(packets[0].serialised(), (Bytes{0x10, 0x14, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00,
                                             0x02, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(h.flow().sessionID, 0x8101);
    EXPECT_EQ(h.flow().clientUID, 0x1234);
    EXPECT_EQ(h.heard, (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_EQ(h.establishCalls, 0);

    // The panel acknowledges the answer (as the client library does: the hello's session, id 0).
    ATEMPacket ack{.flags = ATEMPacket::ack, .session = 0x1234};
    h.ingest(ack.serialised());
    EXPECT_EQ(h.establishCalls, 1);
    packets = h.take();
    ASSERT_EQ(packets.size(), 2u);
    for (int i : {0, 1}) {
        EXPECT_EQ(packets[i].flags, ATEMPacket::reliable);
        EXPECT_EQ(packets[i].session, 0x8101);
        EXPECT_EQ(packets[i].packetID, i + 1);
    }
    // The two payloads add up to the 1,536 bytes of the dump, cut between whole frames.
    EXPECT_EQ(packets[0].payload.size(), 1'196u);
    EXPECT_EQ(packets[1].payload.size(), 340u);
    EXPECT_EQ(ATEMMessage::split(packets[0].payload).back().code, "DskP");
    EXPECT_EQ(ATEMMessage::split(packets[1].payload).front().code, "DskS");
    // Both packets are held for resending until the panel acknowledges them.
    EXPECT_EQ(h.flow().inFlight.size(), 2u);
}

// A hello whose source address is forged reaches someone who never asked: whatever the sender
// does without seeing our answers, that host gets little more than the hello's own size.
TEST(ATEMPanelSessions, AHelloFromAnAddressNotProvenDrawsAFewAnswersAndNothingElse)
{
    Harness h;
    const auto hello = helloBytes(0x1234);
    h.ingest(hello);
    // Commands and repeated hellos (without asking for a new session) change nothing.
    h.ingest(packetBytes(ATEMPacket::reliable, 1, 0, ATEMMessage::frame("DCut", {})));
    h.ingest(helloBytes(0x1234, 2));
    h.ingest(helloBytes(0x1234, 2));
    std::size_t bytes = 0;
    for (int pass = 0; pass < 100; ++pass) { // six seconds of housekeeping
        h.advance(60ms);
        h.sessions.tick();
    }
    for (const auto& packet : h.take()) {
        EXPECT_EQ(packet.flags, ATEMPacket::hello);
        bytes += packet.serialised().size();
    }
    // An answer is as long as the hello, 20 bytes, so this bound amounts to a number of sends. The
    // repeated hellos of kind 2 must not raise it.
    EXPECT_LE(bytes, ATEMPanelSessions::helloAnswerSends * hello.size());
    EXPECT_TRUE(h.handled.empty());
    EXPECT_EQ(h.establishCalls, 0);
    EXPECT_TRUE(h.sessions.panels().empty()) << "a silent flow is dropped";

    // Acknowledging blindly as well proves nothing we can tell, so the dump is bounded there too:
    // each packet goes a few times, never the forty a panel that answers may need.
    h.connect(0x1234);
    for (int pass = 0; pass < 100; ++pass) {
        h.advance(60ms);
        h.sessions.tick();
    }
    // Counts sends for each packet id. The two ids are the halves of the dump, and each must stop
    // at the lower limit that applies before any reliable packet has been acknowledged.
    std::map<std::uint16_t, int> sends;
    for (const auto& packet : h.take())
        if (packet.has(ATEMPacket::reliable) && !packet.payload.empty()) // keep-alives aside
            ++sends[packet.packetID];
    EXPECT_EQ(sends, (std::map<std::uint16_t, int>{{1, ATEMPanelSessions::maxTriesBeforeAcknowledged},
                                                     {2, ATEMPanelSessions::maxTriesBeforeAcknowledged}}));
    EXPECT_TRUE(h.sessions.panels().empty());

    // A panel whose acknowledgement was lost is answered again and acknowledges that.
    h.ingest(hello);
    h.advance(ATEMPanelSessions::helloAnswerRepeat + 10ms);
    h.sessions.tick();
    // One answer to the hello itself and one repeat, since the repeat interval has just passed.
    EXPECT_EQ(h.take().size(), 2u);
    h.ingest(packetBytes(ATEMPacket::ack, 0));
    // The second establishment; the first came from the blind acknowledgement above.
    EXPECT_EQ(h.establishCalls, 2);
}

TEST(ATEMPanelSessions, SessionIdsAreAllocatedResumedAndWrapped)
{
    Harness h;
    h.sendDump = false;
    // A uid without the top bit gets the next counter value with 0x8000 added: 0x0101 gives
    // 0x8101. A uid that has the top bit, like 0x8123 below, is taken as a session to resume and
    // kept as it is.
    h.ingest(helloBytes(0x0001));
    EXPECT_EQ(h.flow().sessionID, 0x8101);
    EXPECT_TRUE(h.traced("[atem] hello new from 127.0.0.1:50000 uid=0x0001 -> session 0x8101"));

    h.ingest(helloBytes(0x8123), 50001);
    EXPECT_EQ(h.flow(50001).sessionID, 0x8123);
    EXPECT_TRUE(h.traced("[atem] hello resume from 127.0.0.1:50001 uid=0x8123 -> session 0x8123"));

    // A new-session hello from the same panel replaces its flow; run the counter to its end.
    h.sessions.setTrace(false);
    const auto hello = helloBytes(0x0001);
    // The first hello took 257 and the resumed session took no number, so hello n gets n. The last
    // is 32,766, or 0xFFFE with the top bit.
    for (int n = 258; n <= 32'766; ++n)
        h.ingest(hello);
    h.sent.clear();
    EXPECT_EQ(h.flow().sessionID, 32'766 | 0x8000);
    h.ingest(helloBytes(0x0001));
    // After 32,766 the counter goes back to 256, not to 0, so new sessions start again at 0x8100.
    EXPECT_EQ(h.flow().sessionID, 0x8100);
    h.ingest(helloBytes(0x0001));
    EXPECT_EQ(h.flow().sessionID, 0x8101);
    // Over 32,000 hellos from one address leave a single flow there; the other belongs to port
    // 50001.
    EXPECT_EQ(h.sessions.panels().size(), 2u);
}

TEST(ATEMPanelSessions, RepeatedHelloKeepsOrReplacesTheFlow)
{
    Harness h;
    h.connect(0x0042);
    h.take();

    h.ingest(helloBytes(0x0042, 2));
    auto packets = h.take();
    ASSERT_EQ(packets.size(), 1u); // the answer, no dump
    // The same session number as before shows that the flow was kept.
    EXPECT_EQ(packets[0].payload[2] << 8 | packets[0].payload[3], 0x0101);
    EXPECT_EQ(h.establishCalls, 1);

    h.connect(0x0042);
    packets = h.take();
    // The answer and the two halves of the dump, because a hello of kind 1 starts over with a new
    // flow.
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
    // The length field says 11, less than the 12-byte header, so the packet is dropped before its
    // flow is looked up. The first packet parses and is traced as received before its sender turns
    // out to be unknown.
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
    // The ids run across the wrap, where 1 comes after 32,766. Acknowledging 1 must clear the two
    // high ids as well; a plain comparison of numbers would leave them in flight.
    for (std::uint16_t id : {32'765, 32'766, 1, 2})
        flow.inFlight[id] = {ATEMPacket{.packetID = id}, {}, 1, {}};
    flow.acknowledge(1);
    ASSERT_EQ(flow.inFlight.size(), 1u);
    EXPECT_TRUE(flow.inFlight.contains(2));

    Harness h;
    h.sendDump = false;
    h.connect(1);
    h.take();
    auto& live = h.flow();
    for (std::uint16_t id : {32'766, 1, 2})
        live.inFlight[id] = {ATEMPacket{.flags = ATEMPacket::reliable, .session = 0x8101, .packetID = id}, {}, 1, {}};
    live.inFlight[32'000] = {ATEMPacket{.packetID = 32'000}, {}, 1, {}}; // behind the request: not resent
    h.ingest(packetBytes(ATEMPacket::retransmitRequest, 0, 0, {}, 32'766));
    auto packets = h.take();
    // Everything from 32,766 onward on the circle is resent, but in the numeric order of the ids,
    // so 1 and 2 go out first.
    EXPECT_EQ(idsOf(packets), (std::vector<std::uint16_t>{1, 2, 32'766}));
    for (const auto& p : packets)
        EXPECT_EQ(p.flags, ATEMPacket::reliable | ATEMPacket::retransmission);
    EXPECT_EQ(live.inFlight.at(1).tries, 2);
    EXPECT_EQ(live.inFlight.at(32'000).tries, 1);

    // The id is advanced first and then returned, and 32,767 is followed by 0.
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
    // The hello alone is enough here: enqueueReliable() sends to the flow it is given even before
    // the panel has acknowledged the answer.
    h.ingest(helloBytes(1));
    h.take();

    // 13 frames of 100 bytes: twelve fit in 1,200, the thirteenth opens a second packet.
    std::vector<ATEMMessage> messages;
    // Each frame is 8 + 92 = 100 bytes, filled with its own index. The value 12 found in the
    // second packet therefore identifies the thirteenth message.
    for (std::uint8_t i = 0; i < 13; ++i)
        messages.push_back(ATEMMessage::raw("Test", Bytes(92, i)));
    h.sessions.enqueueReliable(messages, h.flow());
    auto packets = h.take();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(idsOf(packets), (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(packets[0].payload.size(), 1'200u);
    EXPECT_EQ(packets[1].payload.size(), 100u);
    EXPECT_EQ(ATEMMessage::split(packets[1].payload)[0].data[0], 12);

    // Nothing may be sent for an empty list, since a reliable packet without payload is a
    // keep-alive and would use up an id.
    h.sessions.enqueueReliable({}, h.flow());
    EXPECT_TRUE(h.sent.empty());
}

TEST(ATEMPanelSessions, HousekeepingResendsThenGivesUpOnASilentPanel)
{
    Harness h;
    h.sendDump = false;
    const auto helloAt = h.time;
    h.connect(1);
    h.sessions.enqueueReliable({ATEMMessage::programInput(1)}, h.flow());
    h.ingest(packetBytes(ATEMPacket::ack, 0, 1)); // a panel, not a forged address
    h.sessions.enqueueReliable({ATEMMessage::programInput(2)}, h.flow());
    h.take();

    h.advance(0.1s);
    // tick() returns the number of panels left. The resend interval lies between the 0.10 s tried
    // here and the 0.13 s reached next.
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
    h.connect(1);
    h.sessions.enqueueReliable({ATEMMessage::programInput(1)}, h.flow());
    h.ingest(packetBytes(ATEMPacket::ack, 0, 1));
    h.sessions.enqueueReliable({ATEMMessage::programInput(2)}, h.flow());
    h.take();

    // The panel keeps talking (acknowledging nothing new) while our packet goes 40 times.
    int resends = 0;
    // Each pass is long enough for one resend. The first send and 39 resends make the 40 tries,
    // after which the remaining passes send packet 2 no more. The 60 passes last 7.8 s, longer
    // than the silence limit, so only the repeated acknowledgements keep the panel.
    for (int pass = 0; pass < 60; ++pass) {
        h.advance(0.13s);
        h.ingest(packetBytes(ATEMPacket::ack, 0, 1));
        h.sessions.tick();
        for (const auto& p : h.take())
            resends += p.packetID == 2 ? 1 : 0;
    }
    EXPECT_EQ(resends, 39);
    EXPECT_EQ(h.flow().inFlight.at(2).tries, 40);
    ASSERT_EQ(h.sessions.panels().size(), 1u);

    // Once the tries are used up, two seconds of silence are enough instead of five. The panel was
    // last heard in the final pass, so 1.9 s keeps it and 2.1 s does not.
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
    h.connect(1);
    h.take();

    // The keep-alive is due after more than 0.9 s and at the latest 1.1 s without traffic.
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
    // Eleven rounds of 1.1 s make 12.1 s. Each keep-alive takes the next id, and acknowledging it
    // both clears it and counts as hearing from the panel.
    for (std::uint16_t id = 2; id <= 12; ++id) {
        h.advance(1.1s);
        h.sessions.tick();
        packets = h.take();
        ASSERT_EQ(idsOf(packets), std::vector<std::uint16_t>{id});
        h.ingest(packetBytes(ATEMPacket::ack, 0, id));
    }
    EXPECT_EQ(h.sessions.panels().size(), 1u);
    EXPECT_TRUE(h.flow().inFlight.empty());

    // A flow that is not established gets no keep-alive, although everything else about it is
    // unchanged.
    h.flow().isEstablished = false;
    h.advance(1.1s);
    h.sessions.tick();
    EXPECT_TRUE(h.sent.empty());
}

TEST(ATEMPanelSessions, ReliableCommandsAreAcknowledgedEveryTimeAndHandledOnce)
{
    Harness h;
    h.sendDump = false;
    h.connect(0x8123); // a resumed session: its first packet may carry any id
    h.take();
    auto cut = ATEMMessage::frame("DCut", {});
    auto twoFrames = cut;
    auto program = ATEMMessage::frame("CPgI", Bytes{0, 0, 0, 2});
    twoFrames.insert(twoFrames.end(), program.begin(), program.end());

    // The first packet of a flow sets the starting point, so 20,000 is handled and 20,001 is
    // expected next. Its two frames are handled one by one, in their order.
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
    h.connect(0x0001, 50001);
    // The new flow accepts 32,767 as its first id, and 0 and 1 then count as the next ones. These
    // three bring the handled commands from 3 to 6.
    for (std::uint16_t id : {32'767, 0, 1})
        h.ingest(packetBytes(ATEMPacket::reliable, id, 0, cut), 50001);
    EXPECT_EQ(h.handled.size(), 6u);
}

TEST(ATEMPanelSessions, PacketAfterAGapWaitsUntilTheGapIsResent)
{
    Harness h;
    h.sendDump = false;
    h.connect(0x0001);
    h.take();
    // The source is the last data byte, which is read back below to see the order in which
    // commands were handled.
    auto program = [](std::uint8_t source) { return ATEMMessage::frame("CPgI", Bytes{0, 0, 0, source}); };

    struct Step {
        std::uint16_t id;
        std::uint8_t source;
        std::uint16_t ack;
    };
    // Packets after a gap are not stored. When 2 arrives the acknowledgement moves to 2 and not to
    // 4, so the panel has to send 3 and 4 again.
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
        // Exactly one answer each time, even for a packet that was not handled; the unchanged id
        // tells the panel where to resume.
        ASSERT_EQ(packets.size(), 1u) << step.id;
        EXPECT_EQ(packets[0].flags, ATEMPacket::ack) << step.id;
        EXPECT_EQ(packets[0].ackID, step.ack) << step.id;
    }
    std::vector<std::uint8_t> sources;
    for (const auto& payload : h.handled)
        sources.push_back(payload.data.back());
    // Each command took effect once and in order, although 3 came three times.
    EXPECT_EQ(sources, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(ATEMPanelSessions, NewcomersTakeOnlyPlacesThatNoLivePanelHolds)
{
    Harness h;
    h.sendDump = false;
    const auto host = [](int n) { return "10.0.0." + std::to_string(n); };
    // Sixteen panels on sixteen hosts, answering their keep-alives.
    const auto keepAlive = [&](int quietHost) {
        for (int n = 1; n <= 16; ++n)
            if (n != quietHost && h.holds(1, host(n)))
                h.ingest(packetBytes(ATEMPacket::ack, 0, h.flow(1, host(n)).localSequence), 1, host(n));
    };
    for (int n = 1; n <= 16; ++n)
        h.connect(n, 1, host(n));
    // Twenty passes of 60 ms are 1.2 s, enough for one keep-alive to go out and be acknowledged.
    for (int pass = 0; pass < 20; ++pass) { // each acknowledges a keep-alive: a panel, not a forgery
        h.advance(60ms);
        h.sessions.tick();
        keepAlive(0);
    }
    h.take();

    struct Case {
        const char* what;
        std::string host;
        bool answered;
        std::string replaced;
    };
    // Run in order: each newcomer stays and shapes the next case.
    const Case cases[] = {
        {"all sixteen alive", host(17), false, ""},
        {"host 5 quiet for more than two seconds", host(17), true, host(5)},
    };
    for (const auto& c : cases) {
        // Host 5 stops answering from the first case on. One pass leaves it recently heard, so the
        // newcomer is refused; forty more add 2.4 s, past the two seconds after which its place
        // may be taken but short of the five after which it is dropped anyway.
        for (int pass = 0; pass < (c.answered ? 40 : 1); ++pass) {
            h.advance(60ms);
            h.sessions.tick();
            keepAlive(5);
        }
        h.take();
        h.ingest(helloBytes(99), 2, c.host);
        EXPECT_EQ(h.take().size(), c.answered ? 1u : 0u) << c.what;
        EXPECT_EQ(h.holds(2, c.host), c.answered) << c.what;
        if (!c.replaced.empty()) {
            EXPECT_FALSE(h.holds(1, c.replaced)) << c.what;
        }
        // Replacing a panel frees one place and fills it, so the total stays at sixteen whether or
        // not the newcomer gets in.
        EXPECT_EQ(h.sessions.panels().size(), 16u) << c.what;
    }
    // The newcomer has not proven its address: the next one takes its place, not a live panel's.
    h.ingest(helloBytes(100), 3, host(18));
    EXPECT_TRUE(h.holds(3, host(18)));
    EXPECT_FALSE(h.holds(2, host(17)));
    EXPECT_TRUE(h.traced("[atem] hello from 10.0.0.18:3 replaces panel 10.0.0.17:2, 16 places taken"));

    // A panel that talks but never acknowledges is dropped at its 257th packet in flight.
    for (int n = 1; n <= 256; ++n) {
        // Acknowledging 0 confirms none of the packets in flight, yet it counts as hearing from
        // the panel. Each enqueue is a call of its own and so makes a packet of its own.
        h.ingest(packetBytes(ATEMPacket::ack, 0, 0), 1, host(1));
        h.sessions.enqueueReliable({ATEMMessage::programInput(n)}, h.flow(1, host(1)));
    }
    EXPECT_EQ(h.flow(1, host(1)).inFlight.size(), 256u);
    h.take();
    h.sessions.enqueueReliableToEstablished({ATEMMessage::programInput(1)});
    EXPECT_FALSE(h.holds(1, host(1)));
    // Of the sixteen flows, host 1 has just been dropped and host 18 has not acknowledged its
    // answer, which leaves 14.
    EXPECT_EQ(h.take().size(), 14u); // the other established panels still get it
}

// One host's flood, whether it acknowledges everything (fake panels) or nothing (hellos alone),
// holds at most its share of the places and never displaces a live panel of another host; a
// panel of another host coming during the flood gets in.
TEST(ATEMPanelSessions, OneHostsFloodHoldsItsShareAndDisplacesNoLivePanel)
{
    for (const bool floodAcknowledges : {false, true}) {
        SCOPED_TRACE(floodAcknowledges ? "fake panels" : "hellos alone");
        Harness h;
        const std::string flooder = "10.0.0.66";
        const std::string panelHost = "10.0.0.1";
        const std::string latecomer = "10.0.0.2";
        // The flow may have been refused or replaced in the meantime, so it is looked up before
        // its latest id is read.
        const auto answer = [&](std::uint16_t port, const std::string& host) {
            if (h.holds(port, host))
                h.ingest(packetBytes(ATEMPacket::ack, 0, h.flow(port, host).localSequence), port, host);
        };
        h.connect(0x0042, 40000, panelHost);
        // Sends an acknowledgement like a real panel, before the flood begins.
        answer(40000, panelHost);

        std::size_t floodSent = 0;
        std::size_t floodAnswered = 0;
        for (int round = 0; round < 50; ++round) { // ten seconds of forty fake panels
            // Every port says hello again in every round, each time asking for a new session, so
            // the flood also keeps replacing its own flows.
            for (std::uint16_t port = 1; port <= 40; ++port) {
                const auto hello = helloBytes(port);
                h.ingest(hello, port, flooder);
                floodSent += hello.size();
                if (floodAcknowledges) {
                    h.ingest(packetBytes(ATEMPacket::ack, 0), port, flooder);
                    answer(port, flooder);
                }
            }
            h.advance(0.2s);
            h.sessions.tick();
            answer(40000, panelHost);
            // Arrives halfway through, when the flood has had time to take every place it can get.
            if (round == 25)
                h.connect(0x0043, 40001, latecomer);
            if (round > 25)
                answer(40001, latecomer);
            // The colon ends the host part of the key, so a longer address with the same beginning
            // would not be counted.
            for (auto& [packet, key] : h.sent)
                if (key.starts_with(flooder + ":"))
                    floodAnswered += packet.serialised().size();
            h.sent.clear();
            const auto flooding = std::count_if(h.sessions.panels().begin(), h.sessions.panels().end(),
                                                [&](const auto& entry) { return entry.second->peer.host == flooder; });
            // Checked in every round, since a breach could be gone again by the end.
            ASSERT_LE(flooding, static_cast<long>(ATEMPanelSessions::maxFlowsPerHost)) << "round " << round;
            ASSERT_TRUE(h.holds(40000, panelHost)) << "round " << round;
            ASSERT_TRUE(h.flow(40000, panelHost).isEstablished);
        }
        EXPECT_TRUE(h.holds(40001, latecomer));
        EXPECT_TRUE(h.flow(40001, latecomer).isEstablished);
        // The byte bound holds only for hellos alone; fake panels that acknowledge are established
        // and receive the dump.
        if (!floodAcknowledges) {
            EXPECT_LE(floodAnswered, ATEMPanelSessions::helloAnswerSends * floodSent);
        }
    }
}

TEST(ATEMPanelSessions, RepeatedTraceLinesAreFolded)
{
    Harness h;
    h.sessions.setTrace(true);
    // The first line is written at once and the repeats are only counted. The count includes the
    // first and appears when a different line arrives, so "other", seen once, gets no such note.
    for (int i = 0; i < 3; ++i)
        h.sessions.traceLine("same");
    h.sessions.traceLine("other");
    h.sessions.traceLine("same");
    // Only the first 32 of the 40 bytes are printed, and the ellipsis marks the cut.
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
    // Three bytes cannot be parsed, which would leave a drop line if tracing were on.
    h.ingest(Bytes(3, 0));
    EXPECT_TRUE(h.trace.empty());
}

} // namespace
