/*
 * Asks for a preset name and passes it to the callback given at construction; storing it is left
 * to that callback. present() opens the dialog with an empty field, so one instance can serve many
 * saves. The Save button and Return both end in saveAndClose(), while Cancel rejects and never
 * reaches the callback.
 */
#include "UI/Shared/SavePresetDialog.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SheetFrame.h"
#include "UI/Design/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace palomir {

SavePresetDialog::SavePresetDialog(Save save, QWidget* parent)
    : QDialog(parent)
    , saveName_(std::move(save))
    , name_(new QLineEdit(this))
    , save_(new PalomirButton(QStringLiteral("Save"), PalomirPrimaryButtonStyle {true, std::nullopt}, this))
    , cancel_(new PalomirButton(QStringLiteral("Cancel"), PalomirGhostButtonStyle {true, Palette::text()}, this))
{
    setWindowTitle(QStringLiteral("Save preset"));
    setFixedWidth(kWidth);
    SheetFrame::apply(*this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(PlainLabel::make(QStringLiteral("Save preset"), Font::cardTitle(), Palette::text(), false, this));
    column->addWidget(PlainLabel::make(QString::fromUtf8(kMessage), Font::caption(), Palette::muted(), true, this));
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setAccessibleName(QStringLiteral("Name"));
    palomirField(name_);
    column->addWidget(name_);

    auto* buttons = new QHBoxLayout;
    // The stretch takes the spare width and pushes both buttons to the right edge.
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    // Escape rejects the dialog as "Cancel" does.
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(save_, &QAbstractButton::clicked, this, &SavePresetDialog::saveAndClose);
    connect(name_, &QLineEdit::returnPressed, this, &SavePresetDialog::saveAndClose);
}

void SavePresetDialog::present()
{
    name_->clear();
    // open() shows the dialog window-modally and returns at once, so the result arrives through
    // the callback and not from this call.
    open();
    name_->setFocus();
}

void SavePresetDialog::saveAndClose()
{
    // The text goes on as typed, neither trimmed nor checked, so the callback must cope with an
    // empty name.
    const QString name = name_->text();
    // Closing comes first, so handlers of accepted() and finished() run before the name is passed
    // on, and the callback starts with the dialog already hidden.
    accept();
    saveName_(name);
}

} // namespace palomir
