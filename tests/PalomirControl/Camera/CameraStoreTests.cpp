#include "Camera/CameraStore.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

using namespace palomir;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

Camera camera(const std::string& name)
{
    return Camera{.id = UUID::random(), .name = name, .host = "10.0.0." + std::to_string(name.size())};
}

std::vector<fs::path> unreadableCopies(const fs::path& directory)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().starts_with("cameras.unreadable-"))
            found.push_back(entry.path());
    return found;
}

class CameraStoreTest : public ::testing::Test {
protected:
    test::TempHome home;
    fs::path directory = home.root() / "data/Palomir";
    fs::path file = directory / "cameras.json";
    fs::path backup = directory / "cameras.previous.json";
    CameraStore store{directory};
};

} // namespace

TEST_F(CameraStoreTest, FallsBackToTheBackupOnlyWhenTheFileIsUnusable)
{
    EXPECT_TRUE(store.load().empty()) << "no file and no backup";

    const std::vector<Camera> saved = {camera("A"), camera("B")};
    store.save(saved);
    store.save({camera("C")});
    ASSERT_EQ(store.load().size(), 1u);

    const std::string unusable[] = {
        "",
        "not json",
        "{}",
        R"([{"name": "ok", "host": "h"}, {"name": "bad", "host": "h", "protocolKind": "PANASONIC_AW"}])",
    };
    for (const auto& text : unusable) {
        writeText(file, text);
        EXPECT_EQ(store.load(), saved) << text;
    }

    writeText(file, "[]");
    EXPECT_TRUE(store.load().empty()) << "an empty list is a list, not damage";

    fs::remove(backup);
    writeText(file, "");
    EXPECT_TRUE(store.load().empty());
}

TEST_F(CameraStoreTest, EachSaveKeepsThePreviousListAndWritesSortedPrettyJSON)
{
    Camera first{.id = *UUID::parse("00000000-0000-4000-8000-000000000001"), .name = "Left", .host = "10.0.0.1",
                 .port = 80, .streamURL = "rtsp://10.0.0.1/s", .username = "admin"};
    store.save({first});
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(backup));

    auto text = readText(file);
    EXPECT_NE(text.find("\n  {\n    \"host\""), std::string::npos) << text;
    const char* keys[] = {"\"host\"", "\"id\"", "\"invertedAxes\"", "\"name\"", "\"port\"",
                          "\"protocolKind\"", "\"streamURL\"", "\"username\"", "\"video\""};
    for (std::size_t i = 1; i < std::size(keys); ++i)
        EXPECT_LT(text.find(keys[i - 1]), text.find(keys[i])) << keys[i];

    Camera second = camera("Right");
    store.save({first, second});
    EXPECT_EQ(readText(backup), text);
    EXPECT_EQ(CameraStore(directory).load(), (std::vector<Camera>{first, second}));
}

TEST_F(CameraStoreTest, SaveGoesOnWhenTheBackupCannotBeReplaced)
{
    store.save({camera("A")});
    // A non-empty folder in the backup's place can be neither removed nor overwritten.
    fs::create_directories(backup / "stuck");
    const std::vector<Camera> next = {camera("B")};
    store.save(next);
    EXPECT_EQ(store.load(), next);
}

TEST_F(CameraStoreTest, AnUnreadableListIsKeptAsideOnceAsItIsRead)
{
    const std::vector<Camera> good = {camera("A")};
    store.save(good);
    store.save(good);
    const std::string damaged = R"([{"name": "A", "host": "h", "port": "eighty"}])";
    writeText(file, damaged);

    EXPECT_EQ(store.load(), good);
    auto copies = unreadableCopies(directory);
    ASSERT_EQ(copies.size(), 1u) << "kept as it is read, so the operator can be told where";
    EXPECT_EQ(store.unreadableCopy(), copies[0]);
    EXPECT_EQ(store.load(), good);
    store.save({camera("B")});
    store.save({camera("C")});
    EXPECT_EQ(store.unreadableCopy(), std::nullopt);

    copies = unreadableCopies(directory);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readText(copies[0]), damaged);
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(), std::regex(R"(cameras\.unreadable-\d{8}-\d{6}\.json)")))
        << copies[0];
    EXPECT_EQ(store.load().at(0).name, "C");
}

TEST_F(CameraStoreTest, AFailedWriteThrowsASentence)
{
    fs::create_directories(file / "blocker");
    try {
        store.save({camera("A")});
        FAIL() << "the save should have thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "The camera list could not be saved in \u201C" + directory.string() + "\u201D.");
    }
}

TEST(CameraStoreLocationTest, FallsBackToThePrivateUserFolder)
{
    test::TempHome home;
    {
        auto store = CameraStore::resolved();
        EXPECT_EQ(store->configurationDirectory(), home.root() / "data/Palomir");
        EXPECT_FALSE(store->isUsingFallbackLocation());
    }
    // A data folder that cannot be made (its parent is a file) sends the store to the fallback.
    writeText(home.root() / "blocked", "");
    ::setenv("XDG_DATA_HOME", (home.root() / "blocked/data").c_str(), 1);
    auto store = CameraStore::resolved();
    EXPECT_EQ(store->configurationDirectory(), home.root() / "runtime/Palomir");
    EXPECT_FALSE(store->isUsingFallbackLocation());
    store->save({camera("A")});
    EXPECT_EQ(store->load().size(), 1u);
    EXPECT_THROW(CameraStore(home.root() / "blocked/x"), std::runtime_error);
}
