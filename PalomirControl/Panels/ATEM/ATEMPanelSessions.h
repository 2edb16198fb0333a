#pragma once

#include "Panels/ATEM/ATEMMessage.h"
#include "Panels/ATEM/ATEMPacket.h"
#include "Panels/ATEM/PanelFlow.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The session half of the switcher emulation: the hello and its answer, session ids, reliable
// delivery with acknowledgements and resends, keep-alives, dropping silent panels, and the "[atem] "
// trace. It owns no socket and no thread: its owner feeds it datagrams and housekeeping passes one
// at a time, and every datagram it sends leaves through `send`.
class ATEMPanelSessions {
public:
    using Clock = PanelFlow::Clock;

    static constexpr std::size_t maxPayload = 1'200;
    static constexpr std::size_t maxFlows = 16;
    // One host's share of the flows, so panel software (or anyone) on one host leaves room for
    // the panels of others.
    static constexpr std::size_t maxFlowsPerHost = 4;
    static constexpr std::size_t maxInFlight = 256;
    static constexpr std::chrono::milliseconds housekeepingPeriod{60};
    static constexpr std::chrono::duration<double> resendAge{0.12};
    static constexpr int maxTries = 40;
    // Before a flow has acknowledged any reliable packet its acknowledgement of the hello's answer
    // may have been forged as blindly as the hello, so its state dump goes only this many times.
    static constexpr int maxTriesBeforeAcknowledged = 5;
    // Sends of a hello's answer to a panel that has not acknowledged it, this far apart: a hello
    // from a forged address draws at most this many answers of a hello's size.
    static constexpr int helloAnswerSends = 3;
    static constexpr std::chrono::duration<double> helloAnswerRepeat{0.25};
    static constexpr std::chrono::seconds silenceLimit{5};
    static constexpr std::chrono::seconds exhaustedSilenceLimit{2};
    static constexpr std::chrono::seconds keepAliveQuiet{1};
    // An established panel heard from this recently is alive (its keep-alives draw an answer every
    // second) and never gives its place to a newcomer.
    static constexpr std::chrono::seconds aliveWithin{2};

    struct Hooks {
        // One datagram to a panel.
        std::function<void(const std::vector<std::uint8_t>& bytes, const PalomirUDPPeer& peer)> send;
        // A flow whose panel acknowledged the hello's answer: mark it established and send the dump.
        std::function<void(PanelFlow& flow)> establish;
        // One inbound command frame, in order.
        std::function<void(const std::string& code, const std::vector<std::uint8_t>& data)> handleInbound;
        // The host of every parsed packet's sender.
        std::function<void(const std::string& host)> heardFrom;
        // One finished trace line, "[atem] " included; standard output when absent.
        std::function<void(std::string_view line)> traceOutput;
        // The time source; the steady clock when absent.
        std::function<Clock::time_point()> now;
    };

    explicit ATEMPanelSessions(Hooks hooks);

    void ingest(std::span<const std::uint8_t> datagram, const PalomirUDPPeer& peer);
    void enqueueReliable(const std::vector<ATEMMessage>& messages, PanelFlow& flow);
    // The same messages to every established flow; safe although a flow may be dropped on the way.
    void enqueueReliableToEstablished(const std::vector<ATEMMessage>& messages);
    void rawSend(ATEMPacket packet, PanelFlow& flow, bool markRetransmit);

    // One housekeeping pass; returns how many flows are established afterwards.
    int tick();

    // Forgets every panel; the session counter and the trace state stay.
    void clear() { panels_.clear(); }

    const std::map<std::string, std::shared_ptr<PanelFlow>>& panels() const { return panels_; }

    void setTrace(bool on) { trace_ = on; }
    void traceLine(const std::string& line);
    void logHex(std::string_view title, std::span<const std::uint8_t> bytes);

private:
    Clock::time_point now() const;
    void handleHello(const ATEMPacket& packet, const PalomirUDPPeer& peer);
    // Makes room for a new flow from `host`; false when every flow in its way is a live panel.
    bool makeRoom(const std::string& host, const std::string& key);
    void proveAddress(PanelFlow& flow);
    void handlePacket(const ATEMPacket& packet, PanelFlow& flow);
    std::uint16_t allocateSessionID(std::uint16_t offered);
    void sendHelloAnswer(std::uint16_t helloSession, PanelFlow& flow);
    void sendAck(std::uint16_t ackID, PanelFlow& flow);
    void sendKeepAlive(PanelFlow& flow);
    // One reliable packet, kept until acknowledged; false when the flow was dropped instead.
    bool sendReliable(std::vector<std::uint8_t> payload, PanelFlow& flow);
    void drop(const PanelFlow& flow, const std::string& reason);
    void print(std::string_view line);

    Hooks hooks_;
    std::map<std::string, std::shared_ptr<PanelFlow>> panels_;
    std::uint16_t sessionCounter_ = 256;
    bool trace_;
    std::string lastTrace_;
    int lastTraceCount_ = 0;
};

} // namespace palomir
