/*
 * Paints a small upper-case key above a large value with an optional suffix, on a rounded gradient
 * panel. layout() works out the text origins and the tile's size from the current strings, and
 * both sizeHint() and paintEvent() call it, so what is measured is what is drawn. The setters skip
 * equal values; otherwise they update the accessible description, the geometry and the picture.
 */
#include "UI/Design/StatTile.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr qreal kStatTileHorizontalPadding = 20;
constexpr qreal kStatTileVerticalPadding = 18;
constexpr qreal kRowSpacing = 6;
constexpr qreal kSuffixSpacing = 4;
constexpr qreal kKeyTracking = 0.55;
constexpr qreal kStatTileRadius = 14;

// Shared by layout() and paintEvent(): the tracking widens the key, so measuring with another font
// would give the wrong width.
QFont keyFont()
{
    QFont font = Font::sectionTitle();
    font.setLetterSpacing(QFont::AbsoluteSpacing, kKeyTracking);
    return font;
}

} // namespace

StatTile::StatTile(const QString& key, const QString& value, std::optional<QString> suffix, QWidget* parent)
    : QWidget(parent)
    , key_(key)
    , value_(value)
    , suffix_(std::move(suffix))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AccessibleText::setRole(*this, QAccessible::StaticText);
    setAccessibleName(key_);
    tellValue();
}

// Painted: a screen reader hears the figure as the tile shows it.
void StatTile::tellValue()
{
    AccessibleText::setDescription(*this, suffix_ ? value_ + QLatin1Char(' ') + *suffix_ : value_);
}

void StatTile::setValue(const QString& value)
{
    if (value == value_)
        return;
    value_ = value;
    tellValue();
    updateGeometry();
    update();
}

void StatTile::setSuffix(std::optional<QString> suffix)
{
    // No suffix and an empty one count as different: an empty suffix still takes the spacing after
    // the value.
    if (suffix == suffix_)
        return;
    suffix_ = std::move(suffix);
    tellValue();
    updateGeometry();
    update();
}

StatTile::Layout StatTile::layout() const
{
    const QFontMetricsF keyMetrics(keyFont());
    const QFontMetricsF valueMetrics(Font::statValue());
    const QFontMetricsF suffixMetrics(Font::statSuffix());
    Layout result;
    result.keyOrigin = { kStatTileHorizontalPadding, kStatTileVerticalPadding + keyMetrics.ascent() };
    qreal ascent = valueMetrics.ascent();
    qreal descent = valueMetrics.descent();
    if (suffix_) {
        // Value and suffix stand on one baseline, so the row needs the larger ascent above it and
        // the larger descent below it, whichever font they come from.
        ascent = std::max(ascent, suffixMetrics.ascent());
        descent = std::max(descent, suffixMetrics.descent());
    }
    // Origins are baselines, not top edges: with a key height of 16 and an ascent of 24, the row's
    // baseline is 18 + 16 + 6 + 24 = 64.
    const qreal baseline = kStatTileVerticalPadding + keyMetrics.height() + kRowSpacing + ascent;
    result.valueOrigin = { kStatTileHorizontalPadding, baseline };
    qreal rowWidth = valueMetrics.horizontalAdvance(value_);
    if (suffix_) {
        // The suffix follows the measured value: a value 50 wide puts it at 20 + 50 + 4 = 74. If
        // the suffix is 20 wide, the row is 74 wide, and the tile 114 unless the key is wider.
        result.suffixOrigin = QPointF(kStatTileHorizontalPadding + rowWidth + kSuffixSpacing, baseline);
        rowWidth += kSuffixSpacing + suffixMetrics.horizontalAdvance(*suffix_);
    }
    const qreal width = std::max(keyMetrics.horizontalAdvance(key_.toUpper()), rowWidth) + 2 * kStatTileHorizontalPadding;
    const qreal height = baseline + descent + kStatTileVerticalPadding;
    // Rounded up, since cutting off the fraction could leave the tile slightly too small for its
    // text.
    result.size = QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
    return result;
}

QSize StatTile::sizeHint() const { return layout().size; }

void StatTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const QPainterPath shape = Shapes::roundedRect(area, kStatTileRadius);
    QLinearGradient fill(area.topLeft(), area.bottomLeft());
    fill.setColorAt(0, Palette::panel());
    fill.setColorAt(1, Palette::backgroundRaised());
    painter.fillPath(shape, fill);
    // The clip stays on for the border and the texts, so an overlong value is cut at the tile's
    // rounded shape.
    painter.setClipPath(shape);
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(area, 1), kStatTileRadius - 0.5));

    const Layout l = layout();
    painter.setFont(keyFont());
    painter.setPen(Palette::faint());
    painter.drawText(l.keyOrigin, key_.toUpper());
    painter.setFont(Font::statValue());
    painter.setPen(Palette::text());
    painter.drawText(l.valueOrigin, value_);
    // layout() sets this origin just when there is a suffix, so testing it also covers reading
    // suffix_ below.
    if (l.suffixOrigin) {
        painter.setFont(Font::statSuffix());
        painter.setPen(Palette::muted());
        painter.drawText(*l.suffixOrigin, *suffix_);
    }
}

} // namespace palomir
