/*
 * Runs the switcher's side of the panel protocol over a table of flows keyed by peer. A datagram
 * enters at ingest, which passes a hello to handleHello and anything else to handlePacket,
 * provided the peer already has a flow. A flow starts with an answered hello, is proven by an
 * acknowledgement and is then handed to the establish hook. tick must be called regularly, since
 * timed resends and hello repeats, keep-alives and timeouts happen only there. Everything outgoing
 * passes through rawSend, which also notes the send time that keep-alives depend on.
 */
#include "Panels/ATEM/ATEMPanelSessions.h"

#include "Panels/ATEM/ATEMPanelLog.h"
#include "Support/Trace.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <unistd.h>

namespace palomir {

namespace {

constexpr std::uint16_t helloAnswerWord45 = 0x0022;
// Set in every session id handed out; a hello whose session already carries it keeps that id.
constexpr std::uint16_t resumeBit = 0x8000;
constexpr std::uint16_t lastSessionNumber = 32'766;
constexpr std::uint16_t wrappedSessionNumber = 256;
constexpr std::size_t hexBytesTraced = 32;

std::string hex16(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::string packetSummary(std::string_view verb, const ATEMPacket& packet)
{
    return std::string(verb) + " f=" + std::to_string(packet.flags) + " seq=" + std::to_string(packet.packetID) +
           " ack=" + std::to_string(packet.ackID);
}

void writeStandardOutput(std::string_view line)
{
    std::string out(line);
    out.push_back('\n');
    // A failed write to standard output has nowhere to be reported.
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, out.data(), out.size());
}

} // namespace

ATEMPanelSessions::ATEMPanelSessions(Hooks hooks)
    : hooks_(std::move(hooks))
    , trace_(Trace::enabled())
{
}

ATEMPanelSessions::Clock::time_point ATEMPanelSessions::now() const
{
    return hooks_.now ? hooks_.now() : Clock::now();
}

void ATEMPanelSessions::ingest(std::span<const std::uint8_t> datagram, const PalomirUDPPeer& peer)
{
    auto packet = ATEMPacket::parse(datagram);
    if (!packet) {
        logHex("drop (unparseable)", datagram);
        return;
    }
    if (trace_)
        logHex(packetSummary("recv", *packet), datagram);
    if (hooks_.heardFrom)
        hooks_.heardFrom(peer.host);

    if (packet->has(ATEMPacket::hello)) {
        handleHello(*packet, peer);
        return;
    }
    auto found = panels_.find(peer.key());
    if (found == panels_.end()) {
        traceLine("packet from unknown flow " + peer.key() + ", ignoring");
        return;
    }
    auto flow = found->second; // stays alive even if a hook drops it from the table
    handlePacket(*packet, *flow);
}

void ATEMPanelSessions::handleHello(const ATEMPacket& packet, const PalomirUDPPeer& peer)
{
    const auto key = peer.key();
    // Only a first payload byte of 1 replaces a known flow; any other hello from it counts as a
    // repeat and keeps its session id.
    const bool asksNewSession = !packet.payload.empty() && packet.payload[0] == 1;
    auto found = panels_.find(key);
    if (found != panels_.end() && !asksNewSession) {
        auto flow = found->second;
        flow->lastHeard = now();
        // A proven peer is answered every time. An unproven one shares a budget of three answers
        // with tick, so repeating the hello draws no more than that.
        if (flow->addressProven) {
            sendHelloAnswer(packet.session, *flow);
            if (!flow->isEstablished && hooks_.establish)
                hooks_.establish(*flow);
        } else if (flow->helloAnswers < helloAnswerSends) {
            sendHelloAnswer(packet.session, *flow);
        }
        return;
    }
    // Replacing a flow under the same key leaves the table no larger, so room is made only for an
    // unknown key.
    if (found != panels_.end())
        panels_.erase(found);
    else if (!makeRoom(peer.host, key))
        return;

    const auto sessionID = allocateSessionID(packet.session);
    auto flow = std::make_shared<PanelFlow>(peer, sessionID, packet.session, now());
    panels_[key] = flow;
    traceLine(std::string("hello ") + ((packet.session & resumeBit) ? "resume" : "new") + " from " + key +
              " uid=" + hex16(packet.session) + " -> session " + hex16(sessionID));
    // The state dump waits for the panel to acknowledge this answer: a hello's source address may
    // be forged, and the dump is some eighty times a hello's size.
    sendHelloAnswer(packet.session, *flow);
}

bool ATEMPanelSessions::makeRoom(const std::string& host, const std::string& key)
{
    const auto now = this->now();
    // Flows that have not proven their address cost nothing to replace (a panel says hello again);
    // after them, an established panel gone quiet. A live panel keeps its place whoever comes.
    const auto makesWay = [&](const PanelFlow& flow) { return !flow.isEstablished || now - flow.lastHeard > aliveWithin; };
    // False sorts before true, so an unestablished flow heard 1 s ago goes before an established
    // one silent for 4 s; among equals the longest silent goes first.
    const auto firstToGo = [](const auto& a, const auto& b) {
        return std::tuple(a.second->isEstablished, a.second->lastHeard) <
               std::tuple(b.second->isEstablished, b.second->lastHeard);
    };
    const bool hostFull = std::count_if(panels_.begin(), panels_.end(), [&](const auto& entry) {
                              return entry.second->peer.host == host;
                          }) >= static_cast<std::ptrdiff_t>(maxFlowsPerHost);
    if (!hostFull && panels_.size() < maxFlows)
        return true;
    auto replaced = panels_.end();
    for (auto it = panels_.begin(); it != panels_.end(); ++it) {
        // With the host's share used up, only that host's own flows may give way, even when the
        // table has free places.
        if ((hostFull && it->second->peer.host != host) || !makesWay(*it->second))
            continue;
        if (replaced == panels_.end() || firstToGo(*it, *replaced))
            replaced = it;
    }
    const auto place = hostFull ? "the " + std::to_string(maxFlowsPerHost) + " places of its host"
                                : std::to_string(maxFlows) + " places";
    if (replaced == panels_.end()) {
        traceLine("hello from " + key + " not answered, live panels hold " + place);
        return false;
    }
    traceLine("hello from " + key + " replaces panel " + replaced->first + ", " + place + " taken");
    panels_.erase(replaced);
    return true;
}

// The counter starts at 256, so the first new session gets 257 | 0x8000 = 0x8101. After 32,766 it
// returns to 256, giving 0x8100, so the number itself stays below the top bit.
std::uint16_t ATEMPanelSessions::allocateSessionID(std::uint16_t offered)
{
    if (offered & resumeBit)
        return offered;
    if (sessionCounter_ + 1 > lastSessionNumber) {
        sessionCounter_ = wrappedSessionNumber;
        return wrappedSessionNumber | resumeBit;
    }
    ++sessionCounter_;
    return sessionCounter_ | resumeBit;
}

void ATEMPanelSessions::handlePacket(const ATEMPacket& packet, PanelFlow& flow)
{
    if (!flow.addressProven) {
        if (!packet.has(ATEMPacket::ack)) {
            traceLine("packet from unconfirmed flow " + flow.peer.key() + ", ignoring");
            return;
        }
        // Runs the establish hook before the rest of this packet is handled, so what the hook
        // queues goes out ahead of any acknowledgement sent below.
        proveAddress(flow);
    }
    flow.lastHeard = now();
    if (packet.has(ATEMPacket::ack))
        flow.acknowledge(packet.ackID);

    bool handle = true;
    if (packet.has(ATEMPacket::reliable)) {
        // Panels take an acknowledgement as covering every earlier id, so only the last id handled
        // in order is ever acknowledged: a copy stops being resent, and a packet that overtook a
        // lost one leaves the panel resending from the gap.
        handle = flow.isNextReliable(packet.packetID);
        // Marking comes before sendAck, which is given remoteSequence as the last id handled.
        if (handle)
            flow.markHandled(packet.packetID);
        sendAck(flow.remoteSequence, flow);
    }
    // Served even when the packet itself is a copy or out of order; handle only holds back its
    // command frames.
    if (packet.has(ATEMPacket::retransmitRequest)) {
        for (auto& again : flow.packetsToResend(packet.retransmitFromID, now()))
            rawSend(std::move(again), flow, true);
    }
    // A copy has been acknowledged above but goes no further, so a resent command is not carried
    // out twice.
    if (!handle || packet.payload.empty() || !hooks_.handleInbound)
        return;
    for (const auto& frame : ATEMMessage::split(packet.payload))
        hooks_.handleInbound(frame.code, frame.data);
}

void ATEMPanelSessions::proveAddress(PanelFlow& flow)
{
    // Only the host at the hello's source address saw the answer it acknowledges.
    flow.addressProven = true;
    if (hooks_.establish)
        hooks_.establish(flow);
}

void ATEMPanelSessions::sendHelloAnswer(std::uint16_t helloSession, PanelFlow& flow)
{
    ATEMPacket answer;
    answer.flags = ATEMPacket::hello;
    answer.session = helloSession;
    answer.word45 = helloAnswerWord45;
    // The header repeats the hello's session, while the payload carries the flow's id without its
    // top bit: 0x8101 is written as 01 01 in the third and fourth bytes.
    answer.payload = {0x02, 0x00, static_cast<std::uint8_t>(flow.sessionID >> 8 & 0x7F),
                      static_cast<std::uint8_t>(flow.sessionID & 0xFF), 0x00, 0x00, 0x00, 0x00};
    rawSend(std::move(answer), flow, false);
    if (!flow.addressProven) {
        ++flow.helloAnswers;
        flow.helloAnsweredAt = now();
    }
}

void ATEMPanelSessions::sendAck(std::uint16_t ackID, PanelFlow& flow)
{
    ATEMPacket ack;
    ack.flags = ATEMPacket::ack;
    ack.session = flow.sessionID;
    ack.ackID = ackID;
    rawSend(std::move(ack), flow, false);
}

void ATEMPanelSessions::sendKeepAlive(PanelFlow& flow)
{
    // Reliable and empty: panels send nothing unasked while idle, but they acknowledge this, and
    // that answer is what keeps a quiet panel from counting as silent.
    sendReliable({}, flow);
}

void ATEMPanelSessions::enqueueReliable(const std::vector<ATEMMessage>& messages, PanelFlow& flow)
{
    std::vector<std::vector<std::uint8_t>> batches;
    for (const auto& message : messages) {
        auto frame = ATEMMessage::frame(message.payload().code, message.payload().data);
        // Frames are packed whole until the next would pass 1,200 bytes: 700, 400 and 200 make one
        // packet of 1,100 and one of 200. A frame larger than the limit gets a packet to itself.
        if (batches.empty() || (!batches.back().empty() && batches.back().size() + frame.size() > maxPayload))
            batches.emplace_back();
        batches.back().insert(batches.back().end(), frame.begin(), frame.end());
    }
    // A false return means the flow was dropped, so the remaining batches are given up.
    for (auto& batch : batches)
        if (!sendReliable(std::move(batch), flow))
            return;
}

bool ATEMPanelSessions::sendReliable(std::vector<std::uint8_t> payload, PanelFlow& flow)
{
    if (flow.inFlight.size() >= maxInFlight) {
        // A panel that talks but never acknowledges would otherwise grow this without end.
        drop(flow, "has " + std::to_string(maxInFlight) + " packets unacknowledged, dropping");
        return false;
    }
    ATEMPacket packet;
    packet.flags = ATEMPacket::reliable;
    packet.session = flow.sessionID;
    packet.packetID = flow.nextPacketID();
    packet.payload = std::move(payload);
    const auto sentAt = now();
    // Stored before the send, which moves the packet away. The stored copy lacks the
    // retransmission flag; rawSend adds it when the packet goes out again.
    flow.inFlight[packet.packetID] = {packet, sentAt, 1, sentAt};
    rawSend(std::move(packet), flow, false);
    return true;
}

void ATEMPanelSessions::enqueueReliableToEstablished(const std::vector<ATEMMessage>& messages)
{
    // Collected first because sendReliable may erase a flow from panels_, which would invalidate
    // the iterator of a loop over the map; the shared pointers also keep a dropped flow alive
    // until the loop ends.
    std::vector<std::shared_ptr<PanelFlow>> flows;
    for (const auto& [key, flow] : panels_)
        if (flow->isEstablished)
            flows.push_back(flow);
    for (const auto& flow : flows)
        enqueueReliable(messages, *flow);
}

void ATEMPanelSessions::rawSend(ATEMPacket packet, PanelFlow& flow, bool markRetransmit)
{
    if (markRetransmit)
        packet.flags |= ATEMPacket::retransmission;
    auto bytes = packet.serialised();
    if (trace_)
        logHex(packetSummary("send", packet), bytes);
    if (hooks_.send)
        hooks_.send(bytes, flow.peer);
    // Acknowledgements and resends count as well, so a keep-alive goes out only after a second
    // with nothing sent at all.
    flow.lastSent = now();
}

int ATEMPanelSessions::tick()
{
    const auto now = this->now();
    int established = 0;
    for (auto it = panels_.begin(); it != panels_.end();) {
        auto flow = it->second;
        // Applies to unproven flows too: packets from the peer renew lastHeard, our own sends do
        // not.
        if (now - flow->lastHeard > silenceLimit) {
            traceLine("panel " + it->first + " timed out");
            it = panels_.erase(it);
            continue;
        }
        if (!flow->addressProven) {
            // The first answer went out with the hello, so this adds at most two more, each over
            // 0.25 s after the one before.
            if (flow->helloAnswers < helloAnswerSends && now - flow->helloAnsweredAt > helloAnswerRepeat)
                sendHelloAnswer(flow->clientUID, *flow);
            ++it;
            continue;
        }
        auto stale = flow->stalePackets(resendAge, now, flow->hasAcknowledged ? maxTries : maxTriesBeforeAcknowledged);
        // Running out of tries is not enough to drop a panel: one heard from within the last 2 s
        // stays in the table.
        if (stale.exhausted && now - flow->lastHeard > exhaustedSilenceLimit) {
            traceLine("panel " + it->first + " unresponsive, dropping");
            it = panels_.erase(it);
            continue;
        }
        for (auto& packet : stale.resend)
            rawSend(std::move(packet), *flow, true);
        if (flow->isEstablished && (!flow->lastSent || now - *flow->lastSent > keepAliveQuiet))
            sendKeepAlive(*flow);
        if (flow->isEstablished)
            ++established;
        ++it;
    }
    return established;
}

void ATEMPanelSessions::drop(const PanelFlow& flow, const std::string& reason)
{
    const auto key = flow.peer.key();
    traceLine("panel " + key + " " + reason);
    auto found = panels_.find(key);
    // The pointer is compared because a new hello may have put another flow under the same key;
    // that one must stay.
    if (found != panels_.end() && found->second.get() == &flow)
        panels_.erase(found);
}

void ATEMPanelSessions::traceLine(const std::string& line)
{
    if (!trace_)
        return;
    // Equal lines in a row are only counted: the same line three times prints once, and the next
    // different line is preceded by a note that it was repeated 3 times.
    if (line == lastTrace_) {
        ++lastTraceCount_;
        return;
    }
    if (lastTraceCount_ > 1)
        print("[atem]   \u2026 repeated " + std::to_string(lastTraceCount_) + "\u00D7");
    print("[atem] " + line);
    lastTrace_ = line;
    lastTraceCount_ = 1;
}

void ATEMPanelSessions::logHex(std::string_view title, std::span<const std::uint8_t> bytes)
{
    if (!trace_)
        return;
    std::string line(title);
    line += ": ";
    line += ATEMPanelLog::hex(bytes.first(std::min(bytes.size(), hexBytesTraced)));
    if (bytes.size() > hexBytesTraced)
        line += " \u2026";
    traceLine(line);
}

void ATEMPanelSessions::print(std::string_view line)
{
    if (hooks_.traceOutput)
        hooks_.traceOutput(line);
    else
        writeStandardOutput(line);
}

} // namespace palomir
