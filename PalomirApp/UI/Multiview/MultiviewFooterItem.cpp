#include "UI/Multiview/MultiviewFooterItem.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr qreal kFooterLabelSize = 10;
constexpr qreal kFooterLabelTracking = 0.6;
constexpr qreal kLegendSquare = 10;
constexpr qreal kLegendCorner = 2;
constexpr qreal kLegendSpacing = 6;
constexpr qreal kIndicatorDot = 7;
constexpr qreal kIndicatorSpacing = 5;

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
    setFont(footerLabelFont());
    setAccessibleName(label);
}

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

qreal MultiviewFooterItem::markSize() const { return kind_ == Kind::legend ? kLegendSquare : kIndicatorDot; }

qreal MultiviewFooterItem::spacing() const { return kind_ == Kind::legend ? kLegendSpacing : kIndicatorSpacing; }

int MultiviewFooterItem::labelWidth() const { return QFontMetrics(font()).horizontalAdvance(label_); }

QSize MultiviewFooterItem::sizeHint() const
{
    const QFontMetrics caption(Font::caption());
    qreal width = markSize() + spacing() + labelWidth();
    if (kind_ == Kind::legend)
        width += spacing() + caption.horizontalAdvance(value_);
    const int height = std::max(QFontMetrics(font()).height(), kind_ == Kind::legend ? caption.height() : 0);
    return {static_cast<int>(std::ceil(width)), height};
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
    const int room = width() - static_cast<int>(std::ceil(markSize() + 2 * spacing())) - labelWidth();
    return QFontMetrics(Font::caption()).elidedText(value_, Qt::ElideRight, std::max(room, 0));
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
    const qreal labelLeft = markSize() + spacing();
    const QRectF labelRect(labelLeft, 0, labelWidth(), height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
    if (kind_ != Kind::legend)
        return;
    painter.setFont(Font::caption());
    painter.setPen(Palette::muted());
    const QRectF valueRect(labelRect.right() + spacing(), 0, width() - labelRect.right() - spacing(), height());
    painter.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownValue());
}

} // namespace palomir
