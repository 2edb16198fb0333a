#pragma once

#include "Camera/PTZAxis.h"
#include "Panels/Controllers/AnalogSource.h"
#include "Panels/Controllers/ButtonSource.h"
#include "Panels/Controllers/ControllerAction.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// How a game controller drives cameras: which analogue input moves which axis, which button asks
// for which action, and how raw stick travel becomes a speed. Plain value data; stored as
// unchanged (no validation or clamping): only shape() limits the effect of odd numbers.
//
// JSON form: an object with the five field names as keys. Each map is an array alternating key
// and value ([source, axis, source, axis, …]); when a key repeats, the later pair wins.
// Decoding applies no defaults: anything missing or malformed fails the whole mapping.
struct ControllerMapping {
    std::map<AnalogSource, PTZAxis> analog;             // an input without an entry drives nothing
    std::map<ButtonSource, ControllerAction> buttons;   // a button without an entry does nothing
    double deadZone = 0;        // raw travel, as a fraction of full travel, that counts as rest
    double responseCurve = 1;   // exponent of the response curve; below 1 acts as 1
    double maximumSpeed = 1;    // scale of the shaped value; held to 0…1 when used

    bool operator==(const ControllerMapping&) const = default;

    // Sticks on pan/tilt and zoom/focus, the triggers on zoom, face buttons on presets 1–4,
    // shoulders to change camera; dead zone 0.08, curve 2, full speed.
    static const ControllerMapping& standard();

    // Raw travel -1…1 to a signed speed -1…1: exactly 0 within the dead zone (and for NaN), then
    // the rest of the travel raised to the curve and scaled by the maximum speed.
    double shape(double raw) const;

    nlohmann::json toJSON() const;
    std::string encode() const;
    // Never throw. On failure give no value and, when `error` is given, the reason in it.
    static std::optional<ControllerMapping> fromJSON(const nlohmann::json& json, std::string* error = nullptr);
    static std::optional<ControllerMapping> decode(std::string_view bytes, std::string* error = nullptr);
};

} // namespace palomir
