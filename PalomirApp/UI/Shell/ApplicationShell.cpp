/*
 * Builds the state, the hotkeys and the windows on demand, and takes them down in a fixed order.
 * `showMainWindow()` comes first: it makes whatever is still lacking, and until a state exists
 * `openWindow()` returns null. The single windows delete themselves on closing and are tracked by
 * guarded pointers, so a closed one reads as null and is made afresh when next asked for.
 */
#include "UI/Shell/ApplicationShell.h"

#include "Core/AppDelegate.h"
#include "Core/AppState.h"
#include "Core/TerminationSignals.h"
#include "UI/Control/ControlRailWidths.h"
#include "UI/Multiview/MultiviewWindowView.h"
#include "UI/Shared/SwitcherHotkeys.h"
#include "UI/Shell/ControlWindowView.h"
#include "UI/Shell/MainWindow.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace palomir {

namespace {

// What each single window shows: the Control window its page, the Multiview window its grid.
QWidget* applicationShellContent(const QString& identifier, AppState& state, ControlRailWidths& railWidths)
{
    // Every identifier but "control" gets the grid, so only identifiers listed in `windowSpecs()`
    // may come here.
    if (identifier == "control")
        return new ControlWindowView(state, railWidths);
    return new MultiviewWindowView(state);
}

} // namespace

const std::vector<ApplicationShell::WindowSpec>& ApplicationShell::windowSpecs()
{
    static const std::vector<WindowSpec> specs {
        {"control", "Palomir \u2014 Control", {980, 620}, {1020, 760}},
        {"multiview", "Palomir \u2014 Multiview", {640, 400}, {1280, 760}},
    };
    return specs;
}

ApplicationShell::ApplicationShell(AppEnvironment& environment, QObject* parent)
    : QObject(parent), environment_(environment)
{
}

// The state stays the caller's: `ownedState_` remains empty and `showMainWindow()` uses this one.
ApplicationShell::ApplicationShell(AppState& state, QObject* parent)
    : QObject(parent), environment_(state.environment()), state_(&state)
{
}

ApplicationShell::~ApplicationShell()
{
    // The windows read the state: they go first, then the hotkeys their pages scoped.
    for (auto& [identifier, window] : windows_)
        delete window.data();
    mainWindow_.reset();
    switcherHotkeys_.reset();
    // Comes last, so `current()` still answers while the windows and their pages are being
    // destroyed.
    withdraw();
}

// Needs `state_` to be set, since the widths are made from its settings. Both callers make sure of
// that first.
ControlRailWidths& ApplicationShell::railWidths()
{
    if (!railWidths_)
        railWidths_ = std::make_unique<ControlRailWidths>(state_->environment().settings);
    return *railWidths_;
}

MainWindow& ApplicationShell::showMainWindow()
{
    if (!state_) {
        ownedState_ = std::make_unique<AppState>(environment_);
        state_ = ownedState_.get();
    }
    // Made before the main window, so its pages find the hotkeys while they are being built. The
    // Control window is looked up at each call, because it may be closed and made again in the
    // meantime.
    if (!switcherHotkeys_)
        switcherHotkeys_ = std::make_unique<SwitcherHotkeys>(*state_, [this] { return openedWindow("control"); });
    if (!mainWindow_)
        mainWindow_ = std::make_unique<MainWindow>(*state_, railWidths());
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
    return *mainWindow_;
}

void ApplicationShell::attachDelegate(AppDelegate& delegate, TerminationSignals& terminationSignals)
{
    // Without this Qt would quit by itself on the last close, alongside the request sent to the
    // delegate below.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(&terminationSignals, &TerminationSignals::requested, &delegate, &AppDelegate::requestQuit);
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, &delegate, &AppDelegate::requestQuit);
    // The main window must already exist here, as must the state handed over on the next line.
    connect(mainWindow_.get(), &MainWindow::quitRequested, &delegate, &AppDelegate::requestQuit);
    delegate.setState(state_);
}

QWidget* ApplicationShell::openWindow(const QString& identifier)
{
    if (!state_)
        return nullptr;
    QWidget* window = openedWindow(identifier);
    if (!window) {
        for (const auto& spec : windowSpecs())
            if (identifier == spec.identifier)
                window = makeWindow(spec);
        if (!window)
            return nullptr;
        // Overwrites the entry a closed window left behind, whose pointer is null by now.
        windows_[identifier] = window;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* ApplicationShell::openedWindow(const QString& identifier) const
{
    auto found = windows_.find(identifier);
    return found == windows_.end() ? nullptr : found->second.data();
}

QWidget* ApplicationShell::makeWindow(const WindowSpec& spec)
{
    // Has no parent, so it is deleted either by its own closing or by the shell's destructor.
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(spec.identifier);
    window->setWindowTitle(QString::fromUtf8(spec.title));
    window->setMinimumSize(spec.minimumSize);
    window->resize(spec.defaultSize);
    auto* layout = new QVBoxLayout(window);
    // The content reaches the window's edges (the Multiview is black to them).
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(applicationShellContent(spec.identifier, *state_, railWidths()));
    return window;
}

} // namespace palomir
