#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>

namespace palomir {

// One menu-bar command of the main window: its title, shortcut and enabled state are computed from
// the application state each time the state announces a change, so "Record All" can read "Stop All
// Recording" while recording and Cut follows its key setting.
struct ShellCommand {
    std::function<QString()> title;
    std::function<QKeySequence()> shortcut = [] { return QKeySequence(); };
    std::function<bool()> enabled = [] { return true; };
    std::function<void()> action;

    // Ctrl with the key a setting stands for (SwitcherKeys::keyEquivalent); Ctrl stands for Command.
    static QKeySequence ctrl(char32_t key);
};

} // namespace palomir
