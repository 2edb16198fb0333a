#include "Camera/PTZAxis.h"

namespace palomir {

namespace {

constexpr std::array<std::string_view, 5> kRawValues = {"pan", "tilt", "zoom", "focus", "iris"};

} // namespace

const std::array<PTZAxis, 5>& PTZAxis::allCases()
{
    static constexpr std::array<PTZAxis, 5> cases = {pan, tilt, zoom, focus, iris};
    return cases;
}

std::optional<PTZAxis> PTZAxis::fromRawValue(std::string_view raw)
{
    for (auto axis : allCases())
        if (axis.rawValue() == raw)
            return axis;
    return std::nullopt;
}

std::string_view PTZAxis::rawValue() const { return kRawValues[kind_]; }

} // namespace palomir
