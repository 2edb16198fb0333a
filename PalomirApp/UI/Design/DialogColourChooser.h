#pragma once

#include "UI/Design/ColourChooser.h"

namespace palomir {

// The production chooser: Qt's own colour dialog without an alpha control (never the platform's,
// so it looks the same on every desktop), window-modal over the parent, answering when it closes.
class DialogColourChooser : public ColourChooser {
public:
    void choose(QWidget* parent, const QColor& initial, const QString& title, Answer answer) override;
};

} // namespace palomir
