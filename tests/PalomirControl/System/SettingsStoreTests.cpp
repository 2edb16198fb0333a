#include "System/PalomirDiagnostics.h"
#include "System/SettingsStore.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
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

// A disk that holds every write until it is let go, counting the writes it was asked for.
class HeldDisk {
public:
    SettingsStore::FileWriter writer()
    {
        return [this](const std::filesystem::path& path, std::string_view text) {
            std::unique_lock lock(mutex_);
            ++writes_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            std::ofstream(path) << text;
            return true;
        };
    }
    bool waitForWrites(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return writes_ >= count; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int writes()
    {
        std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int writes_ = 0;
    bool released_ = false;
};

class SettingsStoreTest : public ::testing::Test {
protected:
    palomir::test::TempHome home;
    std::filesystem::path file = home.root() / "config/Palomir/settings.json";
};

TEST_F(SettingsStoreTest, TypedValuesSurviveAReloadInAPrivateFile)
{
    {
        SettingsStore store(file);
        store.setBool("palomirRunActive", true);
        store.setInteger("selectedChannel", 3);
        store.setNumber("streamFrameRate", 29.97);
        store.setString("routerHost", "10.0.0.5");
        store.setJSON("channelSources", nlohmann::json::parse(R"([[0,"rtsp","rtsp://cam/1"]])"));
        // Ending the store writes what is pending.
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

    store.remove("routerHost");
    EXPECT_FALSE(store.contains("routerHost"));
    EXPECT_TRUE(store.flush());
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
    // Valid JSON whose indented rewrite would grow with the square of its depth.
    const std::string deep =
        "{ \"selectedChannel\": 3, \"x\": " + std::string(20'000, '[') + std::string(20'000, ']') + " }";
    const Case cases[] = {
        {"cut short", "{ \"selectedChannel\": 3,", true},
        {"not an object", "[3]", true},
        {"empty", "", true},
        {"nested too deep", deep, true},
        {"sound", "{ \"selectedChannel\": 3 }", false},
        {"missing", std::nullopt, false},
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
        PalomirDiagnostics::flush();
        EXPECT_EQ(readText(PalomirDiagnostics::logFile())
                          .find("settings-file-unreadable file=" + file.string() + " kept=" + aside.string() + "\n")
                      != std::string::npos,
                  c.damaged);

        store.setInteger("selectedChannel", 4);
        store.setInteger("selectedChannel", 5);
        EXPECT_TRUE(store.flush());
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
    EXPECT_TRUE(SettingsStore::shared().flush());
    EXPECT_EQ(SettingsStore::shared().file(), file);
    EXPECT_EQ(SettingsStore(file).string("k"), "v");
}

// A home kept by a static (a test peer of a screenshot scene) is destroyed at exit after the
// process-wide stores: it still waits for its own store's last write, and ends the process cleanly.
TEST(SettingsStoreAtExit, AHomeDestroyedAfterTheSharedStoresEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Made before the shared stores, so destroyed after them.
            static std::optional<palomir::test::TempHome> home;
            home.emplace();
            SettingsStore::shared().setString("k", "v");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A setter never waits on the disk: with the first write held, every later change returns at once
// and reads back at once, and they all reach the file in one more write once the disk moves.
TEST_F(SettingsStoreTest, ASetterNeverWaitsForAHeldDiskAndTheLatestValuesFollowInOneWrite)
{
    HeldDisk disk;
    SettingsStore store(file, disk.writer());
    store.setInteger("selectedChannel", 1);
    ASSERT_TRUE(disk.waitForWrites(1));
    for (int value = 2; value <= 50; ++value)
        store.setInteger("selectedChannel", value);
    store.setString("routerAddress", "10.0.0.5");
    EXPECT_EQ(store.integer("selectedChannel"), 50);
    EXPECT_EQ(store.string("routerAddress"), "10.0.0.5");
    EXPECT_FALSE(std::filesystem::exists(file));

    disk.release();
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(disk.writes(), 2);
    SettingsStore reloaded(file);
    EXPECT_EQ(reloaded.integer("selectedChannel"), 50);
    EXPECT_EQ(reloaded.string("routerAddress"), "10.0.0.5");
}

// Values set just before the store ends, while the disk is slow, are in the file afterwards; a
// write that fails is reported by flush() and tried again with the next change.
TEST_F(SettingsStoreTest, TheEndOfTheStoreWritesWhatIsPendingAndAFailedWriteIsTriedAgain)
{
    {
        SettingsStore store(file, [](const std::filesystem::path& path, std::string_view text) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ofstream(path) << text;
            return true;
        });
        for (int value = 0; value < 5; ++value)
            store.setInteger("key" + std::to_string(value), value);
    }
    SettingsStore reloaded(file);
    for (int value = 0; value < 5; ++value)
        EXPECT_EQ(reloaded.integer("key" + std::to_string(value)), value);

    std::atomic<bool> diskFull {true};
    SettingsStore store(file, [&diskFull](const std::filesystem::path& path, std::string_view text) {
        if (diskFull)
            return false;
        std::ofstream(path) << text;
        return true;
    });
    store.setInteger("key0", 10);
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.integer("key0"), 10) << "kept in memory";
    diskFull = false;
    store.setInteger("key1", 11);
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(SettingsStore(file).integer("key0"), 10);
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
    EXPECT_TRUE(store.flush());
    SettingsStore reloaded(file);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reloaded.integer("key" + std::to_string(t) + "_" + std::to_string(i)), i);
}

} // namespace
