#include "Core/AppState.h"
#include "Core/SystemEnvironment.h"
#include "System/PalomirDiagnostics.h"
#include "UI/Design/Style.h"
#include "UI/Design/Typography.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/KeyboardEventFilter.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    palomir::PalomirDiagnostics::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Palomir");
    QApplication::setApplicationVersion(PALOMIR_VERSION);
    palomir::Typography::registerInterIfNeeded();
    palomir::Style::apply(app);

    palomir::SystemEnvironment system;
    palomir::ApplicationShell shell(system.environment());
    shell.showMainWindow();
    palomir::AppState& state = *shell.state();
    palomir::KeyboardEventFilter keyFilter(state.keyboard());
    state.keyboard().start();

    int status = QApplication::exec();
    state.keyboard().stop();
    palomir::PalomirDiagnostics::markCleanShutdown();
    return status;
}
