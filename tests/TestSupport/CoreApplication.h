#pragma once

// Header only: its users link Qt Core themselves (through the application library).

#include <QCoreApplication>

namespace palomir::test {

// The one Qt application of a test process, made on first use, for queued calls and Qt timers. A
// process whose main made its own (a QApplication for widgets) keeps that one.
inline QCoreApplication& coreApplication()
{
    if (auto* made = QCoreApplication::instance())
        return *made;
    static int argc = 1;
    static char name[] = "palomir-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

} // namespace palomir::test
