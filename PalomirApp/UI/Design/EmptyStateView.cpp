#include "UI/Design/EmptyStateView.h"

#include "UI/Design/PlaceholderLook.h"
#include "UI/Design/SymbolView.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace palomir {

namespace {

constexpr int kEmptyStateViewSpacing = 8;
constexpr int kEmptyStateViewVerticalPadding = 44;
constexpr int kMessageWidth = 420;
// Far above the side stretches, so the message takes its full width before they take the rest.
constexpr int kMessageStretch = 100;

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

EmptyStateView::EmptyStateView(const QString& title, const QString& message, std::optional<Symbol> systemImage,
                               QWidget* parent)
    : QWidget(parent)
    , title_(plainLabel(title, PlaceholderLook::titleFont(), PlaceholderLook::titleColour()))
    , message_(plainLabel(message, PlaceholderLook::textFont(), PlaceholderLook::textColour()))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kEmptyStateViewVerticalPadding, 0, kEmptyStateViewVerticalPadding);
    column->setSpacing(kEmptyStateViewSpacing);
    if (systemImage)
        column->addWidget(
            new SymbolView(*systemImage, PlaceholderLook::kPageSymbolSize, PlaceholderLook::symbolColour()), 0,
            Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    // Centred by equal stretches rather than by alignment, so the wrapped message is laid out at
    // its full width and gets the height of all its lines.
    message_->setWordWrap(true);
    message_->setMaximumWidth(kMessageWidth);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(message_, kMessageStretch);
    centred->addStretch(1);
    column->addLayout(centred);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace palomir
