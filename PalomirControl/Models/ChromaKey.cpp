/*
 * Supplies three ready-made keys and converts a key to and from a JSON object, reading it all or
 * nothing.
 */
#include "Models/ChromaKey.h"

#include <nlohmann/json.hpp>

namespace palomir {

namespace {

std::optional<double> number(const nlohmann::json& object, const char* key)
{
    // Whole numbers count too, so a stored 1 reads as 1.0; a string gives none.
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

} // namespace

ChromaKey ChromaKey::greenScreen()
{
    // The values are positional: enabled, red, green, blue, threshold, smoothing. Reordering the
    // struct's doubles would shift them unnoticed. Here the soft edge runs from 0.4 to 0.5.
    return {true, 0, 0.8, 0.15, 0.4, 0.1};
}

ChromaKey ChromaKey::blueScreen()
{
    return {true, 0.05, 0.2, 0.75, 0.4, 0.1};
}

ChromaKey ChromaKey::blackBackground()
{
    // The threshold is far smaller than for the coloured keys, so the soft edge already ends at
    // 0.22.
    return {true, 0, 0, 0, 0.12, 0.1};
}

nlohmann::json ChromaKey::toJSON() const
{
    return {{"isEnabled", isEnabled}, {"red", red},         {"green", green},
            {"blue", blue},           {"threshold", threshold}, {"smoothing", smoothing}};
}

std::optional<ChromaKey> ChromaKey::fromJSON(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto enabled = value.find("isEnabled");
    if (enabled == value.end() || !enabled->is_boolean())
        return std::nullopt;
    auto red = number(value, "red");
    auto green = number(value, "green");
    auto blue = number(value, "blue");
    auto threshold = number(value, "threshold");
    auto smoothing = number(value, "smoothing");
    if (!red || !green || !blue || !threshold || !smoothing)
        return std::nullopt;
    return ChromaKey{enabled->get<bool>(), *red, *green, *blue, *threshold, *smoothing};
}

} // namespace palomir
