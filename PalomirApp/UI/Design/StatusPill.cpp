/*
 * Draws a status pill by hand: a capsule, a dot coloured by state and the elided label beside it.
 * A setter that sees a real change stores it and schedules a repaint, and paintEvent then reads
 * the state, the label and the current width afresh. The size hints, shownLabel and paintEvent
 * share the same padding, dot and spacing constants, so a change to the arrangement has to reach
 * the three together.
 */
#include "UI/Design/StatusPill.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Glow.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace palomir {

namespace {
constexpr int kStatusPillDot = 8;
constexpr int kStatusPillSpacing = 7;
constexpr int kStatusPillHorizontalPadding = 11;
constexpr int kStatusPillVerticalPadding = 6;
constexpr qreal kStatusPillGlowRadius = 4;
// The ellipsis alone still fits at the minimum width.
const QString kEllipsis = QStringLiteral("…");
} // namespace

StatusPill::StatusPill(State state, const QString& label, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , label_(label)
{
    setFont(Font::label());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Painted, not a label: what it says reaches assistive tools as text, through its name.
    AccessibleText::setRole(*this, QAccessible::StaticText);
    AccessibleText::setName(*this, label);
}

// The size does not depend on the state, so a repaint is enough here, while setLabel also has to
// tell the layout.
void StatusPill::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    update();
}

void StatusPill::setLabel(const QString& label)
{
    if (label == label_)
        return;
    label_ = label;
    // The accessible name is a separate copy of the text, so it must follow each change of the
    // label.
    AccessibleText::setName(*this, label);
    updateGeometry();
    update();
}

QColor StatusPill::dotColor(State state)
{
    switch (state) {
    case State::on:
        return Palette::ok();
    case State::off:
        return Palette::faint();
    case State::live:
        return Palette::live();
    case State::warn:
        return Palette::warn();
    }
    return Palette::faint();
}

// An invalid colour means no glow; paintEvent tests isValid() before it paints one.
QColor StatusPill::glowColor(State state) { return state == State::off ? QColor() : dotColor(state); }

QString StatusPill::shownLabel() const
{
    // The room is the width less 11 + 8 + 7 + 11 = 37, the same width paintEvent gives its text
    // rectangle. A pill narrower than that gives zero, not a negative width.
    const int room = width() - 2 * kStatusPillHorizontalPadding - kStatusPillDot - kStatusPillSpacing;
    return QFontMetrics(font()).elidedText(label_, Qt::ElideRight, std::max(0, room));
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Rounded up from the exact advance, so the whole label fits and is never elided at this width.
    const int text = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(label_)));
    // A label 40.2 wide is rounded up to 41, which makes the pill 22 + 8 + 7 + 41 = 78 wide.
    return { 2 * kStatusPillHorizontalPadding + kStatusPillDot + kStatusPillSpacing + text, 2 * kStatusPillVerticalPadding + std::max(kStatusPillDot, metrics.height()) };
}

QSize StatusPill::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return { 2 * kStatusPillHorizontalPadding + kStatusPillDot + kStatusPillSpacing + metrics.horizontalAdvance(kEllipsis), sizeHint().height() };
}

QRectF StatusPill::dotRect() const { return { qreal(kStatusPillHorizontalPadding), (height() - kStatusPillDot) / 2.0, kStatusPillDot, kStatusPillDot }; }

void StatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillPath(Shapes::capsule(area), Palette::panel());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(Shapes::capsule(Shapes::strokeRect(area, 1)));

    const QRectF dot = dotRect();
    // The glow goes down before the dot, so the dot covers its middle.
    if (const QColor glow = glowColor(state_); glow.isValid())
        Glow::paint(painter, dot, kStatusPillDot / 2.0, kStatusPillGlowRadius, glow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor(state_));
    painter.drawEllipse(dot);

    painter.setPen(Palette::muted());
    const QRectF text(dot.right() + kStatusPillSpacing, 0, width() - dot.right() - kStatusPillSpacing - kStatusPillHorizontalPadding, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownLabel());
}

} // namespace palomir
