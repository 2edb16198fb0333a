#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>

namespace palomir::test {

// What a screen reader says of the widget after its name.
inline QString spokenDescription(QWidget& widget)
{
    return QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Description);
}

} // namespace palomir::test
