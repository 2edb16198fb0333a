// The logind inhibitor against a private D-Bus (the suite runs under dbus-run-session, whose bus
// stands in for the system bus here) with a stand-in login manager that hands out one end of a
// pipe, and without any bus. The system bus is chosen once per process, and each test is its own.
#include "Core/LogindRecordingActivity.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/TempHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace palomir {
namespace {

using test::pumpUntil;

int logLinesWith(const std::string& text)
{
    PalomirDiagnostics::flush();
    std::ifstream log(PalomirDiagnostics::logFile());
    int count = 0;
    for (std::string line; std::getline(log, line);)
        count += line.find(text) != std::string::npos;
    return count;
}

// The login manager's Inhibit: records each call and answers with the write end of a fresh pipe,
// keeping the read end, which sees end-of-file once every copy of the write end is closed.
class StandInLoginManager final : public QDBusVirtualObject {
public:
    struct Call {
        QStringList arguments;
        int readEnd = -1;
    };

    ~StandInLoginManager() override
    {
        for (const Call& call : calls)
            ::close(call.readEnd);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Inhibit"))
            return false;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        Call call;
        for (const QVariant& argument : message.arguments())
            call.arguments << argument.toString();
        call.readEnd = ends[0];
        calls.push_back(call);
        // The reply keeps its own copy of the descriptor.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    // Whether the call's descriptor is still held somewhere (its pipe not at end-of-file).
    static bool held(const Call& call)
    {
        pollfd look {call.readEnd, POLLIN, 0};
        return ::poll(&look, 1, 0) == 0;
    }

    std::vector<Call> calls;
};

TEST(LogindRecordingActivityTest, HoldsTheInhibitorFromTheTakesStartToItsEnd)
{
    test::TempHome home;
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(bus.isEmpty()) << "runs under dbus-run-session";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus);
    QDBusConnection manager = QDBusConnection::connectToBus(QString::fromUtf8(bus), "stand-in login manager");
    ASSERT_TRUE(manager.isConnected());
    StandInLoginManager login;
    ASSERT_TRUE(manager.registerVirtualObject("/org/freedesktop/login1", &login));
    ASSERT_TRUE(manager.registerService("org.freedesktop.login1"));

    LogindRecordingActivity activity;
    activity.begin();
    activity.begin(); // a second start of the same take asks for nothing more
    EXPECT_TRUE(activity.isHeld());
    ASSERT_TRUE(pumpUntil([&] { return activity.holdsInhibitor(); }));
    // The finished call (and its copy of the descriptor) goes as an event loop would drop it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(login.calls.size(), 1u);
    EXPECT_EQ(login.calls[0].arguments, (QStringList {"sleep:idle", "Palomir", "Recording to disk", "block"}));
    EXPECT_TRUE(StandInLoginManager::held(login.calls[0]));

    activity.end();
    EXPECT_FALSE(activity.isHeld());
    // The reply's own copy goes once the bus is done with the call; the take's goes now.
    EXPECT_TRUE(pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !StandInLoginManager::held(login.calls[0]);
    })) << "ending the take closes the descriptor";

    // A take that ends before logind answers never keeps the late descriptor.
    activity.begin();
    activity.end();
    ASSERT_TRUE(pumpUntil([&] { return login.calls.size() == 2; }));
    ASSERT_TRUE(pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !StandInLoginManager::held(login.calls[1]);
    }));
    EXPECT_FALSE(activity.holdsInhibitor());
    EXPECT_EQ(logLinesWith("recording-activity"), 0);
    manager.unregisterService("org.freedesktop.login1");
    manager.unregisterObject("/org/freedesktop/login1");
}

TEST(LogindRecordingActivityTest, WithoutASystemBusATakeHoldsNothingAndSaysSoOnce)
{
    test::TempHome home;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + (home.root() / "no-bus").c_str());

    LogindRecordingActivity activity;
    activity.begin();
    activity.begin();
    EXPECT_TRUE(activity.isHeld()) << "the take goes on";
    EXPECT_FALSE(activity.holdsInhibitor());
    EXPECT_EQ(logLinesWith("recording-activity-unavailable reason=no-system-bus"), 1);
    activity.end();
    EXPECT_FALSE(activity.isHeld());
}

TEST(LogindRecordingActivityTest, ARefusalIsLoggedAndHoldsNothing)
{
    test::TempHome home;
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(bus.isEmpty()) << "runs under dbus-run-session";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus); // no login manager on it

    LogindRecordingActivity activity;
    activity.begin();
    ASSERT_TRUE(pumpUntil([&] { return logLinesWith("recording-activity-refused") == 1; }));
    EXPECT_GE(logLinesWith("org.freedesktop.DBus.Error.ServiceUnknown"), 1);
    EXPECT_FALSE(activity.holdsInhibitor());
    activity.end();
}

} // namespace
} // namespace palomir
