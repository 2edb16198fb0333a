#pragma once

#include "UI/Design/Typography.h"

#include <QApplication>
#include <QByteArray>

namespace palomir::bench {

// The one QApplication of a benchmark of views, made on first use: offscreen unless
// QT_QPA_PLATFORM names another platform, with the design system's typeface as the application has it.
inline QApplication& benchApplication()
{
    static int argc = 1;
    static char name[] = "palomir_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's thread storage is gone before a static's destructor would run,
    // and the application's font teardown would crash there.
    static QApplication& app = *new QApplication(argc, argv);
    Typography::registerInterIfNeeded();
    return app;
}

} // namespace palomir::bench
