#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace palomir {

// How lower thirds are keyed: a key colour in the unit RGB cube, the distance below which a colour
// is fully transparent, and the width of the soft edge above it.
struct ChromaKey {
    bool isEnabled = false;
    double red = 0;
    double green = 0.8;
    double blue = 0.15;
    double threshold = 0.4;
    double smoothing = 0.1;

    // The starting points offered to the operator; all three are enabled.
    static ChromaKey greenScreen();
    static ChromaKey blueScreen();
    static ChromaKey blackBackground();

    // The six field names as keys.
    nlohmann::json toJSON() const;
    // None unless all six keys are present with the right types. Never throws.
    static std::optional<ChromaKey> fromJSON(const nlohmann::json& value);

    bool operator==(const ChromaKey&) const = default;
};

} // namespace palomir
