/*
 * Converts controller stick and trigger inputs to raw names and readable titles, and raw names
 * back to inputs, through two text tables. Both follow the enumerators' order, so reordering the
 * enum means reordering both tables.
 */
#include "Panels/Controllers/AnalogSource.h"

#include "Support/EnumNames.h"

namespace palomir {

namespace {

constexpr std::array<std::string_view, 6> kNames {
    "leftStickX", "leftStickY", "rightStickX", "rightStickY", "leftTrigger", "rightTrigger",
};

constexpr std::array<std::string_view, 6> kTitles {
    "Left stick — horizontal", "Left stick — vertical", "Right stick — horizontal",
    "Right stick — vertical", "Left trigger", "Right trigger",
};

} // namespace

std::string_view rawValue(AnalogSource source)
{
    return enumName(kNames, source);
}

std::string_view title(AnalogSource source)
{
    return enumName(kTitles, source);
}

std::optional<AnalogSource> analogSourceNamed(std::string_view raw)
{
    return enumNamed<AnalogSource>(kNames, raw);
}

} // namespace palomir
