#pragma once

#include "UI/Shell/ShellCommand.h"

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <vector>

class QAction;
class QMenu;
class QMessageBox;

namespace palomir {

class AppState;
class ControlRailWidths;

// The main window "Palomir": the page area and the application's menu-bar commands. Titles,
// shortcuts and enabled states are recomputed whenever a facet of the state changes. There is no
// command that opens a second main window. Main thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize {1280, 760};

    // The menus, in the menu bar's order. A menu without commands is not shown.
    enum class Menu { file, switcher, camera, view };

    // `state` must outlive the window.
    // `state` and `railWidths` must outlive the window.
    MainWindow(AppState& state, ControlRailWidths& railWidths, QWidget* parent = nullptr);

    // Adds a command at the end of the menu, or in front of `before` (a divider first when asked);
    // one key, one action. The Camera menu opens with a divider in front of "Stop All Movement",
    // for the commands that go above it (hidden while nothing is above).
    QAction* addCommand(Menu menu, ShellCommand command, bool dividerBefore = false, QAction* before = nullptr);
    QMenu* menu(Menu menu) const { return menus_.at(menu); }
    // Re-reads every command's title, shortcut and enabled state from the state.
    void refreshCommands();

signals:
    // "Quit": the one quit road decides whether anything must be finished first.
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addPageCommands();
    // The application's standard error alert: the settings facet's first waiting sentence, as
    // plain text, until the operator dismisses it; then the next one, in the order they came.
    void showErrorAlert();

    AppState& state_;
    std::map<Menu, QMenu*> menus_;
    std::vector<std::pair<QAction*, ShellCommand>> commands_;
    QPointer<QMessageBox> errorAlert_;
};

} // namespace palomir
