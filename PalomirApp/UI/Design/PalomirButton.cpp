/*
 * Sizes and paints a push button from its style variant, an optional symbol and the pressed state.
 * The compact flag picks one set of metrics, which the font, the size hint and the painting all
 * read, so they agree. Setters store a value and then ask for a new layout where the size may
 * change, and for a repaint. Painting goes through DisabledLayer, which is handed draw() and the
 * disabled opacity.
 */
#include "UI/Design/PalomirButton.h"

#include "UI/Design/DisabledLayer.h"
#include "UI/Design/Font.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace palomir {

PalomirButton::PalomirButton(const QString& text, PalomirButtonStyle style, QWidget* parent)
    : QAbstractButton(parent)
    , style_(std::move(style))
    , disabledOpacity_(DisabledLayer::opacity)
{
    setText(text);
    // labelFont() reads style_, so the style must be in place before this.
    setFont(labelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PalomirButton::setVariant(PalomirButtonStyle style)
{
    style_ = std::move(style);
    // A new style can change both weight and font size, so the font has to be set before the size
    // hint is asked for again.
    setFont(labelFont());
    updateGeometry();
    update();
}

QColor PalomirButton::pressedShade(const QColor& color)
{
    const auto lower = [](float component) { return std::max(0.0f, component - float(kPressedDarkening)); };
    QColor result = color.toRgb();
    result.setRgbF(lower(result.redF()), lower(result.greenF()), lower(result.blueF()), result.alphaF());
    return result;
}

QBrush PalomirButton::primaryFill(const std::optional<QColor>& fill, const QRectF& rect, bool pressed)
{
    const auto adjust = [pressed](const QColor& c) { return pressed ? pressedShade(c) : c; };
    if (fill)
        return adjust(*fill);
    // Each stop is shaded by itself, so the positions and the blend between them stay as in the
    // unpressed gradient.
    QLinearGradient gradient = Palette::accentGradient(rect);
    QGradientStops stops = gradient.stops();
    for (QGradientStop& stop : stops)
        stop.second = adjust(stop.second);
    gradient.setStops(stops);
    return gradient;
}

void PalomirButton::setSymbol(Symbol symbol, SymbolEdge edge)
{
    symbol_ = symbol;
    symbolEdge_ = edge;
    updateGeometry();
    update();
}

// sizeHint() and drawLabel() both use this width, so the room reserved matches the room drawn
// into: 13 + 5 = 18 when compact.
int PalomirButton::symbolAdvance() const
{
    return symbol_ ? metrics(compact()).fontSize + kSymbolSpacing : 0;
}

PalomirButton::Metrics PalomirButton::metrics(bool compact)
{
    return compact ? Metrics { 13, 15, 9, 9 } : Metrics { 14, 22, 13, 11 };
}

bool PalomirButton::compact() const
{
    // Every style in the variant needs a `compact` member for this to compile.
    return std::visit([](const auto& style) { return style.compact; }, style_);
}

QFont PalomirButton::labelFont() const
{
    const bool primary = std::holds_alternative<PalomirPrimaryButtonStyle>(style_);
    return Font::inter(metrics(compact()).fontSize, primary ? Font::bold : Font::semibold);
}

QSize PalomirButton::sizeHint() const
{
    const Metrics m = metrics(compact());
    const QFontMetrics fm(font());
    // A compact button with a symbol and a label 40 wide asks for 40 + 18 + 2 * 15 = 88.
    return { fm.horizontalAdvance(text()) + symbolAdvance() + 2 * m.horizontalPadding,
        fm.height() + 2 * m.verticalPadding };
}

void PalomirButton::setDisabledOpacity(qreal opacity)
{
    disabledOpacity_ = opacity;
    update();
}

void PalomirButton::paintEvent(QPaintEvent*)
{
    DisabledLayer::paint(*this, [this](QPainter& painter) { draw(painter); }, disabledOpacity_);
}

void PalomirButton::draw(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QRectF area = rect();
    const int radius = metrics(compact()).radius;
    const bool pressed = isDown();
    QColor labelColor;
    if (const auto* primary = std::get_if<PalomirPrimaryButtonStyle>(&style_)) {
        painter.fillPath(Shapes::roundedRect(area, radius), primaryFill(primary->fill, area, pressed));
        labelColor = pressed ? pressedShade(Palette::onAccent()) : Palette::onAccent();
    } else {
        const auto& ghost = std::get<PalomirGhostButtonStyle>(style_);
        // A ghost button shows a press by a lighter surface, and its label keeps its tint; a
        // primary one darkens fill and label together.
        painter.fillPath(Shapes::roundedRect(area, radius), pressed ? Palette::elevated() : Palette::panel());
        painter.setPen(QPen(Palette::lineStrong(), 1));
        // The stroke's centre line runs half a pen width inside the edge, so its radius is smaller
        // by 0.5 to follow the fill's curve.
        painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(area, 1), radius - 0.5));
        labelColor = ghost.tint;
    }
    drawLabel(painter, labelColor);
}

void PalomirButton::drawLabel(QPainter& painter, const QColor& color) const
{
    const QRectF area = rect();
    painter.setPen(color);
    if (!symbol_) {
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
        return;
    }
    const qreal side = metrics(compact()).fontSize;
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    // Symbol, spacing and text are centred as one group. In a compact button 100 wide with text 40
    // wide the group is 58 and starts at 21: a leading symbol puts the text at 39, a trailing one
    // sits at 66.
    const qreal left = area.center().x() - (textWidth + symbolAdvance()) / 2;
    const bool leading = symbolEdge_ == SymbolEdge::leading;
    const qreal symbolX = leading ? left : left + textWidth + kSymbolSpacing;
    const qreal textX = leading ? left + symbolAdvance() : left;
    Symbols::paint(painter, *symbol_, QRectF(symbolX, area.center().y() - side / 2, side, side), color);
    painter.drawText(QRectF(textX, area.top(), textWidth + 1, area.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
}

} // namespace palomir
