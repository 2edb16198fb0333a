#pragma once

#include <QPalette>
#include <QString>

class QApplication;
class QLineEdit;
class QWidget;

namespace palomir {

// The look of the stock controls: Fusion with the design's check box and the dark palette, and one
// application style sheet that styles stock controls only (the design's own widgets paint
// themselves); the focus ring shows for keyboard focus only, on every control. Fusion and the
// sheet draw the same offscreen and under X11.
class Style {
public:
    static void apply(QApplication& application);
    static QPalette palette();
    static QString styleSheet();
};

// Gives a QLineEdit or QPlainTextEdit the field look (body font, inputSurface, lineStrong outline).
void palomirField(QWidget* field);
// Fixes a field's width at `width`, or wider where its placeholder would be cut: the whole hint
// shows before anything is typed.
void palomirFieldWidth(QLineEdit* field, int width);
// Gives a checkable tool button with an arrow the disclosure look: muted words and arrow on the
// sheet itself, no box whether open or shut.
void palomirDisclosure(QWidget* toggle);

} // namespace palomir
