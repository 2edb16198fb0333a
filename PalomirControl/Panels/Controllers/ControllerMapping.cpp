/*
 * Turns raw stick travel into camera speed, and converts a controller mapping to and from JSON.
 * Decoding runs from bytes through decode and fromJSON to decodeMapping, whose helpers throw
 * DecodeFailure at the first thing they cannot use; fromJSON catches it and returns no value with
 * a reason. Encoding walks the two maps and writes the alternating arrays that pairs reads back.
 * The standard mapping is built once and shared.
 */
#include "Panels/Controllers/ControllerMapping.h"

#include "Support/JSONValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace palomir {

namespace {

using json = nlohmann::json;

// Thrown inside the decoder only; fromJSON turns it into its result.
struct DecodeFailure {
    std::string reason;
};

// Returns a reference into the caller's object, so that object must outlive its use. An absent key
// throws; no default takes its place.
const json& member(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        throw DecodeFailure { std::string("The mapping has no \"") + key + "\"." };
    return *it;
}

// Integers pass as well as fractions, so 1 reads as 1.0, while a string, a boolean or null throws.
// The range is not checked here.
double number(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_number())
        throw DecodeFailure { std::string("\"") + key + "\" must be a number." };
    return value.get<double>();
}

// Pairs in array order, so a repeated key ends with its later value.
template <class Key, class Value, class KeyOf, class ValueOf>
std::map<Key, Value> pairs(const json& object, const char* key, KeyOf keyOf, ValueOf valueOf)
{
    const json& array = member(object, key);
    if (!array.is_array())
        throw DecodeFailure { std::string("\"") + key + "\" must be an array." };
    if (array.size() % 2 != 0)
        throw DecodeFailure { std::string("\"") + key + "\" must alternate keys and values." };
    std::map<Key, Value> out;
    // The even length checked above keeps i + 1 a valid index. insert_or_assign makes [k, v1, k,
    // v2] end with v2, where insert would keep v1, and unlike operator[] it needs no default
    // constructor, which ControllerAction lacks.
    for (std::size_t i = 0; i < array.size(); i += 2)
        out.insert_or_assign(keyOf(array[i]), valueOf(array[i + 1]));
    return out;
}

// A value that is not a string and a name the lookup does not know end in the same exception,
// whose text shows the value as JSON.
template <class Enum>
Enum named(const json& value, std::optional<Enum> (*lookup)(std::string_view), const char* what)
{
    if (value.is_string()) {
        if (auto found = lookup(value.get_ref<const std::string&>()))
            return *found;
    }
    throw DecodeFailure { std::string("Unknown ") + what + " " + value.dump() + "." };
}

// Keys other than the five read here are ignored. With several mistakes, the reason names the
// first one met in the order below.
ControllerMapping decodeMapping(const json& object)
{
    if (!object.is_object())
        throw DecodeFailure { "The mapping must be a JSON object." };
    ControllerMapping mapping;
    mapping.analog = pairs<AnalogSource, PTZAxis>(object, "analog",
        [](const json& k) { return named(k, &analogSourceNamed, "analogue source"); },
        [](const json& v) { return named(v, &ptzAxisNamed, "axis"); });
    mapping.buttons = pairs<ButtonSource, ControllerAction>(object, "buttons",
        [](const json& k) { return named(k, &buttonSourceNamed, "button"); },
        [](const json& v) {
            // An action's failure arrives as a result, so it is thrown on as a DecodeFailure: one
            // bad action fails the whole mapping.
            std::string error;
            auto action = ControllerAction::fromJSON(v, error);
            if (!action)
                throw DecodeFailure { error };
            return *action;
        });
    mapping.deadZone = number(object, "deadZone");
    mapping.responseCurve = number(object, "responseCurve");
    mapping.maximumSpeed = number(object, "maximumSpeed");
    return mapping;
}

ControllerMapping makeStandard()
{
    using A = ControllerAction;
    ControllerMapping m;
    // Sources are unique keys but axes may repeat: the right stick and the right trigger both
    // drive zoom.
    m.analog = {
        { AnalogSource::leftStickX, PTZAxis::pan },
        { AnalogSource::leftStickY, PTZAxis::tilt },
        { AnalogSource::rightStickY, PTZAxis::zoom },
        { AnalogSource::rightStickX, PTZAxis::focus },
        { AnalogSource::rightTrigger, PTZAxis::zoom },
    };
    m.buttons = {
        { ButtonSource::a, A::RecallPreset { 1 } },
        { ButtonSource::b, A::RecallPreset { 2 } },
        { ButtonSource::x, A::RecallPreset { 3 } },
        { ButtonSource::y, A::RecallPreset { 4 } },
        { ButtonSource::leftShoulder, A::SelectPreviousCamera {} },
        { ButtonSource::rightShoulder, A::SelectNextCamera {} },
        { ButtonSource::menu, A::StopAll {} },
        { ButtonSource::options, A::OneTouchFocus {} },
    };
    m.deadZone = 0.08;
    m.responseCurve = 2.0;
    m.maximumSpeed = 1.0;
    return m;
}

} // namespace

const ControllerMapping& ControllerMapping::standard()
{
    static const ControllerMapping mapping = makeStandard();
    return mapping;
}

// With the standard numbers, 0.54 gives t = (0.54 - 0.08) / 0.92 = 0.5, and 0.5 squared is a speed
// of 0.25; -0.54 gives -0.25. Subtracting the dead zone lets the speed grow from 0 at its edge
// instead of jumping.
double ControllerMapping::shape(double raw) const
{
    double a = std::fabs(raw);
    if (!(a > deadZone))   // also NaN
        return 0;
    // Held to 0…1 (NaN as 0): a dead zone of 1 or more, or of -∞, would otherwise give a negative
    // or NaN base, and a fractional power of either is NaN.
    double t = (a - deadZone) / (1 - deadZone);
    t = t > 0 ? std::min(t, 1.0) : 0.0;
    // The comparison is false for NaN, so a NaN curve also acts as 1, a straight line.
    double p = responseCurve > 1 ? responseCurve : 1;
    double e = std::pow(t, p);
    // A NaN speed stops rather than letting NaN through to a camera.
    double s = maximumSpeed > 0 ? std::min(maximumSpeed, 1.0) : 0.0;
    return raw < 0 ? -(s * e) : s * e;
}

// std::map iterates in key order, so equal mappings give equal arrays whatever order their entries
// were added in.
json ControllerMapping::toJSON() const
{
    json analogPairs = json::array();
    for (const auto& [source, axis] : analog) {
        analogPairs.push_back(std::string(rawValue(source)));
        analogPairs.push_back(std::string(rawValue(axis)));
    }
    json buttonPairs = json::array();
    for (const auto& [source, action] : buttons) {
        buttonPairs.push_back(std::string(rawValue(source)));
        buttonPairs.push_back(action.toJSON());
    }
    return json {
        { "analog", std::move(analogPairs) },
        { "buttons", std::move(buttonPairs) },
        { "deadZone", deadZone },
        { "responseCurve", responseCurve },
        { "maximumSpeed", maximumSpeed },
    };
}

std::string ControllerMapping::encode() const
{
    return toJSON().dump();
}

// The second handler takes exceptions from below the decoder, such as a failed allocation. The
// error text is written only on failure and keeps its old content on success.
std::optional<ControllerMapping> ControllerMapping::fromJSON(const json& object, std::string* error)
{
    try {
        return decodeMapping(object);
    } catch (const DecodeFailure& failure) {
        if (error)
            *error = failure.reason;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
    }
    return std::nullopt;
}

std::optional<ControllerMapping> ControllerMapping::decode(std::string_view bytes, std::string* error)
{
    json object = JSONValue::parse(bytes);
    if (object.is_discarded()) {
        if (error)
            *error = "The mapping is not valid JSON.";
        return std::nullopt;
    }
    return fromJSON(object, error);
}

} // namespace palomir
