#pragma once

#include "Scheduling/ScheduledWork.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <string>

namespace palomir {

class AppState;
class MainThreadScheduler;

// Every way of quitting (the Quit command, the last window closing, a termination signal) comes
// here. With nothing live the application ends at once; otherwise the state's orderly shut-down
// runs beside a 10 s watchdog, and whichever finishes first ends the event loop, once. Only a
// shut-down that completed (or a quit with nothing live) is marked clean in the diagnostics.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kWatchdog {10};

    // What ending the application does; tests record it instead.
    struct Platform {
        std::function<void()> quit;
        std::function<void()> markCleanShutdown;

        // QCoreApplication::quit and PalomirDiagnostics::markCleanShutdown.
        static Platform application();
    };

    explicit AppDelegate(MainThreadScheduler& scheduler, Platform platform = Platform::application(),
                         QObject* parent = nullptr);

    // The one state, once the main window has been shown; none before.
    void setState(AppState* state) { state_ = state; }

    // Ignored while a shut-down already runs.
    void requestQuit();

    bool isShuttingDown() const { return shuttingDown_; }
    bool hasReplied() const { return hasRepliedToTerminate_; }
    // The watchdog ended the run before the shut-down finished: the process must leave without
    // waiting on services that may never return.
    bool watchdogEnded() const { return watchdogEnded_; }

private:
    void replyOnce();

    MainThreadScheduler& scheduler_;
    Platform platform_;
    QPointer<AppState> state_;
    ScheduledWork watchdog_;
    bool shuttingDown_ = false;
    bool hasRepliedToTerminate_ = false;
    bool watchdogEnded_ = false;
};

} // namespace palomir
