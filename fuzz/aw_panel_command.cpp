// Command texts as a panel sends them, after percent-decoding: decoding, acknowledgement and the
// inquiry answers must take any text.
#include "Panels/AW/PanelListener.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <variant>

using namespace palomir;

namespace {

bool inRange(double speed)
{
    return std::isfinite(speed) && speed >= -1.0 && speed <= 1.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto command = PanelListener::parse(text)) {
        if (std::holds_alternative<PanelListener::Command::Unhandled>(command->value))
            std::abort();
        if (auto* drive = std::get_if<PanelListener::Command::Drive>(&command->value); drive && !inRange(drive->speed))
            std::abort();
        if (auto* both = std::get_if<PanelListener::Command::DrivePanTilt>(&command->value);
            both && !(inRange(both->pan) && inRange(both->tilt)))
            std::abort();
    }
    if (auto speed = PanelListener::value(text); speed && !inRange(*speed))
        std::abort();
    PanelListener::acknowledgement(text);
    PanelListener::inquiryAnswer(text, PanelListener::CameraState {});
    return 0;
}
