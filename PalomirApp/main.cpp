#include "System/PalomirDiagnostics.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    palomir::PalomirDiagnostics::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Palomir");
    QApplication::setApplicationVersion(PALOMIR_VERSION);

    QMainWindow window;
    window.setWindowTitle("Palomir");
    window.resize(1280, 800);
    window.show();

    int status = QApplication::exec();
    palomir::PalomirDiagnostics::markCleanShutdown();
    return status;
}
