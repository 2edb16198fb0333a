#pragma once

#include <QColor>

class QDialog;

namespace palomir {

// The frame of a sheet over a window: window-modal, filled with its background role, `text` as its
// text colour, the page behind it dimmed while it shows.
class SheetFrame {
public:
    SheetFrame() = delete;

    static void apply(QDialog& sheet, const QColor& background);
};

} // namespace palomir
