#pragma once

#include "Net/PalomirUDPPeer.h"
#include "Panels/ATEM/ATEMPacket.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

// One connected panel's session: who it is, how far each side's reliable packets have got, and the
// packets it has not acknowledged yet. Packet ids live on a 15-bit circle.
class PanelFlow {
public:
    using Clock = std::chrono::steady_clock;

    struct InFlight {
        ATEMPacket packet; // exactly as first sent
        Clock::time_point lastSent;
        int tries = 1;
        Clock::time_point firstSent;
    };

    struct StaleResult {
        std::vector<ATEMPacket> resend;
        bool exhausted = false;
    };

    PanelFlow(PalomirUDPPeer peer, std::uint16_t sessionID, std::uint16_t clientUID, Clock::time_point now);

    // Forgets every packet at or up to 16,383 ids before the acknowledged one.
    void acknowledge(std::uint16_t upTo);

    // The packets from `from` on, in ascending id order, stamped as sent again.
    std::vector<ATEMPacket> packetsToResend(std::uint16_t from, Clock::time_point now);

    // Packets unacknowledged for longer than `olderThan`, stamped as sent again; nothing and
    // `exhausted` when one of them has already been sent `maxTries` times.
    StaleResult stalePackets(std::chrono::duration<double> olderThan, Clock::time_point now, int maxTries);

    // When the oldest packet still unacknowledged was first sent; none when every one was.
    std::optional<Clock::time_point> waitingSince() const;

    // The packet id after the last one given, counting 1…32,766 round.
    std::uint16_t nextPacketID();

    // Whether a reliable packet is the next one in order: the first of the flow whatever its id,
    // then only the id after the last handled. A copy resent because our acknowledgement was lost
    // is not (handling it again would turn one cut into two), nor is one that overtook a lost
    // packet: the panel resends from the gap once the acknowledgement stays at the last in order.
    bool isNextReliable(std::uint16_t packetID) const;
    void markHandled(std::uint16_t packetID);

    PalomirUDPPeer peer; // every send goes to its raw address
    std::uint16_t sessionID;
    std::uint16_t clientUID;
    bool isEstablished = false;
    Clock::time_point lastHeard;
    std::optional<Clock::time_point> lastSent; // none: never
    std::uint16_t localSequence = 0;
    std::uint16_t remoteSequence = 0; // the last reliable packet id handled in order
    bool handledReliable = false;
    std::map<std::uint16_t, InFlight> inFlight;
    bool hasAcknowledged = false; // any reliable packet of ours, ever
    // The panel acknowledged the hello's answer, so the hello's source address is its own: until
    // then the flow gets that answer alone, a few times, and nothing of what it sends is handled.
    bool addressProven = false;
    int helloAnswers = 0; // sends of the hello's answer while unproven
    Clock::time_point helloAnsweredAt;
};

} // namespace palomir
