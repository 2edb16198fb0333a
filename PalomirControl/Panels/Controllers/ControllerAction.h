#pragma once

#include "Camera/PTZAxis.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace palomir {

// What a controller button asks of the application. Equal by case and payload.
//
// JSON form: an object with exactly one key, the case name, whose value is an object holding the
// payload: {"recallPreset": {"_0": 1}}, {"selectCamera": {"index": 0}}, {"stopAll": {}}.
struct ControllerAction {
    struct Axis {             // stop that axis of the selected camera (drive it at speed 0)
        PTZAxis axis;
        bool operator==(const Axis&) const = default;
    };
    struct RecallPreset {
        std::int64_t number;
        bool operator==(const RecallPreset&) const = default;
    };
    struct StorePreset {
        std::int64_t number;
        bool operator==(const StorePreset&) const = default;
    };
    struct SelectNextCamera {
        bool operator==(const SelectNextCamera&) const = default;
    };
    struct SelectPreviousCamera {
        bool operator==(const SelectPreviousCamera&) const = default;
    };
    struct SelectCamera {     // 0-based position in the camera list; out of range is ignored
        std::int64_t index;
        bool operator==(const SelectCamera&) const = default;
    };
    struct AutoFocus {
        bool on;
        bool operator==(const AutoFocus&) const = default;
    };
    struct OneTouchFocus {
        bool operator==(const OneTouchFocus&) const = default;
    };
    struct StopAll {
        bool operator==(const StopAll&) const = default;
    };

    // In declaration order; the index is the case's position in the JSON case-name table.
    using Case = std::variant<Axis, RecallPreset, StorePreset, SelectNextCamera, SelectPreviousCamera,
                              SelectCamera, AutoFocus, OneTouchFocus, StopAll>;

    static constexpr std::string_view kInvalidKeyCount = "Invalid number of keys found, expected one.";

    template <class T>
        requires std::is_constructible_v<Case, T>
    ControllerAction(T value) : value(std::move(value)) {}

    bool operator==(const ControllerAction&) const = default;

    std::string_view caseName() const;

    nlohmann::json toJSON() const;
    // Never throws. On failure gives no value and puts the reason in `error`.
    static std::optional<ControllerAction> fromJSON(const nlohmann::json& json, std::string& error);

    Case value;
};

} // namespace palomir
