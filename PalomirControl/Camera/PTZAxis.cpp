/*
 * Converts axes to their names and back through one shared table, which lists the names in the
 * enum's order.
 */
#include "Camera/PTZAxis.h"

#include "Support/EnumNames.h"

namespace palomir {

namespace {

constexpr std::array<std::string_view, 5> kNames { "pan", "tilt", "zoom", "focus", "iris" };

} // namespace

std::string_view rawValue(PTZAxis axis)
{
    return enumName(kNames, axis);
}

std::optional<PTZAxis> ptzAxisNamed(std::string_view raw)
{
    return enumNamed<PTZAxis>(kNames, raw);
}

} // namespace palomir
