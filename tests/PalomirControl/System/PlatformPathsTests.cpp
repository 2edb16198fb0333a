#include "System/PlatformPaths.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using palomir::PlatformPaths;

namespace {

TEST(PlatformPaths, FollowXdgVariablesAndFallBackUnderHome)
{
    palomir::test::TempHome home;
    EXPECT_EQ(PlatformPaths::applicationSupport(), home.root() / "data/Palomir");
    EXPECT_TRUE(std::filesystem::is_directory(home.root() / "data/Palomir"));
    EXPECT_EQ(PlatformPaths::logs(), home.root() / "state/Palomir");
    EXPECT_EQ(PlatformPaths::settingsFile(), home.root() / "config/Palomir/settings.json");

    ::unsetenv("XDG_STATE_HOME");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(PlatformPaths::logs(), home.root() / ".local/state/Palomir");
    EXPECT_EQ(PlatformPaths::settingsFile(), home.root() / ".config/Palomir/settings.json");
}

TEST(PlatformPaths, UserFoldersFromUserDirsFile)
{
    palomir::test::TempHome home;
    EXPECT_EQ(PlatformPaths::movies(), home.root() / "Videos");
    EXPECT_EQ(PlatformPaths::desktop(), home.root() / "Desktop");

    std::filesystem::create_directories(home.root() / "config");
    std::ofstream(home.root() / "config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\n"
        << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        << "XDG_VIDEOS_DIR=\"/media/recordings\"\n";
    EXPECT_EQ(PlatformPaths::movies(), "/media/recordings");
    EXPECT_EQ(PlatformPaths::desktop(), home.root() / "Schreibtisch");
}

TEST(PlatformPaths, FallbackFolderIsPrivateAndRefusesASymlink)
{
    palomir::test::TempHome home;
    auto fallback = PlatformPaths::userFallback();
    EXPECT_EQ(fallback, home.root() / "runtime/Palomir");
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::filesystem::remove(fallback);
    std::filesystem::create_directory(home.root() / "elsewhere");
    std::filesystem::create_directory_symlink(home.root() / "elsewhere", fallback);
    EXPECT_NE(PlatformPaths::userFallback(), fallback);
}

TEST(PlatformPaths, ApplicationSupportFallsBackWhenDataFolderCannotBeMade)
{
    palomir::test::TempHome home;
    std::ofstream(home.root() / "data") << "a file where the folder should be";
    EXPECT_EQ(PlatformPaths::applicationSupport(), home.root() / "runtime/Palomir");
}

} // namespace
