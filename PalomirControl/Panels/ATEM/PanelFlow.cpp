/*
 * Tracks reliable delivery in both directions for one panel session. Packets wait in inFlight
 * until acknowledge drops them; meanwhile packetsToResend and stalePackets copy them out again and
 * stamp them. For arriving packets, isNextReliable checks the order and markHandled moves it on.
 * Ids are compared by their distance round the circle, so the order survives a wrap.
 */
#include "Panels/ATEM/PanelFlow.h"

#include <algorithm>

namespace palomir {

namespace {

constexpr int idCircle = 32'768;
constexpr int halfCircle = 16'384;

// Steps forward from one id to the other. Adding the circle corrects C++'s negative remainder:
// 32,767 to 0 is -32,767, then 1. From 5 back to 3 is 32,766, past the half circle, which is how
// callers tell behind from ahead.
int circleDistance(std::uint16_t from, std::uint16_t to)
{
    return ((int(to) - int(from)) % idCircle + idCircle) % idCircle;
}

} // namespace

PanelFlow::PanelFlow(PalomirUDPPeer peer, std::uint16_t sessionID, std::uint16_t clientUID, Clock::time_point now)
    : peer(std::move(peer))
    , sessionID(sessionID)
    , clientUID(clientUID)
    , lastHeard(now)
{
}

void PanelFlow::acknowledge(std::uint16_t upTo)
{
    if (std::erase_if(inFlight, [&](const auto& entry) { return circleDistance(entry.first, upTo) < halfCircle; }) > 0)
        hasAcknowledged = true;
}

std::vector<ATEMPacket> PanelFlow::packetsToResend(std::uint16_t from, Clock::time_point now)
{
    std::vector<ATEMPacket> packets;
    for (auto& [id, entry] : inFlight) {
        // The requested id has distance 0 and would count as already passed, so it is let through
        // first.
        if (id != from && circleDistance(id, from) < halfCircle)
            continue;
        entry.lastSent = now;
        ++entry.tries;
        packets.push_back(entry.packet);
    }
    if (!packets.empty())
        lastSent = now;
    return packets;
}

PanelFlow::StaleResult PanelFlow::stalePackets(std::chrono::duration<double> olderThan, Clock::time_point now, int maxTries)
{
    auto due = [&](const InFlight& entry) { return now - entry.lastSent > olderThan; };
    // Checked before anything is stamped, so an exhausted flow keeps its entries unchanged. tries
    // starts at 1: with maxTries 3 a packet goes out twice more before this trips.
    for (const auto& [id, entry] : inFlight)
        if (due(entry) && entry.tries >= maxTries)
            return {{}, true};

    StaleResult result;
    for (auto& [id, entry] : inFlight) {
        if (!due(entry))
            continue;
        entry.lastSent = now;
        ++entry.tries;
        result.resend.push_back(entry.packet);
    }
    if (!result.resend.empty())
        lastSent = now;
    return result;
}

std::optional<PanelFlow::Clock::time_point> PanelFlow::waitingSince() const
{
    // Compares times because the map sorts by number: after a wrap, id 0 comes first though 32,767
    // was sent earlier.
    const auto oldest = std::min_element(inFlight.begin(), inFlight.end(), [](const auto& a, const auto& b) {
        return a.second.firstSent < b.second.firstSent;
    });
    if (oldest == inFlight.end())
        return std::nullopt;
    return oldest->second.firstSent;
}

std::uint16_t PanelFlow::nextPacketID()
{
    // Ids are 15-bit: panels expect 32,767 to be followed by 0, and ignore a 1 there.
    localSequence = std::uint16_t((localSequence + 1) % idCircle);
    return localSequence;
}

bool PanelFlow::isNextReliable(std::uint16_t packetID) const
{
    return !handledReliable || circleDistance(remoteSequence, packetID) == 1;
}

void PanelFlow::markHandled(std::uint16_t packetID)
{
    remoteSequence = packetID;
    handledReliable = true;
}

} // namespace palomir
