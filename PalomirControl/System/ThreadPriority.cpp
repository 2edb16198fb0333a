/*
 * Works down a list of ways to favour the calling thread and stops at the first that takes effect:
 * RealtimeKit, the wanted niceness set directly, then whatever RLIMIT_NICE still permits. A lower
 * niceness is better throughout, so each comparison reads "smaller wins". A probe that fails
 * answers 20, worse than any real niceness, which lets the later comparisons go on without a
 * separate error path.
 */
#include "System/ThreadPriority.h"

#include "System/PalomirDiagnostics.h"

#include <dbus/dbus.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace palomir {

namespace {

constexpr int kMostFavoured = -20;
constexpr int kNicenessCeiling = 20; // RLIMIT_NICE counts down from here

constexpr const char* kRealtimeKitService = "org.freedesktop.RealtimeKit1";
constexpr const char* kRealtimeKitPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kRealtimeKitMethod = "MakeThreadHighPriority";
constexpr const char* kNotGranted = "Could not raise the priority of the capture and encoder threads (RealtimeKit "
                                    "did not grant it and RLIMIT_NICE allows no more); on a busy computer recordings "
                                    "may drop frames.";

// libdbus requires a private connection to be closed explicitly before its last reference is
// dropped; unref alone is not enough.
struct ConnectionClose {
    void operator()(DBusConnection* bus) const
    {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A graphical session of the user: the one place a RealtimeKit service answers for them.
bool onDesktop()
{
    // An empty variable counts as unset. The "tty" test matters for XDG_SESSION_TYPE, which a text
    // login may set too.
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE"}) {
        const char* value = std::getenv(name);
        if (value && *value && std::string_view(value) != "tty")
            return true;
    }
    return false;
}

bool askRealtimeKit(pid_t thread, int niceness)
{
    DBusError error;
    dbus_error_init(&error);
    // A private connection: the process's shared one may belong to someone else's main loop.
    Connection bus(dbus_bus_get_private(DBUS_BUS_SYSTEM, &error));
    // Freeing also resets the error, so the same variable can be handed to the call below.
    dbus_error_free(&error);
    if (!bus)
        return false;
    // Bus connections obtained this way end the whole process on disconnect by default; losing the
    // system bus must not stop a recording.
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    Message call(dbus_message_new_method_call(kRealtimeKitService, kRealtimeKitPath, kRealtimeKitService,
                                              kRealtimeKitMethod));
    // The arguments are passed by address and read by their D-Bus type, so these variables must
    // have exactly the widths named in the append call.
    const dbus_uint64_t id = dbus_uint64_t(thread);
    const dbus_int32_t priority = niceness;
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &id, DBUS_TYPE_INT32, &priority,
                                           DBUS_TYPE_INVALID))
        return false;
    Message reply(dbus_connection_send_with_reply_and_block(bus.get(), call.get(),
                                                            ThreadPriority::kRealtimeKitTimeoutMillis, &error));
    const bool granted = reply && !dbus_error_is_set(&error);
    dbus_error_free(&error);
    return granted;
}

// The most favoured niceness RLIMIT_NICE lets an unprivileged process give itself.
int limitedNiceness()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0)
        return kNicenessCeiling;
    if (limit.rlim_cur == RLIM_INFINITY)
        return kMostFavoured;
    // A limit of 30 gives 20 - 30 = -10, and a limit of 0 gives 20, meaning no room at all.
    // Capping the limit at 40 first keeps a huge value from overflowing the cast to int.
    return std::clamp(kNicenessCeiling - int(std::min<rlim_t>(limit.rlim_cur, 2 * kNicenessCeiling)), kMostFavoured,
                      kNicenessCeiling);
}

int nicenessOf(pid_t thread)
{
    // -1 is a valid niceness as well as the error return, so only errno tells them apart, and it
    // must be cleared first.
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, id_t(thread));
    return errno == 0 ? niceness : kNicenessCeiling;
}

void reportNotGranted()
{
    // The exchange lets just one thread through, even when several fail at the same moment.
    static std::atomic<bool> reported {false};
    if (!reported.exchange(true))
        PalomirDiagnostics::note(kNotGranted);
}

} // namespace

ThreadPriority::Grant ThreadPriority::raiseCurrent(int niceness)
{
    const pid_t thread = ::gettid();
    const int current = nicenessOf(thread);
    if (current <= niceness)
        return Grant::alreadyHeld;
    // A granted reply counts only if the niceness, read again, really went down; otherwise the
    // direct routes below are still tried.
    if (onDesktop() && askRealtimeKit(thread, niceness) && nicenessOf(thread) < current)
        return Grant::realtimeKit;
    // A privileged process sets what it wants; any other gets what its limit allows.
    if (::setpriority(PRIO_PROCESS, id_t(thread), niceness) == 0)
        return Grant::nicenessLimit;
    // With -15 wanted and a limit that allows -10, this settles for -10. When the result is no
    // better than the current niceness, nothing is set, since that could make the thread less
    // favoured.
    const int allowed = std::max(niceness, limitedNiceness());
    if (allowed < current && ::setpriority(PRIO_PROCESS, id_t(thread), allowed) == 0)
        return Grant::nicenessLimit;
    reportNotGranted();
    return Grant::none;
}

} // namespace palomir
