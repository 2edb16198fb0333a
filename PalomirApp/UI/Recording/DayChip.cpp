/*
 * Paints a checkable day button by hand, taking its colours from the checked state that
 * QAbstractButton keeps and flips on a click, so the chip itself stores only its weekday number.
 */
#include "UI/Recording/DayChip.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"

#include <QPainter>

namespace palomir {

DayChip::DayChip(int weekday, const QString& name, QWidget* parent) : QAbstractButton(parent), weekday_(weekday)
{
    setText(name);
    setCheckable(true);
    setFixedSize(kSize);
    setFont(Font::caption());
    setCursor(Qt::PointingHandCursor);
}

void DayChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Palette::accent() : Palette::panel());
    // The fill is drawn without a pen so that it gets no outline; the text needs one, set
    // afterwards.
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.setPen(isChecked() ? Palette::onAccent() : Palette::muted());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace palomir
