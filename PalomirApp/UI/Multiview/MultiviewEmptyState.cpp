/*
 * Builds a fixed placeholder of symbol, title and wrapped caption, stacked in one column and
 * centred both ways.
 */
#include "UI/Multiview/MultiviewEmptyState.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlaceholderLook.h"
#include "UI/Design/SymbolView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace palomir {

namespace {

// The label is made without a parent; adding it to the column in the constructor gives it to the
// widget, which then deletes it. WindowText is the palette role a QLabel draws its text in.
QLabel* multiviewEmptyLabel(const QString& text, const QFont& font, const QColor& colour)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

MultiviewEmptyState::MultiviewEmptyState(QWidget* parent)
    : QWidget(parent)
    , title_(multiviewEmptyLabel(QStringLiteral("No inputs are open"), PlaceholderLook::titleFont(),
                                 PlaceholderLook::titleColour()))
    , caption_(multiviewEmptyLabel(
          QStringLiteral("Assign a source to a channel on the Recording or Routing page and it appears here."),
          PlaceholderLook::textFont(), PlaceholderLook::textColour()))
{
    // Wrapping has to be on before the height is asked for: without it a text label has no height
    // for width and returns -1.
    caption_->setWordWrap(true);
    caption_->setFixedWidth(kCaptionWidth);
    // Centred in the column, the caption would get one line's height: it asks for all of its lines.
    caption_->setMinimumHeight(caption_->heightForWidth(kCaptionWidth));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(kSpacing);
    // This stretch and the equal one at the end share the spare height, which keeps the group in
    // the middle.
    column->addStretch(1);
    column->addWidget(
        new SymbolView(Symbol::SquareGrid2x2, PlaceholderLook::kPageSymbolSize, PlaceholderLook::symbolColour()), 0,
        Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addWidget(caption_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace palomir
