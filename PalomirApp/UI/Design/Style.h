#pragma once

#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace palomir {

// The look of the stock controls: Fusion with the dark palette, and one application style sheet
// that styles stock controls only (the design's own widgets paint themselves). Fusion and the
// sheet draw the same offscreen and under X11.
class Style {
public:
    static void apply(QApplication& application);
    static QPalette palette();
    static QString styleSheet();
};

// Gives a QLineEdit or QPlainTextEdit the field look (body font, inputSurface, lineStrong outline).
void palomirField(QWidget* field);
// Gives a sheet its look: window-modal, filled with `background`, `text` its text colour.
void palomirSheet(QWidget* sheet);

} // namespace palomir
