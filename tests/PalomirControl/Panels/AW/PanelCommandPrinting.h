/*
 * Prints AW panel commands as short calls when a GoogleTest assertion fails. GoogleTest finds
 * PrintTo by argument-dependent lookup, so it has to stay in the command's own namespace and be
 * included wherever commands are compared.
 */
#pragma once

#include "Panels/AW/AWPanelCommand.h"
#include "Support/NumberText.h"

#include <ostream>
#include <variant>

namespace palomir {

// Readable commands in test failures, e.g. drive(pan, 0.6122448979591837).
inline void PrintTo(const AWPanelCommand& command, std::ostream* out)
{
    using Command = AWPanelCommand;
    // Each alternative of the variant picks its branch at compile time. The last branch takes
    // whatever is not named above it and reads `text`, so a new alternative without that member
    // won't compile until it has its own branch. Switches print as 1 or 0, as in autoFocus(1).
    std::visit(
        [out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Command::Drive>)
                *out << "drive(" << rawValue(value.axis) << ", " << NumberText::shortest(value.speed) << ")";
            else if constexpr (std::is_same_v<T, Command::DrivePanTilt>)
                *out << "drivePanTilt(" << NumberText::shortest(value.pan) << ", " << NumberText::shortest(value.tilt) << ")";
            else if constexpr (std::is_same_v<T, Command::RecallPreset>)
                *out << "recallPreset(" << value.number << ")";
            else if constexpr (std::is_same_v<T, Command::StorePreset>)
                *out << "storePreset(" << value.number << ")";
            else if constexpr (std::is_same_v<T, Command::AutoFocus>)
                *out << "autoFocus(" << value.on << ")";
            else if constexpr (std::is_same_v<T, Command::AutoIris>)
                *out << "autoIris(" << value.on << ")";
            else if constexpr (std::is_same_v<T, Command::PowerOn>)
                *out << "powerOn(" << value.on << ")";
            else
                *out << "unhandled(\"" << value.text << "\")";
        },
        command.value);
}

} // namespace palomir
