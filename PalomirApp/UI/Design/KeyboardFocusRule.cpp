#include "UI/Design/KeyboardFocusRule.h"

#include "UI/Design/FocusRing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

namespace palomir {

namespace {

bool tabKey(const QEvent* event)
{
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// The focus leaves and comes back unchanged when the window or a popup takes it for a while.
bool returning(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

KeyboardFocusRule::KeyboardFocusRule(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

// Owned by the application, the rule may outlive its instance: nothing is left to filter then.
KeyboardFocusRule::~KeyboardFocusRule()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    delete ring_;
}

FocusRing* KeyboardFocusRule::ring() const
{
    return static_cast<FocusRing*>(ring_.data());
}

QWidget* KeyboardFocusRule::ringed() const
{
    return ring_ && ring_->isVisible() ? ring_->parentWidget() : nullptr;
}

bool KeyboardFocusRule::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType() || watched == ring_)
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::KeyPress:
        tabbing_ = tabKey(event);
        break;
    case QEvent::KeyRelease:
        tabbing_ = false;
        break;
    case QEvent::FocusIn:
        focusIn(widget, static_cast<QFocusEvent*>(event)->reason());
        break;
    case QEvent::FocusOut:
        focusOut(widget);
        break;
    case QEvent::Resize:
    case QEvent::ChildAdded:
        if (ring_ && ring_->parentWidget() == widget)
            ring()->fit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// A window shown gives its first control the focus "by Tab" too: only a Tab the operator pressed
// counts.
void KeyboardFocusRule::focusIn(QWidget* control, Qt::FocusReason reason)
{
    const bool byKeyboard = reason == Qt::ShortcutFocusReason
        || (tabbing_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason));
    tabbing_ = false;
    if (byKeyboard)
        keyboardFocused_ = control;
    else if (!returning(reason) || keyboardFocused_ != control)
        keyboardFocused_ = nullptr;
    if (keyboardFocused_ != control)
        return;
    if (!ring_)
        ring_ = new FocusRing(control);
    else if (ring_->parentWidget() != control)
        ring_->setParent(control);
    ring()->fit();
    ring_->show();
}

void KeyboardFocusRule::focusOut(QWidget* control)
{
    if (ring_ && ring_->parentWidget() == control)
        ring_->hide();
}

} // namespace palomir
