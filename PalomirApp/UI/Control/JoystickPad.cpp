/*
 * Turns a pointer drag on a round pad into pan and tilt speeds, and shows the monitored activity
 * on the same knob when idle. A press records its point, each move sets the knob from the distance
 * to that point, and the scaled result goes to the drive. `dragging_` decides who owns the knob:
 * the pointer while it is set, the activity monitor otherwise. Release, hiding and destruction end
 * a drag through one path, which asks for zero speeds. Knob positions are offsets from the pad's
 * centre, with y growing downwards.
 */
#include "UI/Control/JoystickPad.h"

#include "Core/AxisDrive.h"
#include "Core/PanelActivityMonitor.h"
#include "Support/Trace.h"
#include "UI/Design/Glow.h"
#include "UI/Design/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <chrono>
#include <cmath>
#include <map>
#include <span>

namespace palomir {

namespace {

// The reticle's cross stops this far from the rim; its ring is this share of the pad.
constexpr qreal kReticleInset = 12;
constexpr qreal kReticleRing = 0.55;
// The face's light sits this far down the pad.
constexpr qreal kFaceLightHeight = 0.4;

struct KnobGlow {
    QColor color;
    qreal radius;
};

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

double axisValue(const std::map<PTZAxis, double>& activity, PTZAxis axis)
{
    const auto found = activity.find(axis);
    return found == activity.end() ? 0 : found->second;
}

double secondsSince1970()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

JoystickPad::JoystickPad(AxisDrive& drive, PanelActivityMonitor& activity, double speed, int diameter, QWidget* parent)
    : QWidget(parent)
    , drive_(drive)
    , activity_(activity)
    , speed_(speed)
    , diameter_(diameter)
    , knob_(kSpringResponse)
{
    setFixedSize(sizeHint());
    setToolTip("Drag to pan and tilt. Release to stop.");
    setAccessibleName("Pan and tilt stick");
    setAccessibleDescription("Drag with a pointer to pan and tilt. Without a pointer, use the W, A, S and D keys "
                             "while the Control page is open.");
    connect(&knob_, &SpringMotion::moved, this, qOverload<>(&QWidget::update));
    connect(&activity_, &PanelActivityMonitor::changed, this, &JoystickPad::followActivity);
    // Starts the knob at the present activity without a glide, as no change notice has come yet.
    knob_.jumpTo(activityOffset());
}

JoystickPad::~JoystickPad()
{
    if (dragging_)
        endDrag();
}

QPointF JoystickPad::centre() const { return {width() / 2.0, height() / 2.0}; }

QString JoystickPad::accessibleValue() const { return dragging_ ? "Driving" : "Centred"; }

void JoystickPad::setDiameter(int diameter)
{
    if (diameter == diameter_)
        return;
    // The old travel must be read before `diameter_` changes. Going from 200 to 242 takes the
    // travel from 79 to 100, so a knob at 39.5 moves to 50 and still means half speed.
    const double before = travel();
    diameter_ = diameter;
    setFixedSize(sizeHint());
    if (before > 0)
        knob_.jumpTo(knob_.target() * (travel() / before));
    update();
}

QSize JoystickPad::sizeHint() const { return {diameter_ + 2 * kGlowRoom, diameter_ + 2 * kGlowRoom}; }

void JoystickPad::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFace(painter);
    paintKnob(painter);
}

void JoystickPad::mousePressEvent(QMouseEvent* event)
{
    const QPointF fromCentre = event->position() - centre();
    // Presses outside the circle, such as in the corners or the glow room, are passed on to the
    // parent.
    if (event->button() != Qt::LeftButton || std::hypot(fromCentre.x(), fromCentre.y()) > diameter_ / 2.0) {
        event->ignore();
        return;
    }
    // The press point becomes the zero of the drag, so pressing off-centre sends 0, 0 and not a
    // sudden speed; moving 10 right from there puts the knob at 10.
    pressedAt_ = event->position();
    dragTo(pressedAt_);
}

void JoystickPad::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        dragTo(event->position());
}

void JoystickPad::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dragging_)
        endDrag();
}

void JoystickPad::hideEvent(QHideEvent* event)
{
    if (dragging_)
        endDrag();
    QWidget::hideEvent(event);
}

void JoystickPad::dragTo(QPointF pointer)
{
    dragging_ = true;
    const QPointF knob = onTravelCircle(pointer - pressedAt_);
    knob_.jumpTo(knob);
    update();
    send(knob);
}

void JoystickPad::endDrag()
{
    // Cleared before the glide and the stop, so that a change notice following the stop moves the
    // knob instead of being ignored.
    dragging_ = false;
    knob_.glideTo(activityOffset());
    update();
    send({});
}

void JoystickPad::send(QPointF knob)
{
    const double reach = travel();
    // A pad no wider than the knob has no travel to divide by, so nothing is sent.
    if (reach <= 0)
        return;
    const double pan = knob.x() / reach;
    // Negated so that up is positive: a knob at y = -39.5 with a travel of 79 gives a tilt of 0.5,
    // and at speed 0.6 the drive gets 0.3.
    const double tilt = -knob.y() / reach;
    if (Trace::enabled())
        Trace::line("DRAG ", QString::asprintf("%.6f pan=%g", secondsSince1970(), pan).toStdString());
    drive_.drivePanTilt(pan * speed_, tilt * speed_);
}

void JoystickPad::followActivity()
{
    if (!dragging_)
        knob_.glideTo(activityOffset());
}

QPointF JoystickPad::activityOffset() const
{
    const double reach = travel();
    if (reach <= 0)
        return {};
    const auto& activity = activity_.axisActivity();
    const double pan = axisValue(activity, PTZAxis::pan);
    const double tilt = axisValue(activity, PTZAxis::tilt);
    if (pan == 0 && tilt == 0)
        return {};
    // The monitor's values are taken as shares of the travel. Pan and tilt both at 1 with a travel
    // of 79 give (79, -79), which is drawn in to about (55.9, -55.9).
    return onTravelCircle({reach * pan, -reach * tilt});
}

QPointF JoystickPad::onTravelCircle(QPointF offset) const
{
    const double length = std::hypot(offset.x(), offset.y());
    // A negative travel counts as 0; otherwise the scaling below would turn the offset to the
    // opposite side.
    const double reach = std::max(travel(), 0.0);
    if (length <= reach || length == 0)
        return offset;
    return offset * (reach / length);
}

void JoystickPad::paintFace(QPainter& painter) const
{
    const QPointF middle = centre();
    const qreal radius = diameter_ / 2.0;
    const QRectF pad(middle.x() - radius, middle.y() - radius, diameter_, diameter_);
    QRadialGradient face(QPointF(pad.left() + pad.width() / 2, pad.top() + pad.height() * kFaceLightHeight), radius);
    face.setColorAt(0, Palette::dial());
    face.setColorAt(1, Palette::backgroundRaised());
    const qreal ring = dragging_ ? 2 : 1.25;
    painter.setPen(QPen(Palette::accent(), ring));
    painter.setBrush(face);
    painter.drawEllipse(pad.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    painter.setPen(QPen(Palette::line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(middle.x(), pad.top() + kReticleInset), QPointF(middle.x(), pad.bottom() - kReticleInset));
    painter.drawLine(QPointF(pad.left() + kReticleInset, middle.y()), QPointF(pad.right() - kReticleInset, middle.y()));
    const qreal reticle = diameter_ * kReticleRing / 2;
    painter.drawEllipse(middle, reticle, reticle);
}

void JoystickPad::paintKnob(QPainter& painter) const
{
    const qreal radius = kKnobDiameter / 2.0;
    const QPointF at = centre() + knob_.position();
    const QRectF knob(at.x() - radius, at.y() - radius, kKnobDiameter, kKnobDiameter);
    const KnobGlow idle[] {{withAlpha(Qt::black, 0.4), 4}, {withAlpha(Palette::accent(), 0.3), 6}};
    const KnobGlow held[] {{withAlpha(Palette::accent(), 0.55), 14}};
    // The lists differ in length, so both become spans to give the conditional a single type. The
    // glows are painted before the knob, which then lies on top.
    for (const auto& glow : dragging_ ? std::span<const KnobGlow>(held) : std::span<const KnobGlow>(idle))
        Glow::paint(painter, knob, radius, glow.radius, glow.color);
    const qreal ring = dragging_ ? 1.5 : 1;
    painter.setPen(QPen(Palette::accent(), ring));
    painter.setBrush(Palette::accentGradient(knob));
    painter.drawEllipse(knob.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
}

} // namespace palomir
