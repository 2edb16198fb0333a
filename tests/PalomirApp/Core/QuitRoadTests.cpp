#include "Camera/CameraStore.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"
#include "System/SettingsStore.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/LineClient.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/StreamDeckLines.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace palomir {
namespace {

using namespace std::chrono_literals;

using test::readText;

// The watchdog's limit in the binary, and how much later than it the process may end.
constexpr auto kWatchdog = 10s;
constexpr auto kWatchdogSlack = 5s;
// Longer than the camera control client's limits: every stop the session tries fails only after
// its full wait, and it tries each axis several times.
constexpr auto kLateStop = 4s;
// A loopback address of this suite's own: the AW camera listens on its default port there.
constexpr const char* kCameraHost = "127.0.0.114";
constexpr const char* kPairingCode = "730512";

// The application itself as a child, in this test's temporary home, without a display.
class ApplicationChild {
public:
    ApplicationChild()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char* argv[] = {const_cast<char*>(PALOMIR_APP_BINARY), nullptr};
        started_ = posix_spawn(&pid_, PALOMIR_APP_BINARY, nullptr, nullptr, argv, environ) == 0;
    }
    ~ApplicationChild()
    {
        if (started_ && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return started_; }
    void signal(int number) { ::kill(pid_, number); }

    // The wait status once the child ended within `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit)
    {
        test::waitFor(
            [this] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_)
                    exitStatus_ = status;
                return exitStatus_.has_value();
            },
            limit);
        return exitStatus_;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
    std::optional<int> exitStatus_;
};

// Start-up has copied the earlier settings: the signal handlers are in place by then.
bool startedUp()
{
    const auto settings = nlohmann::json::parse(readText(PlatformPaths::settingsFile()), nullptr, false);
    return settings.is_object() && settings.value("migratedFromPreviousBundle", false);
}

TEST(QuitRoadTest, SIGTERMRunsTheShutDownAndTheRunEndsClean)
{
    test::TempHome home;
    Camera camera;
    camera.id = UUID::random();
    camera.name = "Stage";
    camera.host = "127.0.0.1";
    CameraStore().save({camera});

    ApplicationChild application;
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(test::waitFor(startedUp, 20s));
    application.signal(SIGTERM);
    const auto status = application.waitForExit(20s);

    ASSERT_TRUE(status) << "still running after SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::string log = readText(PalomirDiagnostics::logFile());
    EXPECT_NE(log.find("clean-shutdown"), std::string::npos) << log;
    const auto settings = nlohmann::json::parse(readText(PlatformPaths::settingsFile()));
    EXPECT_EQ(settings.value("palomirRunActive", true), false);
}

// A Stream Deck drives the camera, so the camera has a session; the camera then answers every stop
// late, which holds the shut-down's camera step beyond the watchdog. The watchdog ends the run
// without the clean mark, and the next launch reports it. (The Stream Deck bridge listens on
// loopback only; the AW panel would also announce itself on the machine's network.)
TEST(QuitRoadTest, AShutDownHeldPastTheWatchdogEndsTheRunAndTheNextLaunchLogsTheCrash)
{
    test::TempHome home;
    test::FakeAWCamera camera(
        [](const std::string& command) {
            const bool stop = command.size() == 4 && command.ends_with("50");
            return stop || command == "#PTS5050" ? std::chrono::milliseconds(kLateStop) : 0ms;
        },
        kCameraHost, 80);
    CameraStore().save({camera.record("Stage")});
    {
        SettingsStore settings(PlatformPaths::settingsFile());
        settings.setBool("streamDeckEnabled", true);
        settings.setString(StreamDeckBridge::kPairingCodeKey, kPairingCode);
    }

    std::optional<int> status;
    std::chrono::steady_clock::duration took {};
    {
        ApplicationChild application;
        ASSERT_TRUE(application.started());
        ASSERT_TRUE(test::waitFor(startedUp, 20s));
        std::optional<test::LineClient> deck;
        ASSERT_TRUE(test::waitFor(
            [&] {
                deck.emplace(StreamDeckBridge::kDefaultPort);
                return deck->connected();
            },
            20s))
            << readText(PalomirDiagnostics::logFile());
        deck->send(test::deckPairLine(kPairingCode));
        nlohmann::json paired;
        ASSERT_TRUE(test::waitFor(
            [&] {
                paired = deck->nextResponse(100ms);
                return paired.is_object() && paired.value("type", "") == "pair";
            },
            10s));
        ASSERT_TRUE(paired.value("ok", false)) << paired.dump();
        deck->send(test::deckCommandLine(paired.value("token", ""), {{"action", "drive"}, {"axis", "pan"}, {"amount", 0.5}}));
        ASSERT_TRUE(test::waitFor([&] { return camera.moved(PTZAxis::pan); }, 20s))
            << readText(PalomirDiagnostics::logFile());
        const auto signalled = std::chrono::steady_clock::now();
        application.signal(SIGTERM);
        status = application.waitForExit(kWatchdog + kWatchdogSlack);
        took = std::chrono::steady_clock::now() - signalled;
    }
    ASSERT_TRUE(status) << "still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_GE(took, kWatchdog - 1s) << "the camera step did not hold the shut-down";
    const std::string firstLog = readText(PalomirDiagnostics::logFile());
    EXPECT_EQ(firstLog.find("clean-shutdown"), std::string::npos) << firstLog;

    ApplicationChild next;
    ASSERT_TRUE(next.started());
    EXPECT_TRUE(test::waitFor(
        [] {
            return readText(PalomirDiagnostics::logFile())
                       .find("previous-run ended without clean shutdown (possible crash or force quit)")
                   != std::string::npos;
        },
        20s))
        << readText(PalomirDiagnostics::logFile());
    next.signal(SIGTERM);
    EXPECT_TRUE(next.waitForExit(20s));
}

} // namespace
} // namespace palomir
