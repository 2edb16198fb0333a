/*
 * Builds the menu bar from ShellCommand records and keeps it current with the state. addCommand()
 * pairs a record with a QAction in commands_, and refreshCommands() asks the records again for
 * title, shortcut and enabled state whenever one of the connected facets changes. Triggering an
 * action runs the record's own function, which calls into the state or, for Quit, emits a signal.
 * The settings facet also drives the error alert, which shows waiting sentences one box at a time.
 */
#include "UI/Shell/MainWindow.h"

#include "Core/AppState.h"
#include "Core/CameraAdoption.h"
#include "Core/CameraDriving.h"
#include "Core/CameraListUpkeep.h"
#include "Core/ContentTabs.h"
#include "Core/IsoRecordingControl.h"
#include "Core/StreamingControl.h"
#include "Core/SwitcherKeys.h"
#include "Core/SwitcherOperations.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/WindowConfigurator.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace palomir {

MainWindow::MainWindow(AppState& state, ControlRailWidths& railWidths, QWidget* parent)
    : QMainWindow(parent), state_(state)
{
    setWindowTitle("Palomir");
    setMinimumSize(kMinimumSize);
    setCentralWidget(new ContentView(state, railWidths));
    // The menus must exist before the first addCommand(), which looks them up with at() and would
    // throw for a missing one.
    menus_[Menu::file] = menuBar()->addMenu("File");
    menus_[Menu::switcher] = menuBar()->addMenu("Switcher");
    menus_[Menu::camera] = menuBar()->addMenu("Camera");
    menus_[Menu::view] = menuBar()->addMenu("View");
    addCommand(Menu::file, {.title = [] { return QString("Quit"); },
                            .shortcut = [] { return QKeySequence(Qt::CTRL | Qt::Key_Q); },
                            .action = [this] { emit quitRequested(); }});
    addCommand(Menu::switcher, {.title = [] { return QString("Cut"); },
                                .shortcut = [&state] { return ShellCommand::ctrl(state.switcherKeys().cutKeyEquivalent()); },
                                .action = [&state] { state.switcherOperations().cutToPreview(); }});
    addCommand(Menu::switcher,
               {.title = [] { return QString("Auto"); },
                .shortcut = [&state] { return ShellCommand::ctrl(state.switcherKeys().autoKeyEquivalent()); },
                .action = [&state] { state.switcherOperations().autoTake(); }});
    addCommand(Menu::switcher,
               {.title = [&state] { return QString::fromStdString(state.isoRecording().recordAllTitle()); },
                .shortcut = [] { return QKeySequence(Qt::CTRL | Qt::Key_R); },
                .enabled = [&state] { return state.isoRecording().recordAllEnabled(); },
                .action = [&state] { state.isoRecording().recordAllOrStop(); }},
               true);
    // Gives no shortcut or enabled function of its own, so this command relies on what
    // ShellCommand holds for them by default.
    addCommand(Menu::switcher,
               {.title = [&state] { return QString(state.streamingControl().liveCommandTitle()); },
                .action = [&state] { state.streamingControl().goLiveOrStop(); }});
    addCommand(Menu::camera, {.title = [] { return QString("Add Camera"); },
                              .shortcut = [] { return QKeySequence(Qt::CTRL | Qt::Key_N); },
                              .action = [&state] { state.cameraListUpkeep().addCamera(); }});
    addCommand(Menu::camera, {.title = [] { return QString("Discover Cameras"); },
                              .shortcut = [] { return QKeySequence(Qt::CTRL | Qt::Key_D); },
                              .action = [&state] { state.cameraAdoption().startDiscovery(); }});
    addCommand(Menu::camera,
               {.title = [] { return QString("Stop All Movement"); },
                .shortcut = [] { return QKeySequence(Qt::CTRL | Qt::Key_Period); },
                .action = [&state] { state.cameraDriving().stopAllMovement(); }},
               true);
    addPageCommands();
    for (StateFacet* facet :
         std::initializer_list<StateFacet*> {&state.cameras(), &state.capture(), &state.switcher(), &state.streaming(),
                                             &state.surfaces(), &state.routing(), &state.settings()})
        connect(facet, &StateFacet::changed, this, &MainWindow::refreshCommands);
    // A second connection on the settings facet: one change there both refreshes the commands and
    // may open an alert.
    connect(&state.settings(), &StateFacet::changed, this, &MainWindow::showErrorAlert);
    refreshCommands();
}

void MainWindow::showErrorAlert()
{
    const auto& waiting = state_.settings().errorAlerts.get();
    // An open box holds back the rest: further settings changes return here, and the later
    // sentences stay queued in the state.
    if (waiting.empty() || errorAlert_)
        return;
    errorAlert_ = new QMessageBox(QMessageBox::Warning, "Palomir", QString::fromStdString(waiting.front()),
                                  QMessageBox::Ok, this);
    errorAlert_->setTextFormat(Qt::PlainText);
    errorAlert_->setAttribute(Qt::WA_DeleteOnClose);
    connect(errorAlert_, &QMessageBox::finished, this, [this] {
        // The closed box is deleted later; the next sentence must not wait for that.
        errorAlert_ = nullptr;
        // Takes the sentence just read off the queue. The next box is not opened here but by
        // showErrorAlert() running again on a settings change, which is why errorAlert_ has to be
        // null first.
        state_.settings().dismissErrorAlert();
    });
    errorAlert_->open();
}

void MainWindow::addPageCommands()
{
    int position = 0;
    for (auto tab : ContentTabs::allTabs) {
        // The digit keys have consecutive codes, so the first tab gets Ctrl+1 and the third gets
        // Key_1 + 2, Ctrl+3. The order of allTabs therefore decides the shortcuts, and the scheme
        // reaches no further than nine tabs.
        const auto key = Qt::Key(Qt::Key_1 + position++);
        addCommand(Menu::view,
                   {.title = [tab] { return QString::fromUtf8(ContentTabs::title(tab)); },
                    .shortcut = [key] { return QKeySequence(Qt::CTRL | key); },
                    .action = [this, tab] { state_.settings().tab.set(tab); }});
    }
}

QAction* MainWindow::addCommand(Menu menu, ShellCommand command, bool dividerBefore, QAction* before)
{
    QMenu* target = menus_.at(menu);
    // With a null `before`, both this and insertAction() below append, so the divider lands
    // directly above the new action in either case.
    if (dividerBefore)
        target->insertSeparator(before);
    auto* action = new QAction(target);
    target->insertAction(before, action);
    // Application-wide, as menu-bar commands are, whichever widget of the window has the focus.
    action->setShortcutContext(Qt::ApplicationShortcut);
    // The action's function is copied into the connection. A reference into commands_ would dangle
    // once the vector grows, and the copy has to be taken before the record is moved on the next
    // line.
    connect(action, &QAction::triggered, this, [run = command.action] { run(); });
    commands_.emplace_back(action, std::move(command));
    // Gives the new action its text, shortcut and enabled state, which are set nowhere else, and
    // shows a menu that was hidden until its first command.
    refreshCommands();
    return action;
}

void MainWindow::refreshCommands()
{
    // The three functions are called without a check, so each must be callable in every record.
    for (auto& [action, command] : commands_) {
        action->setText(command.title());
        action->setShortcut(command.shortcut());
        action->setEnabled(command.enabled());
    }
    // isEmpty() does not count separators, so a menu holding nothing but a divider stays hidden
    // too.
    for (auto& [menu, qmenu] : menus_)
        qmenu->menuAction()->setVisible(!qmenu->isEmpty());
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events also come for later shows, and nothing here tells them apart from the first.
    WindowConfigurator::scheduleFirstShowSizing(this);
}

} // namespace palomir
