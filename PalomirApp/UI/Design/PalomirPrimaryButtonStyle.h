#pragma once

#include <QColor>

#include <optional>

namespace palomir {

// The main action of a card or sheet: onAccent bold label on the accent gradient, or on `fill`.
struct PalomirPrimaryButtonStyle {
    bool compact = false;
    std::optional<QColor> fill;
};

} // namespace palomir
