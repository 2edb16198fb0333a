/*
 * Replaces the combo box's painting so that the label is cut to the room the style leaves for it.
 * Painting and shownText() share elided(), which keeps the reported text equal to the drawn one.
 */
#include "UI/Design/ElidedComboBox.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace palomir {

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent)
{
    view()->setTextElideMode(Qt::ElideMiddle);
}

int ElidedComboBox::textRoom() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style is asked for the edit field's width because the frame and arrow take part of the
    // widget's own.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
}

QString ElidedComboBox::shownText() const
{
    return elided(currentIndex() >= 0 ? currentText() : placeholderText());
}

QString ElidedComboBox::elided(const QString& text) const
{
    const Qt::TextElideMode mode = currentIndex() >= 0 ? Qt::ElideMiddle : Qt::ElideRight;
    return fontMetrics().elidedText(text, mode, textRoom());
}

void ElidedComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // With no choice, the placeholder in its own colour, as QComboBox draws it.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        // The label is painted with the ButtonText role, so the placeholder colour is put there,
        // in this local option only.
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    // Shortened last, so the cut applies to whichever text was picked above.
    option.currentText = elided(option.currentText);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace palomir
