#include "UI/Design/WheelFocusRule.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace palomir {

WheelFocusRule::WheelFocusRule(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

WheelFocusRule::~WheelFocusRule()
{
    qApp->removeEventFilter(this);
}

bool WheelFocusRule::governs(const QObject* object)
{
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object)
        || (qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object));
}

bool WheelFocusRule::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish && governs(watched)) {
        // Qt gives a wheel-focus control the focus before the wheel reaches it, so it would always
        // count as given; a click or Tab still gives it.
        auto* control = static_cast<QWidget*>(watched);
        if (control->focusPolicy() == Qt::WheelFocus)
            control->setFocusPolicy(Qt::StrongFocus);
    } else if (event->type() == QEvent::Wheel && governs(watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
        // Qt hands an ignored wheel to the parent, and so on up to the page's scroll area.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace palomir
