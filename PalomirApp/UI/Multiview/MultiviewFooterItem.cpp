/*
 * Measures and paints one footer entry, a mark followed by text, without child widgets. The
 * setters store what changed and ask for a repaint, and also for a new layout when it is text that
 * changed. sizeHint() and paintEvent() build on the same helpers for mark, spacing and label
 * width, so the two must change together. The cut name is never stored: shownValue() works it out
 * from the current width at each paint, so a resize needs no code of its own.
 */
#include "UI/Multiview/MultiviewFooterItem.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr qreal kFooterLabelSize = Font::kSmallestSize;
constexpr qreal kFooterLabelTracking = 0.6;
constexpr qreal kLegendSquare = 10;
constexpr qreal kLegendCorner = 2;
constexpr qreal kLegendSpacing = 6;
constexpr qreal kIndicatorDot = 7;
constexpr qreal kIndicatorSpacing = 5;
// Hinted glyphs (X11) may draw a pixel or two past their measured advance: room for them.
constexpr qreal kGlyphOverhang = 2;

// The label's font, tracked. Never the widget's own: a painter's font takes what it leaves unset
// from the widget's, so the name's caption would be drawn tracked, wider than it was measured.
QFont footerLabelFont()
{
    QFont font = Font::inter(kFooterLabelSize, Font::heavy);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kFooterLabelTracking);
    return font;
}

} // namespace

MultiviewFooterItem::MultiviewFooterItem(Kind kind, const QColor& colour, const QString& label, QWidget* parent)
    : QWidget(parent), kind_(kind), colour_(colour), label_(label)
{
    setAccessibleName(label);
}

// An unchanged value returns early, so a caller may set it on every refresh without causing a
// layout or a repaint. An indicator stores the value and gives it as its accessible description,
// but neither measures nor paints it.
void MultiviewFooterItem::setValue(const QString& value)
{
    if (value == value_)
        return;
    value_ = value;
    setAccessibleDescription(value);
    updateGeometry();
    update();
}

void MultiviewFooterItem::setLabel(const QString& label)
{
    if (label == label_)
        return;
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void MultiviewFooterItem::setColour(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    // The colour has no part in the size, so a repaint is enough and the layout is left alone.
    update();
}

qreal MultiviewFooterItem::markSize() const { return kind_ == Kind::legend ? kLegendSquare : kIndicatorDot; }

qreal MultiviewFooterItem::spacing() const { return kind_ == Kind::legend ? kLegendSpacing : kIndicatorSpacing; }

qreal MultiviewFooterItem::labelWidth() const
{
    // Measured with this widget as the paint device, so that the width follows its own resolution.
    return QFontMetricsF(footerLabelFont(), this).horizontalAdvance(label_);
}

QSize MultiviewFooterItem::sizeHint() const
{
    const QFontMetricsF caption(Font::caption(), this);
    qreal width = markSize() + spacing() + labelWidth() + kGlyphOverhang;
    // With a label 30 wide and a name 50 wide, a legend asks for 10 + 6 + 30 + 2 + 6 + 50 = 104.
    if (kind_ == Kind::legend)
        width += spacing() + caption.horizontalAdvance(value_);
    const qreal height
        = std::max(QFontMetricsF(footerLabelFont(), this).height(), kind_ == Kind::legend ? caption.height() : 0.0);
    // Rounded up, since losing even a fraction of a pixel could cut a name that should fit whole.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize MultiviewFooterItem::minimumSizeHint() const
{
    // A legend may lose its name to an ellipsis, never its square and label.
    return {static_cast<int>(std::ceil(markSize() + spacing() + labelWidth())), sizeHint().height()};
}

QString MultiviewFooterItem::shownValue() const
{
    if (kind_ != Kind::legend)
        return {};
    // The same sum as in sizeHint(), turned round: at a width of 104 with a label of 30, 104 - 10
    // - 12 - 30 - 2 leaves 50 for the name. At the minimum width of 46 it gives -8, hence the
    // floor of zero in the next step.
    const qreal room = width() - markSize() - 2 * spacing() - labelWidth() - kGlyphOverhang;
    return QFontMetricsF(Font::caption(), this).elidedText(value_, Qt::ElideRight, std::max<qreal>(room, 0));
}

void MultiviewFooterItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal middle = height() / 2.0;
    const QRectF mark(0, middle - markSize() / 2, markSize(), markSize());
    if (kind_ == Kind::legend)
        painter.fillPath(Shapes::roundedRect(mark, kLegendCorner), colour_);
    else
        painter.fillPath(Shapes::capsule(mark), colour_);

    painter.setPen(colour_);
    painter.setFont(footerLabelFont());
    const qreal labelLeft = markSize() + spacing();
    const QRectF labelRect(labelLeft, 0, labelWidth(), height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
    if (kind_ != Kind::legend)
        return;
    painter.setFont(Font::caption());
    painter.setPen(Palette::muted());
    // Runs to the item's right edge, so it is wider than the room shownValue() cuts to by the
    // glyph overhang: 52 against 50 at a width of 104 with a label of 30.
    const QRectF valueRect(labelRect.right() + spacing(), 0, width() - labelRect.right() - spacing(), height());
    painter.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownValue());
}

} // namespace palomir
