#include "Core/KeyboardDriver.h"
#include "Scheduling/QtMainThreadScheduler.h"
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

    palomir::QtMainThreadScheduler scheduler;
    palomir::KeyboardDriver keyboard(scheduler);
    palomir::KeyboardEventFilter keyFilter(keyboard);
    keyboard.start();

    QMainWindow window;
    window.setWindowTitle("Palomir");
    window.resize(1280, 800);
    window.show();

    int status = QApplication::exec();
    keyboard.stop();
    palomir::PalomirDiagnostics::markCleanShutdown();
    return status;
}
