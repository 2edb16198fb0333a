#include "Core/AppState.h"
#include "Core/SystemEnvironment.h"
#include "System/PalomirDiagnostics.h"
#include "UI/Shell/KeyboardEventFilter.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    palomir::PalomirDiagnostics::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Palomir");
    QApplication::setApplicationVersion(PALOMIR_VERSION);

    palomir::SystemEnvironment system;
    palomir::AppState state(system.environment());
    palomir::KeyboardEventFilter keyFilter(state.keyboard());
    state.keyboard().start();

    QMainWindow window;
    window.setWindowTitle("Palomir");
    window.resize(1280, 800);
    window.show();

    int status = QApplication::exec();
    state.keyboard().stop();
    palomir::PalomirDiagnostics::markCleanShutdown();
    return status;
}
