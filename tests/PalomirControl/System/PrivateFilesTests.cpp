// Everything the system writes is the user's alone: files 0600 in 0700 folders, whatever the umask,
// and what earlier versions left readable is closed at the next write.
#include "Camera/CameraStore.h"
#include "Models/StreamDestinationStore.h"
#include "Support/FileUtil.h"
#include "Support/UUID.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"
#include "System/SettingsStore.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace palomir;
namespace fs = std::filesystem;

namespace {

// Mode of the entry itself: lstat does not follow a link, so a symlink is not judged by its
// target. The mask 07777 keeps the set-id and sticky bits, so a stray one also breaks the
// comparison with 0600 or 0700.
mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The usual umask, which leaves group and others able to read.
class PrivateFiles : public ::testing::Test {
protected:
    // The umask belongs to the whole process; left changed, it would carry over into later tests.
    void TearDown() override { ::umask(saved_); }

    // umask() returns the mask it replaces, so this one line both saves and sets it. Being
    // declared before home_, it also applies while the temporary home is made. Under 022 a plain
    // create gives 0644 or 0755, so the modes expected below have to come from the code under
    // test.
    const mode_t saved_ = ::umask(022);
    test::TempHome home_;
};

TEST_F(PrivateFiles, EveryStoreTheSettingsAndTheLogAreForTheUserOnly)
{
    const auto data = PlatformPaths::applicationSupport();
    CameraStore cameras(data);
    const Camera camera {.id = UUID::random(), .name = "Stage", .host = "127.0.0.1"};
    cameras.save({camera});
    cameras.save({camera}); // the first list becomes the previous one
    StreamDestinationStore(data / "destinations.json")
        .save({StreamDestination(UUID::random(), "Live", "rtmp://127.0.0.1/live", true)});
    SettingsStore(PlatformPaths::settingsFile()).setString("deviceName", "Studio");
    PalomirDiagnostics::append("launch");
    PalomirDiagnostics::flush();

    for (const auto& folder : {data, PlatformPaths::settingsFile().parent_path(), PlatformPaths::logs()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    for (const auto& file : {data / "cameras.json", data / "cameras.previous.json", data / "destinations.json",
                             PlatformPaths::settingsFile(), PalomirDiagnostics::logFile()})
        EXPECT_EQ(modeOf(file), 0600u) << file;
}

TEST_F(PrivateFiles, WhatEarlierVersionsLeftReadableIsClosedAndKept)
{
    const auto logs = PlatformPaths::logs();
    fs::create_directories(logs);
    // Set explicitly, because create_directories leaves the mode of an existing folder alone and
    // the case needs 0755 to start from.
    fs::permissions(logs, fs::perms(0755));
    std::ofstream(PalomirDiagnostics::logFile()) << "earlier\n";
    fs::permissions(PalomirDiagnostics::logFile(), fs::perms(0644));
    fs::create_directories(home_.root() / "data/Palomir");
    fs::permissions(home_.root() / "data/Palomir", fs::perms(0755));

    PalomirDiagnostics::append("launch");
    PalomirDiagnostics::flush();
    // Nothing is written to this folder here: asking for its path is what takes it from 0755 to
    // 0700.
    EXPECT_EQ(PlatformPaths::applicationSupport(), home_.root() / "data/Palomir");

    EXPECT_EQ(modeOf(logs), 0700u);
    EXPECT_EQ(modeOf(PalomirDiagnostics::logFile()), 0600u);
    // "earlier\n" is 8 characters long; finding it at the start shows that the new line was added
    // to the old file and did not replace it.
    EXPECT_EQ(FileUtil::readFile(PalomirDiagnostics::logFile())->substr(0, 8), "earlier\n");
    EXPECT_EQ(modeOf(home_.root() / "data/Palomir"), 0700u);
}

TEST_F(PrivateFiles, CopiesAndNewFoldersArePrivateAndTheUsersOwnFoldersKeepTheirMode)
{
    const auto picture = home_.root() / "picture.png";
    std::ofstream(picture) << "PNG";
    fs::permissions(picture, fs::perms(0644));
    const auto desktop = home_.root() / "Desktop";
    fs::create_directory(desktop);
    fs::permissions(desktop, fs::perms(0755));

    // Creates two levels at once. The one in between must be private too, while the existing
    // Desktop keeps 0755.
    ASSERT_TRUE(FileUtil::ensureDirectory(desktop / "takes/today"));
    EXPECT_EQ(modeOf(desktop), 0755u);
    EXPECT_EQ(modeOf(desktop / "takes"), 0700u);
    EXPECT_EQ(modeOf(desktop / "takes/today"), 0700u);

    const auto copy = desktop / "takes/copy.png";
    ASSERT_TRUE(FileUtil::copyFile(picture, copy, false));
    EXPECT_EQ(FileUtil::readFile(copy), "PNG");
    // The source is 0644, so a copy that took over its mode would fail here.
    EXPECT_EQ(modeOf(copy), 0600u);
    // The longer text tells the next two calls apart: with false the existing copy blocks the
    // call, with true it is replaced.
    std::ofstream(picture) << "PNG, second";
    EXPECT_FALSE(FileUtil::copyFile(picture, copy, false)); // an earlier copy stays
    EXPECT_EQ(FileUtil::readFile(copy), "PNG");
    ASSERT_TRUE(FileUtil::copyFile(picture, copy, true));
    EXPECT_EQ(FileUtil::readFile(copy), "PNG, second");
    // A temporary file left behind by the replacement would make this 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop / "takes"), {}), 2); // today/, copy.png

    auto reserved = FileUtil::createExclusive(desktop / "takes/take.mov");
    ASSERT_TRUE(reserved.valid());
    // The file exists as soon as it is reserved, so its mode has to be right before anything is
    // written to it.
    EXPECT_EQ(modeOf(desktop / "takes/take.mov"), 0600u);
}

} // namespace
