/*
 * Turns controller actions into JSON and back. An action is written as an object whose single key
 * is the case name and whose value is an inner object with the payload. Writing picks the key by
 * the variant's index; reading finds the key's position in the same table and builds the payload
 * from that position, so table, variant and switch must agree in order.
 */
#include "Panels/Controllers/ControllerAction.h"

#include "Support/EnumNames.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace palomir {

namespace {

using json = nlohmann::json;

// The length is tied to the variant but the order is not checked: "selectCamera" at position 5
// must match both the variant's sixth alternative and case 5 in payload.
constexpr std::array<std::string_view, std::variant_size_v<ControllerAction::Case>> kCaseNames {
    "axis", "recallPreset", "storePreset", "selectNextCamera", "selectPreviousCamera",
    "selectCamera", "autoFocus", "oneTouchFocus", "stopAll",
};

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::optional<std::int64_t> integerMember(const json& inner, const char* key)
{
    auto it = inner.find(key);
    if (it == inner.end())
        return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned values.
    // 9223372036854775808, one above the int64 maximum, is refused here instead of turning
    // negative.
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    // Floating-point numbers end here too, so 3.0 is refused although it is whole.
    return std::nullopt;
}

// The payload of one case from its inner object, or no value when a member is missing or of
// the wrong type. Members the case does not use are ignored.
std::optional<ControllerAction> payload(std::size_t caseIndex, const json& inner)
{
    switch (caseIndex) {
    case 0: {
        auto it = inner.find("_0");
        if (it == inner.end() || !it->is_string())
            return std::nullopt;
        auto axis = ptzAxisNamed(it->get_ref<const std::string&>());
        if (!axis)
            return std::nullopt;
        return ControllerAction::Axis { *axis };
    }
    case 1:
        if (auto n = integerMember(inner, "_0"))
            return ControllerAction::RecallPreset { *n };
        return std::nullopt;
    case 2:
        if (auto n = integerMember(inner, "_0"))
            return ControllerAction::StorePreset { *n };
        return std::nullopt;
    case 3:
        return ControllerAction::SelectNextCamera {};
    case 4:
        return ControllerAction::SelectPreviousCamera {};
    case 5:
        if (auto n = integerMember(inner, "index"))
            return ControllerAction::SelectCamera { *n };
        return std::nullopt;
    case 6: {
        auto it = inner.find("_0");
        if (it == inner.end() || !it->is_boolean())
            return std::nullopt;
        return ControllerAction::AutoFocus { it->get<bool>() };
    }
    case 7:
        return ControllerAction::OneTouchFocus {};
    // Position 8, "stopAll", lands here.
    default:
        return ControllerAction::StopAll {};
    }
}

} // namespace

std::string_view ControllerAction::caseName() const
{
    return kCaseNames[value.index()];
}

json ControllerAction::toJSON() const
{
    // The generic lambda takes the alternatives without a payload and gives an empty object, as in
    // {"stopAll":{}}. A new alternative with a payload needs its own lambda, or its value is
    // silently dropped.
    json inner = std::visit(Overloaded {
        [](const Axis& a) { return json { { "_0", std::string(rawValue(a.axis)) } }; },
        [](const RecallPreset& p) { return json { { "_0", p.number } }; },
        [](const StorePreset& p) { return json { { "_0", p.number } }; },
        [](const SelectCamera& s) { return json { { "index", s.index } }; },
        [](const AutoFocus& f) { return json { { "_0", f.on } }; },
        [](const auto&) { return json::object(); },
    }, value);
    json out = json::object();
    out[std::string(caseName())] = std::move(inner);
    return out;
}

std::optional<ControllerAction> ControllerAction::fromJSON(const json& object, std::string& error)
{
    if (!object.is_object()) {
        error = "An action must be a JSON object.";
        return std::nullopt;
    }
    // Keys that name no case are ignored; exactly one case key must remain.
    std::optional<std::size_t> found;
    int caseKeys = 0;
    for (const auto& [key, _] : object.items()) {
        if (auto index = enumNamed<std::size_t>(kCaseNames, key)) {
            found = *index;
            ++caseKeys;
        }
    }
    // Two known keys, such as "axis" beside "stopAll", fail just as none does. Past this check,
    // found is certain to hold a position.
    if (caseKeys != 1) {
        error = kInvalidKeyCount;
        return std::nullopt;
    }
    const json& inner = object.at(std::string(kCaseNames[*found]));
    std::string context = "The action \"" + std::string(kCaseNames[*found]) + "\"";
    if (!inner.is_object()) {
        error = context + " must hold a JSON object.";
        return std::nullopt;
    }
    auto action = payload(*found, inner);
    // The error text is written only on failure; after a success it keeps whatever the caller had
    // in it.
    if (!action)
        error = context + " is missing its value or holds one of the wrong type.";
    return action;
}

} // namespace palomir
