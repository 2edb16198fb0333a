/*
 * Draws a slider and turns presses, drags and arrow keys into a value. Input handlers all end in
 * choose(), which stores the value through setValue() and then emits chosen(), while an owner
 * calling setValue() directly changes the display without a signal. Painting and hit testing share
 * band(), the strip along the bottom edge, and the static helpers convert between value, fraction
 * and pixels.
 */
#include "UI/Switcher/WholeSecondSlider.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/TabularText.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {
constexpr qreal kThumbShadowOpacity = 0.33;
constexpr qreal kThumbShadowRadius = 1.5;
constexpr int kLabelWidth = 40;
constexpr int kSmallestTrack = 60;
} // namespace

WholeSecondSlider::WholeSecondSlider(double lower, double upper, QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper), value_(lower)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Transition duration"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Needed here because setValue() returns early for a value equal to the lower end, which would
    // leave the description empty.
    describe();
}

void WholeSecondSlider::setValue(double value)
{
    if (value == value_)
        return;
    value_ = value;
    describe();
    update();
}

double WholeSecondSlider::fraction(double value, double lower, double upper)
{
    // A range of one or less counts as 1, so equal ends never divide by zero. From 1 to 5, the
    // value 3 gives 2 / 4 = 0.5.
    const double span = upper - lower <= 1 ? 1 : upper - lower;
    return (value - lower) / span;
}

double WholeSecondSlider::valueAt(double x, double width, double lower, double upper)
{
    // Clamping lets a drag run past either end. In a range of 1 to 5 and a width of 200, x = 130
    // gives 0.65, then 2.6 of 4 steps, which rounds to 3 and returns 4.
    const double p = std::clamp(x / (width <= 1 ? 1 : width), 0.0, 1.0);
    const double steps = std::floor(upper - lower);
    return lower + std::round(p * steps);
}

double WholeSecondSlider::thumbX(double width, double fraction)
{
    // Centres the thumb on the end of the fill, then keeps it inside the track: at width 200,
    // fraction 1 gives 193.5, cut to 187. The outer max wins when the track is narrower than the
    // thumb.
    return std::max(std::min(width * fraction - kThumbSize / 2, width - kThumbSize), 0.0);
}

QString WholeSecondSlider::label(double value)
{
    return QString::number(static_cast<long long>(std::round(value))) + QLatin1Char('s');
}

QSize WholeSecondSlider::sizeHint() const
{
    const int labelHeight = int(std::ceil(QFontMetricsF(Font::numeric()).height()));
    return {kSmallestTrack + kLabelWidth, labelHeight + kSpacing + kBandHeight};
}

QSize WholeSecondSlider::minimumSizeHint() const
{
    return {kSmallestTrack, sizeHint().height()};
}

QRectF WholeSecondSlider::band() const
{
    // Anchored to the bottom, so any extra height falls between label and track.
    return QRectF(0, height() - kBandHeight, width(), kBandHeight);
}

void WholeSecondSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = Font::numeric();
    painter.setFont(font);
    painter.setPen(Palette::muted());
    const QString text = label(value_);
    const QFontMetricsF metrics(font);
    TabularText::draw(painter, QPointF((width() - TabularText::width(font, text)) / 2, metrics.ascent()), text);

    const QRectF area = band();
    const double f = fraction(value_, lower_, upper_);
    const qreal trackTop = area.center().y() - kTrackHeight / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::lineStrong());
    painter.drawPath(Shapes::capsule(QRectF(0, trackTop, area.width(), kTrackHeight)));
    // A value at or below the lower end leaves nothing to fill, so no capsule is drawn.
    if (const qreal filled = std::max(area.width() * f, 0.0); filled > 0) {
        painter.setBrush(Palette::accent());
        painter.drawPath(Shapes::capsule(QRectF(0, trackTop, filled, kTrackHeight)));
    }
    const QRectF thumb(thumbX(area.width(), f), area.center().y() - kThumbSize / 2, kThumbSize, kThumbSize);
    QColor shadow(Qt::black);
    shadow.setAlphaF(float(kThumbShadowOpacity));
    painter.setBrush(shadow);
    painter.drawEllipse(thumb.adjusted(-kThumbShadowRadius, -kThumbShadowRadius, kThumbShadowRadius, kThumbShadowRadius));
    painter.setBrush(Qt::white);
    painter.drawEllipse(thumb);
}

void WholeSecondSlider::mousePressEvent(QMouseEvent* event)
{
    // The base class ignores the event, so a press on the label can pass to the parent.
    if (event->button() != Qt::LeftButton || !band().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    choose(valueAt(event->position().x(), width(), lower_, upper_));
}

void WholeSecondSlider::mouseMoveEvent(QMouseEvent* event)
{
    // There is no band test, so a drag keeps following x after the pointer leaves the strip
    // vertically.
    if (event->buttons() & Qt::LeftButton)
        choose(valueAt(event->position().x(), width(), lower_, upper_));
}

// The steps act on the value as it is, unrounded.
void WholeSecondSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        // With an upper end of 5, 4.4 steps to 5 rather than 5.4.
        choose(std::min(value_ + 1, upper_));
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        choose(std::max(value_ - 1, lower_));
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void WholeSecondSlider::choose(double value)
{
    setValue(value);
    // Emitted after the value is stored, so a listener reading value() sees the new one, and
    // emitted even when the value is unchanged.
    emit chosen(value);
}

void WholeSecondSlider::describe()
{
    setAccessibleDescription(QString::number(static_cast<long long>(std::round(value_))) + QStringLiteral(" seconds"));
}

} // namespace palomir
