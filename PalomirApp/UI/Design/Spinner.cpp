/*
 * Draws a 270-degree arc over a full ring and advances it from a timer. The timer runs between the
 * show and hide events, so a hidden spinner causes no wake-ups, and angle_ survives hiding, so the
 * arc resumes where it stopped.
 */
#include "UI/Design/Spinner.h"

#include "UI/Design/Palette.h"

#include <QPainter>

namespace palomir {

namespace {
constexpr int kFrameMs = 33;
constexpr int kDegreesPerFrame = 12;
constexpr int kSweepDegrees = 270;
constexpr qreal kStrokeFraction = 0.14;
} // namespace

Spinner::Spinner(int size, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , color_(color.isValid() ? color : Palette::accent())
    , timer_(this)
{
    setFixedSize(size, size);
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 30 steps of 12 degrees at 33 ms make a turn in about a second; the modulo keeps the
        // angle below 360.
        angle_ = (angle_ + kDegreesPerFrame) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) { timer_.start(); }

void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = width() * kStrokeFraction;
    // The pen is centred on the ring, so an inset of a full stroke leaves half a stroke free at
    // the widget's edge for smoothing.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(Palette::line(), stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color_, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree, counter-clockwise; the arc turns clockwise.
    painter.drawArc(ring, -angle_ * 16, kSweepDegrees * 16);
}

} // namespace palomir
