#pragma once

class QString;
class QWidget;

namespace palomir {

class SwitcherHotkeys;

// What a page asks of the application shell that holds it, without seeing the shell above it: the
// shell is the one implementation, current from its making until it goes. Main thread only.
class ShellAccess {
public:
    // The application's shell, the last one made while it lives; null without one.
    static ShellAccess* current();

    // Opens the window with that identifier, or brings the open one forward; null for an identifier
    // no window has.
    virtual QWidget* openWindow(const QString& identifier) = 0;
    // The switcher's application-wide hotkeys, made with the state; null before.
    virtual SwitcherHotkeys* switcherHotkeys() const = 0;

protected:
    // Makes this the current shell.
    ShellAccess();
    ~ShellAccess();
    ShellAccess(const ShellAccess&) = delete;
    ShellAccess& operator=(const ShellAccess&) = delete;

    // No longer current (a later shell stays current).
    void withdraw();
};

} // namespace palomir
