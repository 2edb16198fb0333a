#pragma once

#include <optional>

namespace palomir {

// The transition styles a panel can choose, with the raw values panels send.
enum class ATEMTransitionStyle : int {
    mix = 0,
    dip = 1,
    wipe = 2,
    dve = 3,
    sting = 4,
};

// A style is made from the raw values 0 to 4 only.
inline std::optional<ATEMTransitionStyle> transitionStyleFromRaw(int raw)
{
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<ATEMTransitionStyle>(raw);
}

} // namespace palomir
