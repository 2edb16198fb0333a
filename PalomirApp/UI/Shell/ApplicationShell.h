#pragma once

#include "UI/Design/WheelFocusRule.h"
#include "UI/Shared/ShellAccess.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

namespace palomir {

struct AppEnvironment;
class AppDelegate;
class AppState;
class ControlRailWidths;
class MainWindow;
class SwitcherHotkeys;
class TerminationSignals;

// The application around the state: it keeps the one AppState, made when the main window's content
// is first built, and the three windows: the main window, and the single windows "control" and
// "multiview", which asking to open again brings forward; the switcher's hotkeys, one filter for
// the whole application that the Switcher page scopes; and the design's wheel rule for every
// window. Pages reach it through ShellAccess::current(). Main thread only.
class ApplicationShell : public QObject, public ShellAccess {
    Q_OBJECT

public:
    // One single-instance window.
    struct WindowSpec {
        const char* identifier;
        const char* title;
        QSize minimumSize;
        QSize defaultSize;
    };
    static const std::vector<WindowSpec>& windowSpecs();

    // `environment` must outlive the shell.
    explicit ApplicationShell(AppEnvironment& environment, QObject* parent = nullptr);
    // Over a state built beforehand (tests build it from their environment and seed it first);
    // `state` must outlive the shell.
    explicit ApplicationShell(AppState& state, QObject* parent = nullptr);
    ~ApplicationShell() override;

    // Builds the main window the first time (and with it the state), then shows it.
    MainWindow& showMainWindow();
    // Hands the shown main window's state to the delegate, and every quit request with it: "Quit",
    // the last window closing (the application no longer quits by itself then) and the termination
    // signals. Call once, after showMainWindow().
    void attachDelegate(AppDelegate& delegate, TerminationSignals& terminationSignals);
    // The state, once the main window's content has been built; null before.
    AppState* state() const { return state_; }

    // Opens the window with that identifier, or brings the open one forward; null for an identifier
    // no window has.
    QWidget* openWindow(const QString& identifier) override;
    // The open window with that identifier, or null.
    QWidget* openedWindow(const QString& identifier) const;

    // Made with the state; null before.
    SwitcherHotkeys* switcherHotkeys() const override { return switcherHotkeys_.get(); }

private:
    QWidget* makeWindow(const WindowSpec& spec);
    // Made with the state's first window.
    ControlRailWidths& railWidths();

    // Before any window: every control the windows make is polished under it.
    WheelFocusRule wheelFocusRule_;
    AppEnvironment& environment_;
    std::unique_ptr<AppState> ownedState_;
    AppState* state_ = nullptr;
    // The rail widths every Control page shows, in the main window and the Control window alike.
    std::unique_ptr<ControlRailWidths> railWidths_;
    std::unique_ptr<SwitcherHotkeys> switcherHotkeys_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::map<QString, QPointer<QWidget>> windows_;
};

} // namespace palomir
