/*
 * Holds a logind block on sleep and idling while a take runs. begin() numbers the take and sends
 * the Inhibit call; takeReply() keeps the descriptor only if that number is still current. end()
 * drops the descriptor and moves the number on, which disowns a reply still in flight.
 */
#include "Core/LogindRecordingActivity.h"

#include "System/PalomirDiagnostics.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace palomir {

LogindRecordingActivity::LogindRecordingActivity() : replies_(std::make_unique<QObject>()) {}

LogindRecordingActivity::~LogindRecordingActivity() = default;

void LogindRecordingActivity::begin()
{
    if (held_)
        return;
    // Set before the bus is tried, so isHeld() stays true until end() even when no inhibitor was
    // obtained.
    held_ = true;
    const std::uint64_t take = ++take_;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        PalomirDiagnostics::append("recording-activity-unavailable reason=no-system-bus");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                      "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("sleep:idle") << QStringLiteral("Palomir")
         << QString::fromUtf8(kReason.data(), qsizetype(kReason.size())) << QStringLiteral("block");
    // The watcher is a child of `replies_`, so destroying that object also ends the callback that
    // captures `this`.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kInhibitTimeoutMs), replies_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, replies_.get(),
                     [this, take](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         takeReply(take, *finished);
                     });
}

void LogindRecordingActivity::end()
{
    held_ = false;
    // If begin() made this 1, it becomes 2 here and 3 at the next begin(), so take 1's late reply
    // matches neither.
    ++take_;
    inhibitor_ = QDBusUnixFileDescriptor();
}

void LogindRecordingActivity::takeReply(std::uint64_t take, const QDBusPendingCall& call)
{
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = call;
    if (reply.isError()) {
        PalomirDiagnostics::append("recording-activity-refused error=" +
                                   PalomirDiagnostics::escape(reply.error().name().toStdString()));
        return;
    }
    if (take == take_ && held_)
        inhibitor_ = reply.value();
}

} // namespace palomir
