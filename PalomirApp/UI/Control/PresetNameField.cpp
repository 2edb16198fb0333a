/*
 * Keeps a line edit and a stored preset name in step: each edit by the user goes out through
 * write(), and readBack() replaces the text with the stored name at construction, on Return and on
 * loss of focus.
 */
#include "UI/Control/PresetNameField.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "UI/Design/Font.h"

namespace palomir {

PresetNameField::PresetNameField(AppState& state, std::optional<UUID> camera, int preset, QWidget* parent)
    : QLineEdit(parent), state_(&state), camera_(std::move(camera)), preset_(preset)
{
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setFont(Font::inter(15, Font::bold));
    setPlaceholderText(QString::number(preset));
    setAccessibleName(tr("Name for preset %1").arg(preset));
    readBack();
    // textEdited, unlike textChanged, is not emitted for setText(), so readBack() never sets off a
    // write.
    connect(this, &QLineEdit::textEdited, this, &PresetNameField::write);
    connect(this, &QLineEdit::returnPressed, this, &PresetNameField::readBack);
}

void PresetNameField::write(const QString& text)
{
    if (state_)
        state_->cameraDriving().setPresetName(text.toStdString(), camera_, preset_);
}

void PresetNameField::readBack()
{
    if (state_)
        setText(QString::fromStdString(state_->cameraDriving().presetName(camera_, preset_)));
}

void PresetNameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    readBack();
}

} // namespace palomir
