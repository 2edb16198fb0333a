#pragma once

#include "UI/Design/PalomirCard.h"

class QLabel;
class QLayout;

namespace palomir {

class PalomirButton;

// The frame every card of the Settings page shares: a card padded 18 with corners of 14, its rows
// stacked with no spacing of their own, each row placed as far below the last as it asks. The
// recurring pieces of the cards are made here so that every card draws them alike.
class SettingsCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 18;
    static constexpr qreal kRadius = 14;
    // Above and below a section divider.
    static constexpr int kDividerSpace = 12;

    explicit SettingsCard(QWidget* parent = nullptr);

    // Adds a row `topPadding` below the row before it.
    void addRow(QWidget* row, int topPadding = 0);
    void addRow(QLayout* row, int topPadding = 0);

    // The card's first row.
    static QLabel* title(const QString& text);
    // Caption text in `faint`, wrapping onto as many lines as the card's width needs.
    static QLabel* explanation(const QString& text);
    // A `line` rule with kDividerSpace above and below it.
    static QWidget* sectionDivider();
    // The compact ghost button of a card's secondary actions.
    static PalomirButton* ghostButton(const QString& text);
};

} // namespace palomir
