/*
 * Draws a small key-shaped label whose colours follow a held flag that the owner sets. The
 * measuring and painting code share one font helper, so the text drawn matches the size asked for.
 */
#include "UI/Shared/KeyCap.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetrics>
#include <QPainter>

namespace palomir {

namespace {

constexpr qreal kKeyCapFontSize = 12;

QFont capFont() { return Font::inter(kKeyCapFontSize, Font::semibold); }

} // namespace

KeyCap::KeyCap(const QString& label, QWidget* parent) : QWidget(parent), label_(label)
{
    setAccessibleName(label);
    // Fixed both ways, so a layout gives the cap exactly its sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyCap::setHeld(bool held)
{
    // An unchanged state costs no repaint, so callers may pass the state of every key on each
    // change.
    if (held == held_)
        return;
    held_ = held;
    update();
}

QSize KeyCap::sizeHint() const
{
    const QFontMetrics metrics(capFont());
    // A label 10 px wide gives a cap 10 + 2 * 8 = 26 px wide.
    return {metrics.horizontalAdvance(label_) + 2 * kHorizontalPadding, metrics.height() + 2 * kVerticalPadding};
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath cap = Shapes::roundedRect(QRectF(rect()), kRadius);
    painter.setClipPath(cap);
    painter.fillPath(cap, held_ ? Palette::accent() : Palette::backgroundRaised());
    painter.setPen(QPen(Palette::accent(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(rect(), 1), kRadius));
    painter.setFont(capFont());
    painter.setPen(held_ ? Palette::onAccent() : Palette::text());
    painter.drawText(rect(), Qt::AlignCenter, label_);
}

} // namespace palomir
