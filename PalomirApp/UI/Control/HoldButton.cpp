/*
 * Turns pointer holds, keys and accessible presses into matching calls of `onPress` and
 * `onRelease`. A pointer hold is tracked by `held_`, while each brief press adds one to
 * `pulsesUnderway_` until its scheduled end. The two are kept apart, so hiding the button ends a
 * hold but leaves a brief press to end on its timer. The destructor settles whatever either still
 * owes.
 */
#include "UI/Control/HoldButton.h"

#include "Scheduling/MainThreadScheduler.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace palomir {

HoldButton::HoldButton(Symbol symbol, const QString& label, MainThreadScheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , symbol_(symbol)
    , scheduler_(scheduler)
{
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    setAccessibleDescription("Hold with a pointer to keep moving. Activating here moves briefly and then stops.");
    setToolTip(label);
}

HoldButton::~HoldButton()
{
    // Ends the hold first, then calls `onRelease` once for each brief press still underway, so two
    // unfinished ones give two calls.
    release();
    for (; pulsesUnderway_ > 0; --pulsesUnderway_)
        if (onRelease)
            onRelease();
}

void HoldButton::activate()
{
    if (onPress)
        onPress();
    ++pulsesUnderway_;
    scheduler_.after(kPulse, this, [this] { endPulse(); });
}

void HoldButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = Shapes::strokeRect(rect(), 1);
    painter.setPen(QPen(held_ ? Palette::accent() : Palette::lineStrong(), 1));
    painter.setBrush(held_ ? Palette::accent() : Palette::panelRaised());
    painter.drawPath(Shapes::roundedRect(square, kRadius));
    const QRectF glyph(QPointF(0, 0), QSizeF(kSymbolSize, kSymbolSize));
    Symbols::paint(painter, symbol_, glyph.translated(rect().center() - glyph.center() + QPointF(0.5, 0.5)),
        held_ ? Palette::onAccent() : Palette::text());
}

void HoldButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press();
}

void HoldButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        release();
}

void HoldButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // A key kept down gives one brief press: its repeats are swallowed here, not passed on to
        // the parent.
        if (!event->isAutoRepeat())
            activate();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void HoldButton::hideEvent(QHideEvent* event)
{
    release();
    QWidget::hideEvent(event);
}

void HoldButton::press()
{
    // A second press during a hold would call `onPress` twice for one release.
    if (held_)
        return;
    held_ = true;
    update();
    if (onPress)
        onPress();
}

void HoldButton::release()
{
    // Pointer release, hiding and destruction all come here; once one has ended the hold, the
    // others call nothing.
    if (!held_)
        return;
    held_ = false;
    update();
    if (onRelease)
        onRelease();
}

void HoldButton::endPulse()
{
    --pulsesUnderway_;
    if (onRelease)
        onRelease();
}

} // namespace palomir
