#pragma once

#include "UI/Design/AccessibleText.h"

#include <QAccessible>
#include <QString>
#include <QWidget>

namespace palomir::test {

// What a screen reader says of the widget after its name.
inline QString spokenDescription(QWidget& widget)
{
    return QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Description);
}

// Whether the widget's description opens with `words` as a sentence of its own, as a tile's
// mark comes before its status line: the whole description, or followed by the next sentence.
inline bool saysFirst(QWidget& widget, const QString& words)
{
    const QString spoken = spokenDescription(widget);
    if (spoken == words)
        return true;
    return spoken.startsWith(words + AccessibleText::sentenceBreak(words));
}

} // namespace palomir::test
