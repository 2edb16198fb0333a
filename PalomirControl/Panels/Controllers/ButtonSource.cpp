/*
 * Gives controller buttons their raw names and readable titles, and finds a button again from its
 * raw name.
 */
#include "Panels/Controllers/ButtonSource.h"

#include "Support/EnumNames.h"

namespace palomir {

namespace {

// Both tables run in enumerator order: a button inserted mid-enum needs its entry at the same
// place in each, or later buttons take a neighbour's text.
constexpr std::array<std::string_view, 14> kNames {
    "a", "b", "x", "y", "leftShoulder", "rightShoulder", "menu", "options",
    "leftStickButton", "rightStickButton", "dpadUp", "dpadDown", "dpadLeft", "dpadRight",
};

constexpr std::array<std::string_view, 14> kTitles {
    "A / Cross", "B / Circle", "X / Square", "Y / Triangle", "Left shoulder", "Right shoulder",
    "Menu", "Options", "Left stick click", "Right stick click",
    "D-pad up", "D-pad down", "D-pad left", "D-pad right",
};

} // namespace

std::string_view rawValue(ButtonSource source)
{
    return enumName(kNames, source);
}

std::string_view title(ButtonSource source)
{
    return enumName(kTitles, source);
}

std::optional<ButtonSource> buttonSourceNamed(std::string_view raw)
{
    return enumNamed<ButtonSource>(kNames, raw);
}

} // namespace palomir
