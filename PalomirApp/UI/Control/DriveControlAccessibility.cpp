/*
 * Gives Qt's accessibility layer the matching interface for hold buttons and manual axis sliders,
 * through a factory registered once.
 */
#include "UI/Control/DriveControlAccessibility.h"

#include "UI/Control/HoldButton.h"
#include "UI/Control/HoldButtonAccessible.h"
#include "UI/Control/ManualAxisSlider.h"
#include "UI/Control/ManualAxisSliderAccessible.h"

#include <QAccessible>

namespace palomir {

namespace {

// Qt asks with the object's class name, then with each base class's in turn.
QAccessibleInterface* driveControlInterface(const QString& className, QObject* object)
{
    // The matching class name is what makes the cast valid, as a subclass is also asked about
    // under its base's name.
    if (className == QLatin1String(HoldButton::staticMetaObject.className()))
        return new HoldButtonAccessible(static_cast<HoldButton*>(object));
    if (className == QLatin1String(ManualAxisSlider::staticMetaObject.className()))
        return new ManualAxisSliderAccessible(static_cast<ManualAxisSlider*>(object));
    // Null tells Qt this factory has no interface for that name.
    return nullptr;
}

} // namespace

void DriveControlAccessibility::install()
{
    // The flag lasts for the whole process, so repeated calls register nothing more.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(driveControlInterface);
}

} // namespace palomir
