/*
 * Paints the name label, the mark and the border in one pass over the tile's picture. The setters
 * ignore unchanged values, so the tile can call them on every refresh without a repaint.
 * shownName() and markRect() are worked out from the current size at each paint, so neither goes
 * stale on a resize.
 */
#include "UI/Multiview/MultiviewTileOverlay.h"

#include "UI/Design/Font.h"
#include "UI/Design/PictureBadge.h"
#include "UI/Design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace palomir {

namespace {
constexpr qreal kTileNameSize = Font::kSmallestSize;
} // namespace

MultiviewTileOverlay::MultiviewTileOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Kept as the widget's own font: a painter on this widget starts with it, so the name is drawn
    // in the font shownName() measures with.
    setFont(Font::inter(kTileNameSize, Font::semibold));
}

void MultiviewTileOverlay::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    update();
}

void MultiviewTileOverlay::setBorder(const QColor& colour, qreal width)
{
    if (colour == borderColour_ && width == borderWidth_)
        return;
    borderColour_ = colour;
    borderWidth_ = width;
    update();
}

void MultiviewTileOverlay::setMark(const QString& words)
{
    if (words == mark_)
        return;
    const QRect before = markRect();
    mark_ = words;
    // Covers the old mark and the new one, so a longer text leaves no remains when a shorter one
    // or none replaces it. An empty rectangle adds nothing to the union.
    update(before | markRect());
}

bool MultiviewTileOverlay::isNoSignal() const
{
    return mark_ == PictureBadge::noSignalText();
}

QRect MultiviewTileOverlay::markRect() const
{
    return mark_.isEmpty() ? QRect() : PictureBadge::warning(mark_).centredOn(rect());
}

QString MultiviewTileOverlay::shownName() const
{
    // The inset and the padding count on both sides: a tile 160 wide leaves 160 - 2 × (7 + 7) =
    // 132 for the name.
    const qreal room = width() - 2 * (kInset + kLabelHorizontalPadding);
    return QFontMetricsF(font(), this).elidedText(name_, Qt::ElideRight, std::max<qreal>(room, 0));
}

void MultiviewTileOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString shown = shownName();
    if (!shown.isEmpty()) {
        const QFontMetricsF metrics(font(), this);
        const QSizeF label(metrics.horizontalAdvance(shown) + 2 * kLabelHorizontalPadding,
                           metrics.height() + 2 * kLabelVerticalPadding);
        const QRectF box(QPointF(kInset, height() - kInset - label.height()), label);
        QColor backing(Qt::black);
        backing.setAlphaF(kLabelBackgroundOpacity);
        painter.fillPath(Shapes::roundedRect(box, kLabelCorner), backing);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
    if (!mark_.isEmpty())
        PictureBadge::warning(mark_).paint(painter, markRect());
    // Drawn last, so the border lies over the label and the mark where they meet.
    painter.setPen(QPen(borderColour_, borderWidth_));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(Shapes::strokeRect(rect(), borderWidth_));
}

} // namespace palomir
