// Every datagram that reaches the VISCA panel port goes through framing, decoding and the replies.
#include "Panels/VISCA/ViscaPanelMessage.h"

#include <cmath>
#include <cstdlib>
#include <variant>

namespace {

// Lets decoded commands through only with usable numbers: pan and tilt must lie within -1 to 1,
// while the speeds of zoom, focus and iris need only be finite. The remaining alternatives pass
// unchecked.
bool finite(const palomir::PanelCameraCommand::Case& command)
{
    return std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            using C = palomir::PanelCameraCommand;
            // NaN compares false with everything, so the bound on the magnitude turns away NaN and
            // infinity without a separate test.
            if constexpr (std::is_same_v<T, C::Axes>)
                return std::fabs(c.pan) <= 1 && std::fabs(c.tilt) <= 1;
            else if constexpr (std::is_same_v<T, C::Zoom> || std::is_same_v<T, C::Focus> || std::is_same_v<T, C::Iris>)
                return std::isfinite(c.speed);
            else
                return true;
        },
        command);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using palomir::ViscaPanelMessage;
    auto message = ViscaPanelMessage::fromDatagram({data, size});
    if (!message)
        return 0;
    // The message may be shorter than the datagram it was cut from, but not longer.
    if (message->bytes.empty() || message->bytes.back() != ViscaPanelMessage::kTerminator || message->bytes.size() > size
        || message->address < 0 || message->address > 15)
        std::abort();
    // The terminator ends the message: none comes before it.
    for (std::size_t i = 0; i + 1 < message->bytes.size(); ++i)
        if (message->bytes[i] == ViscaPanelMessage::kTerminator)
            std::abort();
    // A framed message that does not decode is a valid outcome and goes on to the replies below.
    if (auto decoded = message->decode(); decoded && (decoded->label.empty() || !finite(decoded->command)))
        std::abort();
    for (auto kind : {ViscaPanelMessage::Reply::acknowledgement, ViscaPanelMessage::Reply::completion,
                      ViscaPanelMessage::Reply::version}) {
        auto reply = message->reply(kind);
        if (reply.size() < 11 || reply[0] != 0x01 || reply[1] != 0x11 || reply.back() != ViscaPanelMessage::kTerminator)
            std::abort();
    }
    return 0;
}
