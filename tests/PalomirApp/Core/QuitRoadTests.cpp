#include "Camera/CameraStore.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"
#include "TestSupport/ModelFiles.h"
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

} // namespace
} // namespace palomir
