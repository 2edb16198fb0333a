// Command texts as a panel sends them, after percent-decoding: decoding, acknowledgement and the
// inquiry answers must take any text.
#include "Panels/AW/AWPanelMessage.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <variant>

using namespace palomir;

namespace {

// Both ends count as valid, so exactly -1 and 1 pass; NaN and the infinities do not.
bool inRange(double speed)
{
    return std::isfinite(speed) && speed >= -1.0 && speed <= 1.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto command = AWPanelMessage::parse(text)) {
        // Text that gives no command has to come back as an empty result, never as an Unhandled
        // value.
        if (std::holds_alternative<AWPanelCommand::Unhandled>(command->value))
            std::abort();
        if (auto* drive = std::get_if<AWPanelCommand::Drive>(&command->value); drive && !inRange(drive->speed))
            std::abort();
        if (auto* both = std::get_if<AWPanelCommand::DrivePanTilt>(&command->value);
            both && !(inRange(both->pan) && inRange(both->tilt)))
            std::abort();
    }
    // An empty result is accepted for any text; only a number that is returned gets checked.
    if (auto speed = AWPanelMessage::value(text); speed && !inRange(*speed))
        std::abort();
    // The results are dropped: these two calls only have to return, whatever the bytes, even for
    // an empty text.
    AWPanelMessage::acknowledgement(text);
    AWPanelMessage::inquiryAnswer(text, AWPanelMessage::CameraState {});
    return 0;
}
