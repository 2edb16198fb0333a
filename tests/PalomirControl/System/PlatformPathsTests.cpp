/*
 * Checks how the application's folders are chosen: XDG variables first, then defaults under the
 * home folder, the user-dirs.dirs file for the user's own folders, and a private fallback when the
 * data folder cannot be made. Most cases run in a temporary home and change variables or files
 * between calls. Paths are worked out again at each call, so a second call in the same test sees
 * the change.
 */
#include "System/PlatformPaths.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using palomir::PlatformPaths;

namespace {

TEST(PlatformPaths, FollowXdgVariablesAndFallBackUnderHome)
{
    palomir::test::TempHome home;
    EXPECT_EQ(PlatformPaths::applicationSupport(), home.root() / "data/Palomir");
    // Asking for the path is enough to have the folder there.
    EXPECT_TRUE(std::filesystem::is_directory(home.root() / "data/Palomir"));
    EXPECT_EQ(PlatformPaths::logs(), home.root() / "state/Palomir");
    EXPECT_EQ(PlatformPaths::settingsFile(), home.root() / "config/Palomir/settings.json");

    ::unsetenv("XDG_STATE_HOME");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // An unset variable and a relative value end the same way, in the default under home; the XDG
    // rules accept absolute paths only.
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
    // The file has no line for documents, so this one keeps its default name while the other two
    // follow the file.
    EXPECT_EQ(PlatformPaths::documents(), home.root() / "Documents");
}

// What the desktop or the user wrote: only a "$HOME/…" or an absolute value names a folder, and
// one that comes to the home folder itself means "not set".
TEST(PlatformPaths, UserDirValuesThatNameNoFolderFallBack)
{
    const std::filesystem::path home = "/home/operator";
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of each literal. As a plain C string the last case would
    // end at "$HOME/Bu"; here the parser sees the NUL, passes over that line and takes the later
    // one, giving home/Later. "$HOMEBureau" fails because no slash follows the variable.
    const std::pair<std::string_view, std::filesystem::path> cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\""sv, home / "Bureau"},
        {"XDG_DESKTOP_DIR=\"/srv/desk\""sv, "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOMEBureau\""sv, home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME\""sv, home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/./\""sv, home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"/home/operator\""sv, home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"Bureau\""sv, home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/Bu\0reau\"\nXDG_DESKTOP_DIR=\"$HOME/Later\""sv, home / "Later"},
    };
    for (const auto& [text, folder] : cases)
        EXPECT_EQ(PlatformPaths::userDirFrom(text, "DESKTOP", home, "Desktop"), folder) << text;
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
    // The link leads to a real directory, so a check that follows links would accept it and files
    // would land in "elsewhere".
    std::filesystem::create_directory_symlink(home.root() / "elsewhere", fallback);
    // Then the temporary folder's (here the test's own), never a fixed shared path.
    EXPECT_EQ(PlatformPaths::userFallback(), home.root() / "tmp" / ("Palomir-" + std::to_string(::getuid())));
}

TEST(PlatformPaths, ApplicationSupportFallsBackWhenDataFolderCannotBeMade)
{
    palomir::test::TempHome home;
    // A regular file in the place of a parent folder makes creating data/Palomir fail, which leads
    // to the same folder that userFallback() gives.
    std::ofstream(home.root() / "data") << "a file where the folder should be";
    EXPECT_EQ(PlatformPaths::applicationSupport(), home.root() / "runtime/Palomir");
}

} // namespace
