// Datagrams from many panels interleaved with housekeeping passes. However they are spoofed or
// garbled, the panel table and every flow's unacknowledged packets stay within their bounds.
//
// Input: records of [op][length][bytes…]. op bits 0-4 pick the sender's port; bit 7 set makes the
// record a housekeeping pass after (length × 10 ms) instead of a datagram.
#include "Panels/ATEM/ATEMPanelSessions.h"
#include "Panels/ATEM/InitialState.h"

#include <cstdlib>

using namespace palomir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto dump = InitialState::dump(0, 0, {});
    auto now = ATEMPanelSessions::Clock::time_point{};
    ATEMPanelSessions* self = nullptr;
    ATEMPanelSessions sessions{ATEMPanelSessions::Hooks{
        .send = [](const std::vector<std::uint8_t>&, const PalomirUDPPeer&) {},
        .establish =
            [&](PanelFlow& flow) {
                flow.isEstablished = true;
                self->enqueueReliable(dump, flow);
            },
        // Every command changes the switcher, which every panel then hears about.
        .handleInbound =
            [&](const std::string&, const std::vector<std::uint8_t>&) {
                self->enqueueReliableToEstablished({ATEMMessage::programInput(1)});
            },
        .heardFrom = [](const std::string&) {},
        .traceOutput = [](std::string_view) {},
        .now = [&] { return now; },
    }};
    self = &sessions;
    sessions.setTrace(true);

    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t op = data[at];
        const std::size_t length = data[at + 1];
        at += 2;
        if (op & 0x80) {
            now += std::chrono::milliseconds(10 * length);
            sessions.tick();
        } else {
            const std::size_t taken = std::min(length, size - at);
            sessions.ingest({data + at, taken}, {"127.0.0.1", static_cast<std::uint16_t>(50000 + (op & 0x1F)), {}});
            at += taken;
        }
        if (sessions.panels().size() > ATEMPanelSessions::maxFlows)
            std::abort();
        for (const auto& [key, flow] : sessions.panels())
            if (flow->inFlight.size() > ATEMPanelSessions::maxInFlight)
                std::abort();
    }
    return 0;
}
