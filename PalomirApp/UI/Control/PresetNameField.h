#pragma once

#include "Camera/Camera.h"

#include <QLineEdit>
#include <QPointer>

#include <optional>

namespace palomir {

class AppState;

// The name under a preset tile. Every change is written through the core, which trims and caps
// the name; the field's own text is left alone while it is edited (reading the trimmed name back
// after each keystroke would drop the space in "Wide left" as it is typed) and the stored name,
// or the number, is read back when editing ends.
class PresetNameField : public QLineEdit {
    Q_OBJECT

public:
    PresetNameField(AppState& state, std::optional<UUID> camera, int preset, QWidget* parent = nullptr);

    // The stored name, or the number when none is stored.
    void readBack();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void write(const QString& text);

    QPointer<AppState> state_;
    std::optional<UUID> camera_;
    int preset_;
};

} // namespace palomir
