/*
 * Builds a fixed-width modal sheet and runs a callback if its action button is clicked. ask() is
 * the way in, as the constructor is private: it creates the sheet, opens it and returns at once,
 * so the outcome arrives through the callback and not as a return value. Cancel goes through
 * reject(), which leaves the callback unused.
 */
#include "UI/Design/DestructiveConfirmation.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SheetFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace palomir {

DestructiveConfirmation::DestructiveConfirmation(QWidget* parent, const QString& title, const QString& message,
                                                 const QString& action, std::function<void()> confirmed)
    : QDialog(parent)
    , title_(PlainLabel::make(title, Font::cardTitle(), Palette::text(), true, this))
    , message_(PlainLabel::make(message, Font::caption(), Palette::muted(), true, this))
    , action_(new PalomirButton(action, PalomirPrimaryButtonStyle {true, Palette::live()}, this))
    , cancel_(new PalomirButton(QStringLiteral("Cancel"), PalomirGhostButtonStyle {true, Palette::text()}, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setFixedWidth(kWidth);
    SheetFrame::apply(*this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(title_);
    column->addWidget(message_);
    // A hidden label takes no part in the layout, so an empty message leaves no blank line or
    // doubled spacing.
    message_->setVisible(!message.isEmpty());
    column->addSpacing(kButtonsTop);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonSpacing);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(action_);
    column->addLayout(buttons);

    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    // What is removed may own this sheet: it runs from a copy once the sheet is closed.
    connect(action_, &QAbstractButton::clicked, this, [this, confirmed = std::move(confirmed)] {
        // The captured callback lives in this connection and is destroyed along with the sheet;
        // the local one outlasts both while it runs.
        const std::function<void()> remove = confirmed;
        accept();
        remove();
    });
}

DestructiveConfirmation* DestructiveConfirmation::ask(QWidget* parent, const QString& title, const QString& message,
                                                      const QString& action, std::function<void()> confirmed)
{
    // The callback must hold a function, since calling an empty std::function throws.
    auto* sheet = new DestructiveConfirmation(parent, title, message, action, std::move(confirmed));
    sheet->open();
    // The pointer is good only until the sheet closes, so a caller that keeps it must allow for
    // its deletion.
    return sheet;
}

QAbstractButton* DestructiveConfirmation::actionButton() const
{
    return action_;
}

QAbstractButton* DestructiveConfirmation::cancelButton() const
{
    return cancel_;
}

} // namespace palomir
