#pragma once

#include <QAction>
#include <QMenu>
#include <QString>

namespace palomir::test {

// The menu's command with this title, as the operator reads it; null when there is none.
inline QAction* menuCommand(const QMenu& menu, const QString& title)
{
    for (auto* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace palomir::test
