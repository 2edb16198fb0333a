/*
 * Ends the application once per run. A quit request either replies at once or starts the state's
 * shut-down beside a timer, and both paths meet in replyOnce, whose flag lets a single quit
 * through.
 */
#include "Core/AppDelegate.h"

#include "Core/AppState.h"
#include "Core/OrderlyShutDown.h"
#include "Scheduling/MainThreadScheduler.h"
#include "System/PalomirDiagnostics.h"

#include <QCoreApplication>

namespace palomir {

AppDelegate::Platform AppDelegate::Platform::application()
{
    return {[] { QCoreApplication::quit(); }, [] { PalomirDiagnostics::markCleanShutdown(); }};
}

AppDelegate::AppDelegate(MainThreadScheduler& scheduler, Platform platform, QObject* parent)
    : QObject(parent), scheduler_(scheduler), platform_(std::move(platform))
{
}

void AppDelegate::requestQuit()
{
    if (shuttingDown_ || hasRepliedToTerminate_)
        return;
    if (!state_ || !state_->orderlyShutDown().needsOrderlyShutdown()) {
        platform_.markCleanShutdown();
        replyOnce();
        return;
    }
    shuttingDown_ = true;
    QPointer<AppDelegate> self(this);
    // The guarded pointer lets a completion that arrives after the delegate is gone do nothing.
    state_->orderlyShutDown().shutDown([self] {
        if (!self)
            return;
        // Cleared even when the watchdog has already replied; such a late finish stops below,
        // unmarked.
        self->shuttingDown_ = false;
        if (self->hasRepliedToTerminate_)
            return;
        self->watchdog_.cancel();
        self->platform_.markCleanShutdown();
        self->replyOnce();
    });
    watchdog_ = scheduler_.after(kWatchdog, [this] {
        // Needed if shutDown completes before returning: its cancel then ran before this timer
        // existed.
        if (hasRepliedToTerminate_)
            return;
        watchdogEnded_ = true;
        PalomirDiagnostics::note("shutdown-watchdog-fired");
        replyOnce();
    });
}

void AppDelegate::replyOnce()
{
    if (hasRepliedToTerminate_)
        return;
    hasRepliedToTerminate_ = true;
    platform_.quit();
}

} // namespace palomir
