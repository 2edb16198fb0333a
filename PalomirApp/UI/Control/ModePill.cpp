/*
 * Draws a filled pill whose colour and word show which of two modes is in force. setAutomatic()
 * changes the flag behind the colour, the word and the accessible description together, so that
 * what is seen and what is spoken agree.
 */
#include "UI/Control/ModePill.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetrics>
#include <QPainter>

namespace palomir {

namespace {

constexpr qreal kModePillFontSize = 12;

QFont pillFont() { return Font::inter(kModePillFontSize, Font::bold); }

} // namespace

ModePill::ModePill(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText("AUTO");
}

void ModePill::setAutomatic(bool automatic)
{
    automatic_ = automatic;
    setText(automatic ? "AUTO" : "MANUAL");
    // Its owner names it after the lens setting: the mode it shows is told as the description.
    AccessibleText::setDescription(*this, automatic ? QStringLiteral("Auto") : QStringLiteral("Manual"));
    update();
}

// The width is a constant, so the pill keeps its size when the word changes; the height is
// measured with the same font that paintEvent() draws with.
QSize ModePill::sizeHint() const { return {kWidth, QFontMetrics(pillFont()).height() + 2 * kVerticalPadding}; }

void ModePill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::roundedRect(QRectF(rect()), kRadius), automatic_ ? Palette::ok() : Palette::warn());
    painter.setFont(pillFont());
    painter.setPen(Palette::onAccent());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace palomir
