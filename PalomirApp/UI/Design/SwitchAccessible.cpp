/*
 * Presents a Switch to assistive tools as a check box. Qt calls the installed factory to get an
 * interface, which reads the state from the switch and sends actions back to its toggleByUser, so
 * they emit toggled as a click does.
 */
#include "UI/Design/SwitchAccessible.h"

#include "UI/Design/Switch.h"

namespace palomir {

namespace {

QAccessibleInterface* switchInterface(const QString& className, QObject* object)
{
    // Compares with the meta-object's name, which includes the namespace. Returning null leaves
    // the object to other factories.
    if (className != QLatin1String(Switch::staticMetaObject.className()) || !object)
        return nullptr;
    return new SwitchAccessible(static_cast<Switch*>(object));
}

} // namespace

SwitchAccessible::SwitchAccessible(Switch* control)
    : QAccessibleWidget(control, QAccessible::CheckBox)
{
}

void SwitchAccessible::install()
{
    // The static initialiser runs once, so further switches do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(switchInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessible::State SwitchAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = control().isOn();
    return state;
}

QStringList SwitchAccessible::actionNames() const
{
    return QAccessibleWidget::actionNames() << toggleAction();
}

void SwitchAccessible::doAction(const QString& actionName)
{
    if (actionName == toggleAction() || actionName == pressAction())
        control().toggleByUser();
    else
        QAccessibleWidget::doAction(actionName);
}

Switch& SwitchAccessible::control() const { return *static_cast<Switch*>(widget()); }

} // namespace palomir
