/*
 * Maps the accessible press action onto the button's brief press and names Space as its key, which
 * HoldButton's own key handling answers in the same way.
 */
#include "UI/Control/HoldButtonAccessible.h"

#include "UI/Control/HoldButton.h"

namespace palomir {

HoldButtonAccessible::HoldButtonAccessible(HoldButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

QStringList HoldButtonAccessible::actionNames() const { return {pressAction()}; }

void HoldButtonAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction())
        button()->activate();
}

QStringList HoldButtonAccessible::keyBindingsForAction(const QString& actionName) const
{
    if (actionName == pressAction())
        return {QStringLiteral("Space")};
    return {};
}

// The cast holds because the constructor accepts nothing but a HoldButton.
HoldButton* HoldButtonAccessible::button() const { return static_cast<HoldButton*>(widget()); }

} // namespace palomir
