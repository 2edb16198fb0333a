#pragma once

#include "Panels/ATEM/ATEMTransitionStyle.h"

#include <string>
#include <variant>

namespace palomir {

// What a panel asks the switcher for. What each case does to the programme is the application's
// business; equality compares the case and its values.
struct ATEMCommand {
    struct SetProgram {
        int source = 0;
        bool operator==(const SetProgram&) const = default;
    };
    struct SetPreview {
        int source = 0;
        bool operator==(const SetPreview&) const = default;
    };
    // Lever position as a fraction, 0 to 1.
    struct TransitionPosition {
        double position = 0;
        bool operator==(const TransitionPosition&) const = default;
    };
    struct TransitionStyle {
        ATEMTransitionStyle style = ATEMTransitionStyle::mix;
        bool operator==(const TransitionStyle&) const = default;
    };
    struct TransitionRate {
        int frames = 0;
        bool operator==(const TransitionRate&) const = default;
    };
    // Keyer numbers are 1-based.
    struct DownstreamKeyOnAir {
        int keyer = 1;
        bool onAir = false;
        bool operator==(const DownstreamKeyOnAir&) const = default;
    };
    struct DownstreamKeyAuto {
        int keyer = 1;
        bool operator==(const DownstreamKeyAuto&) const = default;
    };
    struct DownstreamKeyTie {
        int keyer = 1;
        bool tied = false;
        bool operator==(const DownstreamKeyTie&) const = default;
    };
    // A code that is neither understood nor deliberately ignored.
    struct Unhandled {
        std::string code;
        bool operator==(const Unhandled&) const = default;
    };
    struct Cut {
        bool operator==(const Cut&) const = default;
    };
    struct Auto {
        bool operator==(const Auto&) const = default;
    };
    struct FadeToBlack {
        bool operator==(const FadeToBlack&) const = default;
    };

    using Value = std::variant<SetProgram, SetPreview, TransitionPosition, TransitionStyle, TransitionRate,
                               DownstreamKeyOnAir, DownstreamKeyAuto, DownstreamKeyTie, Unhandled, Cut, Auto,
                               FadeToBlack>;
    Value value;

    bool operator==(const ATEMCommand&) const = default;
};

} // namespace palomir
