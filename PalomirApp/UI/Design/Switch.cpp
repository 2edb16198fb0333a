/*
 * Implements an on/off switch that paints its own track and knob. Clicks and keys go through
 * toggleByUser, which emits toggled, while setOn changes the same state without the signal. Both
 * tell assistive tools through tellState once the new value is stored.
 */
#include "UI/Design/Switch.h"

#include "UI/Design/DisabledLayer.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/SwitchAccessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace palomir {

namespace {
constexpr int kWidth = 38;
constexpr int kHeight = 22;
constexpr qreal kKnobInset = 3;
} // namespace

Switch::Switch(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    SwitchAccessible::install();
}

void Switch::setOn(bool on)
{
    if (on == on_)
        return;
    on_ = on;
    tellState();
    update();
}

// Two points around the track leave room for the focus ring.
QSize Switch::sizeHint() const { return { kWidth + 4, kHeight + 4 }; }

// The state is stored before the signal goes out, so a slot that calls isOn() sees the new value.
void Switch::toggleByUser()
{
    on_ = !on_;
    tellState();
    update();
    emit toggled(on_);
}

// The flag names which state changed, not its new value: checked is set here even when the switch
// goes off.
void Switch::tellState()
{
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void Switch::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held clears the flag, which cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void Switch::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the widget does not toggle, so a press can be abandoned by dragging away.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        toggleByUser();
    event->accept();
}

void Switch::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        toggleByUser();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Switch::paintEvent(QPaintEvent*)
{
    DisabledLayer::paint(*this, [this](QPainter& painter) { draw(painter); });
}

void Switch::draw(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QRectF track = QRectF(0, 0, kWidth, kHeight).translated((width() - kWidth) / 2.0, (height() - kHeight) / 2.0);
    painter.fillPath(Shapes::capsule(track), on_ ? Palette::accent() : Palette::elevated());
    if (!on_) {
        painter.setPen(QPen(Palette::lineStrong(), 1));
        painter.drawPath(Shapes::capsule(Shapes::strokeRect(track, 1)));
    }
    const qreal knob = kHeight - 2 * kKnobInset;
    // The knob is 22 - 2 * 3 = 16 across. At the hinted size of 42 by 26 the track starts at 2, so
    // the knob's left edge is at 5 when off and 40 - 3 - 16 = 21 when on.
    const qreal x = on_ ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? Palette::onAccent() : Palette::text());
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}

} // namespace palomir
