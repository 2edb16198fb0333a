/*
 * Turns the sideways pull of a knob into a signed speed for one lens axis. A drag sets `offset_`
 * from the point of the press, sends it as a share of the travel and starts a repeating send that
 * reads the latest offset. Brief moves from keys or assistive tools leave the knob alone: they
 * send a fixed speed and schedule a zero. Whatever ends a drag must cancel the repeat before
 * sending the stop, or a later repeat could set the axis moving again.
 */
#include "UI/Control/ManualAxisSlider.h"

#include "Core/AxisDrive.h"
#include "Scheduling/MainThreadScheduler.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace palomir {

namespace {

// The track is this much taller than the knob; the centre mark this much shorter.
constexpr int kTrackOverKnob = 4;
constexpr int kMarkUnderKnob = 6;
const QString kResetText = "Reset";

} // namespace

ManualAxisSlider::ManualAxisSlider(Options options, AxisDrive& drive, MainThreadScheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , options_(std::move(options))
    , drive_(drive)
    , scheduler_(scheduler)
    , knob_(kSpringResponse)
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(options_.axis == PTZAxis::focus ? "Manual focus" : "Manual iris");
    setAccessibleDescription(
        QString("Adjusting moves the lens briefly towards %1 or %2.").arg(options_.near, options_.far));
    connect(&knob_, &SpringMotion::moved, this, qOverload<>(&QWidget::update));
}

ManualAxisSlider::~ManualAxisSlider()
{
    // A slider already hidden has sent its stop from hideEvent(). This cannot be left to the base
    // destructor, which no longer reaches this class's override.
    if (isVisible())
        leaveScreen();
}

QString ManualAxisSlider::accessibleValue() const { return dragging_ ? "Driving" : "Stopped"; }

QRect ManualAxisSlider::trackArea() const { return {0, 0, options_.width, options_.knob + kTrackOverKnob}; }

QRect ManualAxisSlider::resetArea() const
{
    if (options_.springsBack)
        return {};
    const QFontMetrics metrics(Font::caption());
    const int textWidth = metrics.horizontalAdvance(kResetText);
    // QRect's bottom() is the last row inside, hence the 1: a knob of 20 gives a track 24 high, a
    // bottom of 23 and a label row starting at 28.
    const int top = trackArea().bottom() + 1 + kLabelSpacing;
    return {(options_.width - textWidth) / 2, top, textWidth, labelHeight()};
}

void ManualAxisSlider::reset()
{
    offset_ = 0;
    knob_.glideTo({});
    send(0);
}

QSize ManualAxisSlider::sizeFor(int width, int knob)
{
    // Must add up the same parts as trackArea() and the label row, or the labels would not fit.
    return {width, knob + kTrackOverKnob + kLabelSpacing + QFontMetrics(Font::caption()).height()};
}

QSize ManualAxisSlider::sizeHint() const { return sizeFor(options_.width, options_.knob); }

void ManualAxisSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTrack(painter);
    paintLabels(painter);
}

void ManualAxisSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    if (resetArea().contains(at)) {
        reset();
        return;
    }
    if (!trackArea().contains(at))
        return;
    // The pull is measured from here, so the press itself sends 0 and centres a knob that an
    // earlier drag left out.
    dragStartX_ = event->position().x();
    dragTo(dragStartX_);
}

void ManualAxisSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        dragTo(event->position().x());
}

void ManualAxisSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dragging_)
        endDrag();
}

void ManualAxisSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        increment();
        return;
    case Qt::Key_Left:
    case Qt::Key_Down:
        decrement();
        return;
    case Qt::Key_Space:
        if (!options_.springsBack)
            reset();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ManualAxisSlider::hideEvent(QHideEvent* event)
{
    leaveScreen();
    QWidget::hideEvent(event);
}

void ManualAxisSlider::leaveScreen()
{
    dragging_ = false;
    stopRepeat();
    // Sent even without a drag, which also cuts short a brief move.
    send(0);
    update();
}

void ManualAxisSlider::dragTo(double pointerX)
{
    dragging_ = true;
    // `width` must exceed `knob`, as the travel bounds the clamp and divides below. A width of 160
    // and a knob of 20 give a travel of 70: a pull of 35 sends 0.5, and one of 100 is held at 70
    // and sends 1.
    offset_ = std::clamp(pointerX - dragStartX_, -travel(), travel());
    knob_.jumpTo({offset_, 0});
    send(offset_ / travel());
    // One repeat serves the whole drag, since it reads `offset_` each time it fires.
    if (!repeating_) {
        repeating_ = true;
        repeat_ = scheduler_.every(kRepeat, [this] { send(offset_ / travel()); });
    }
}

void ManualAxisSlider::endDrag()
{
    dragging_ = false;
    // Without springing back `offset_` keeps its value, so a repeat left running would go on
    // sending that speed after the stop.
    stopRepeat();
    if (options_.springsBack) {
        offset_ = 0;
        knob_.glideTo({});
    }
    update();
    send(0);
}

void ManualAxisSlider::stopRepeat()
{
    repeat_.cancel();
    repeating_ = false;
}

void ManualAxisSlider::pulse(double value)
{
    // Neither `offset_` nor `dragging_` changes here, so the knob stays where it is and so does
    // the accessible value.
    send(value);
    scheduler_.after(kPulse, this, [this] { send(0); });
}

void ManualAxisSlider::send(double value) { drive_.drive(options_.axis, value); }

void ManualAxisSlider::paintTrack(QPainter& painter) const
{
    const QRectF area = trackArea();
    painter.setPen(QPen(dragging_ ? Palette::accent() : Palette::line(), 1));
    painter.setBrush(Palette::backgroundRaised());
    painter.drawPath(Shapes::capsule(Shapes::strokeRect(area, 1)));

    const qreal markHeight = options_.knob - kMarkUnderKnob;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::line());
    painter.drawRect(QRectF(area.center().x() - 0.5, area.center().y() - markHeight / 2, 1, markHeight));

    // Drawn at the gliding position, not at `offset_`, which is already 0 when the spring back
    // begins.
    const QRectF knob(area.center().x() + knobOffset() - options_.knob / 2.0, area.center().y() - options_.knob / 2.0,
        options_.knob, options_.knob);
    painter.setPen(QPen(dragging_ ? Palette::accent() : Palette::lineStrong(), 1));
    painter.setBrush(dragging_ ? QBrush(Palette::accentGradient(knob)) : QBrush(Palette::panelRaised()));
    painter.drawEllipse(Shapes::strokeRect(knob, 1));
}

void ManualAxisSlider::paintLabels(QPainter& painter) const
{
    const int top = trackArea().bottom() + 1 + kLabelSpacing;
    const QRect row(0, top, options_.width, labelHeight());
    painter.setFont(Font::caption());
    painter.setPen(Palette::faint());
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, options_.near);
    painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, options_.far);
    if (!options_.springsBack)
        painter.drawText(resetArea(), Qt::AlignCenter, kResetText);
}

int ManualAxisSlider::labelHeight() const { return QFontMetrics(Font::caption()).height(); }

} // namespace palomir
