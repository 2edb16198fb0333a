#include "Core/AppDelegate.h"
#include "Core/AppState.h"
#include "Core/SystemEnvironment.h"
#include "Core/TerminationSignals.h"
#include "System/PalomirDiagnostics.h"
#include "UI/Control/DriveControlAccessibility.h"
#include "UI/Design/Style.h"
#include "UI/Design/Typography.h"
#include "UI/Shared/KeyboardEventFilter.h"
#include "UI/Shell/ApplicationShell.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char* argv[])
{
    palomir::PalomirDiagnostics::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Palomir");
    QApplication::setApplicationVersion(PALOMIR_VERSION);
    palomir::Typography::registerInterIfNeeded();
    palomir::Style::apply(app);
    palomir::DriveControlAccessibility::install();
    palomir::SystemEnvironment system;
    palomir::AppDelegate delegate(system.environment().scheduler);
    palomir::TerminationSignals terminationSignals;

    // The state is made as the main window's content is first built; the delegate gets it once shown.
    palomir::ApplicationShell shell(system.environment());
    shell.showMainWindow();
    palomir::AppState& state = *shell.state();
    palomir::KeyboardEventFilter keyFilter(state.keyboard());
    state.keyboard().start();
    // Closing the last window, like every other way of quitting, is decided by the delegate.
    shell.attachDelegate(delegate, terminationSignals);

    const int status = QApplication::exec();
    // A service that never returned holds the shut-down: leave without waiting on it in a
    // destructor, once the log holds why (or the disk has held the log too long). The run is not
    // marked clean, so the next launch reports it.
    if (delegate.watchdogEnded()) {
        palomir::PalomirDiagnostics::flushBeforeExit();
        ::_exit(status);
    }
    return status;
}
