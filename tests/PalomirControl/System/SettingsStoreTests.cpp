#include "System/PalomirDiagnostics.h"
#include "System/SettingsStore.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

using palomir::PalomirDiagnostics;
using palomir::SettingsStore;

namespace {

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsStoreTest : public ::testing::Test {
protected:
    palomir::test::TempHome home;
    std::filesystem::path file = home.root() / "config/Palomir/settings.json";
};

TEST_F(SettingsStoreTest, TypedValuesSurviveAReloadInAPrivateFile)
{
    {
        SettingsStore store(file);
        EXPECT_TRUE(store.setBool("palomirRunActive", true));
        EXPECT_TRUE(store.setInteger("selectedChannel", 3));
        EXPECT_TRUE(store.setNumber("streamFrameRate", 29.97));
        EXPECT_TRUE(store.setString("routerHost", "10.0.0.5"));
        EXPECT_TRUE(store.setJSON("channelSources", nlohmann::json::parse(R"([[0,"rtsp","rtsp://cam/1"]])")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    SettingsStore store(file);
    EXPECT_EQ(store.boolValue("palomirRunActive"), true);
    EXPECT_EQ(store.integer("selectedChannel"), 3);
    EXPECT_EQ(store.number("streamFrameRate"), 29.97);
    EXPECT_EQ(store.number("selectedChannel"), 3.0);
    EXPECT_EQ(store.string("routerHost"), "10.0.0.5");
    EXPECT_EQ(store.json("channelSources")->at(0).at(2), "rtsp://cam/1");
    // A value of another type reads as absent rather than being coerced.
    EXPECT_EQ(store.boolValue("routerHost"), std::nullopt);
    EXPECT_EQ(store.integer("streamFrameRate"), std::nullopt);
    EXPECT_EQ(store.string("missing"), std::nullopt);

    EXPECT_TRUE(store.remove("routerHost"));
    EXPECT_FALSE(SettingsStore(file).contains("routerHost"));
}

// A damaged file goes aside at the first read, named in one diagnostics line, and is never
// overwritten by the writes that follow; a sound or missing file stays where it is, unnoted.
TEST_F(SettingsStoreTest, DamagedFileIsMovedAsideAtTheFirstReadAndNamedOnce)
{
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        bool damaged;
    };
    const Case cases[] = {
        {"cut short", "{ \"selectedChannel\": 3,", true}, {"not an object", "[3]", true},   {"empty", "", true},
        {"sound", "{ \"selectedChannel\": 3 }", false},   {"missing", std::nullopt, false},
    };
    auto aside = file;
    aside += ".unreadable";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::remove(PalomirDiagnostics::logFile());
        if (c.contents) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << *c.contents;
        }

        SettingsStore store(file);
        EXPECT_EQ(store.integer("selectedChannel"), c.damaged || !c.contents ? std::nullopt : std::optional(3));
        EXPECT_EQ(store.unreadableCopy(), c.damaged ? std::optional(aside) : std::nullopt);
        if (c.damaged) {
            EXPECT_EQ(readText(aside), *c.contents) << "aside before any write";
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        EXPECT_EQ(readText(PalomirDiagnostics::logFile())
                          .find("settings-file-unreadable file=" + file.string() + " kept=" + aside.string() + "\n")
                      != std::string::npos,
                  c.damaged);

        EXPECT_TRUE(store.setInteger("selectedChannel", 4));
        EXPECT_TRUE(store.setInteger("selectedChannel", 5));
        if (c.damaged)
            EXPECT_EQ(readText(aside), *c.contents);
        else
            EXPECT_FALSE(std::filesystem::exists(aside));
        EXPECT_EQ(SettingsStore(file).integer("selectedChannel"), 5);
    }
}

TEST_F(SettingsStoreTest, SharedStoreFollowsTheConfigFolder)
{
    SettingsStore::shared().setString("k", "v");
    EXPECT_EQ(SettingsStore::shared().file(), file);
    EXPECT_EQ(SettingsStore(file).string("k"), "v");
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing)
{
    SettingsStore store(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i)
                store.setInteger("key" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    for (auto& thread : threads)
        thread.join();
    SettingsStore reloaded(file);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reloaded.integer("key" + std::to_string(t) + "_" + std::to_string(i)), i);
}

} // namespace
