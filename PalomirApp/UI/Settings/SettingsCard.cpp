/*
 * Stacks rows in the order of the addRow() calls and makes the pieces the cards have in common.
 * Those pieces are created without a parent; adding one to a card's layout hands it over to the
 * card.
 */
#include "UI/Settings/SettingsCard.h"

#include "UI/Design/Divider.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace palomir {

SettingsCard::SettingsCard(QWidget* parent) : PalomirCard(kPadding, kRadius, std::nullopt, parent)
{
    // With no spacing from the layout, topPadding is the whole gap between two rows.
    contentLayout()->setSpacing(0);
    contentLayout()->setAlignment(Qt::AlignTop);
}

void SettingsCard::addRow(QWidget* row, int topPadding)
{
    // The gap is a separate layout item, so it stays when the row below it is hidden.
    if (topPadding > 0)
        contentLayout()->addSpacing(topPadding);
    contentLayout()->addWidget(row);
}

void SettingsCard::addRow(QLayout* row, int topPadding)
{
    if (topPadding > 0)
        contentLayout()->addSpacing(topPadding);
    contentLayout()->addLayout(row);
}

QLabel* SettingsCard::title(const QString& text)
{
    return PlainLabel::make(text, Font::cardTitle(), Palette::text());
}

QLabel* SettingsCard::explanation(const QString& text)
{
    return PlainLabel::make(text, Font::caption(), Palette::faint(), true);
}

QWidget* SettingsCard::sectionDivider()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    // The space belongs to the box, so it disappears together with the divider when their section
    // is hidden.
    layout->setContentsMargins(0, kDividerSpace, 0, kDividerSpace);
    layout->setSpacing(0);
    layout->addWidget(new Divider);
    return box;
}

PalomirButton* SettingsCard::ghostButton(const QString& text)
{
    return new PalomirButton(text, PalomirGhostButtonStyle {true, Palette::text()});
}

} // namespace palomir
