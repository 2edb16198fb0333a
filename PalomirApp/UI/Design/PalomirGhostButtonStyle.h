#pragma once

#include "UI/Design/Palette.h"

namespace palomir {

// A secondary action: a semibold label in `tint` on the panel colour, outlined in lineStrong.
struct PalomirGhostButtonStyle {
    bool compact = false;
    QColor tint = Palette::text();
};

} // namespace palomir
