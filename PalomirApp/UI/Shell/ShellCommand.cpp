#include "UI/Shell/ShellCommand.h"

#include <QChar>

namespace palomir {

QKeySequence ShellCommand::ctrl(char32_t key)
{
    // Qt names a letter's key by its upper-case form.
    return QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(QChar::toUpper(key))));
}

} // namespace palomir
