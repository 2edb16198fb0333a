// A packet payload from a panel: cut into frames, each turned into a command.
#include "Panels/ATEM/ATEMMessage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t covered = 0;
    for (const auto& frame : palomir::ATEMMessage::split({data, size})) {
        // Every frame counts as its data plus 8 bytes: two frames with 4 data bytes each make 24,
        // and the input must be at least that long.
        covered += frame.data.size() + 8;
        if (frame.code.size() != 0 && frame.code.size() != 4)
            std::abort();
        auto command = palomir::ATEMMessage::parseCommand(frame.code, frame.data);
        // The range test is negated so that a NaN position aborts too.
        if (auto* position = command ? std::get_if<palomir::ATEMCommand::TransitionPosition>(&command->value) : nullptr;
            position && !(position->position >= 0 && position->position <= 1))
            std::abort();
    }
    if (covered > size)
        std::abort();
    return 0;
}
