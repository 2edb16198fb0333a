#pragma once

class QString;
class QWidget;

namespace palomir {

// One field of the camera editor: its title upper-cased in the section-title look, 2 above the
// control.
class LabeledField {
public:
    static constexpr int kSpacing = 2;

    LabeledField() = delete;

    static QWidget* make(const QString& title, QWidget* control);
};

} // namespace palomir
