/*
 * Reports the slider's current state as its value and turns the increase and decrease actions into
 * its brief moves; other action names do nothing.
 */
#include "UI/Control/ManualAxisSliderAccessible.h"

#include "UI/Control/ManualAxisSlider.h"

namespace palomir {

ManualAxisSliderAccessible::ManualAxisSliderAccessible(ManualAxisSlider* slider)
    : QAccessibleWidget(slider, QAccessible::Slider)
{
}

QString ManualAxisSliderAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return slider()->accessibleValue();
    // Other texts, such as the name and description the slider sets on itself, come through the
    // base class.
    return QAccessibleWidget::text(t);
}

QStringList ManualAxisSliderAccessible::actionNames() const { return {increaseAction(), decreaseAction()}; }

void ManualAxisSliderAccessible::doAction(const QString& actionName)
{
    if (actionName == increaseAction())
        slider()->increment();
    else if (actionName == decreaseAction())
        slider()->decrement();
}

ManualAxisSlider* ManualAxisSliderAccessible::slider() const { return static_cast<ManualAxisSlider*>(widget()); }

} // namespace palomir
