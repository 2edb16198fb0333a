/*
 * Runs StreamDestinationStore against a real destinations file under a temporary home. The tests
 * write good, empty or damaged text, load it, save over it and then look at the bytes, the copies
 * kept aside and the log. Loading never reports damage and just gives an empty list, whereas a
 * failed save throws. Before unreadable content is replaced it must have been copied aside, and if
 * that copy cannot be made the save is refused.
 */
#include "Models/StreamDestinationStore.h"
#include "System/PalomirDiagnostics.h"
#include "System/UnreadableFileCopy.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>

using palomir::StreamDestination;
using palomir::StreamDestinationStore;
using palomir::UUID;
using namespace palomir::test;

namespace {

// Both records have exactly the four required keys; the tests damage this text by erasing one of
// them or cutting it short.
constexpr const char* kTwoDestinations = R"([
  {"id": "11111111-2222-3333-4444-555555555555", "isEnabled": true, "name": "Main", "url": "rtmp://a.example/live"},
  {"id": "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", "isEnabled": false, "name": "Backup", "url": "rtmps://b.example:443/x"}
])";

class StreamDestinationStoreTest : public ::testing::Test {
protected:
    // Constructed before store because it is declared first; the resolved path has to fall inside
    // this home.
    TempHome home;
    StreamDestinationStore store = StreamDestinationStore::resolved();
};

TEST_F(StreamDestinationStoreTest, ResolvedStoreUsesTheModelFolder)
{
    EXPECT_EQ(store.url(), home.root() / "data/Palomir/destinations.json");
    EXPECT_TRUE(std::filesystem::is_directory(store.url().parent_path()));
}

TEST_F(StreamDestinationStoreTest, FilesThatGiveNoDestinations)
{
    EXPECT_TRUE(store.load().empty()) << "missing";
    auto complete = nlohmann::json::parse(kTwoDestinations);
    auto withoutEnabled = complete;
    // Only the second record loses a key, yet the complete first one must not be returned either.
    withoutEnabled[1].erase("isEnabled");
    auto onlyWithoutEnabled = nlohmann::json::array({withoutEnabled[1]});
    // Sixty characters of the sample end inside the first record, so the cut text is not valid
    // JSON.
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"whitespace", " \n"},
        {"one record without isEnabled", onlyWithoutEnabled.dump()},
        {"second record without isEnabled", withoutEnabled.dump()},
        {"object, not array", complete[0].dump()},
        {"cut short", std::string(kTwoDestinations).substr(0, 60)},
        {"null", "null"},
    };
    for (const auto& [label, text] : files) {
        writeText(store.url(), text);
        EXPECT_TRUE(store.load().empty()) << label;
        EXPECT_EQ(readText(store.url()), text) << label << ": reading leaves the file alone";
    }
    writeText(store.url(), "[]");
    EXPECT_TRUE(store.load().empty());
    writeText(store.url(), kTwoDestinations);
    // Control case: the same store and path do give records, so the empty results above come from
    // the content.
    EXPECT_EQ(store.load().size(), 2u);
}

TEST_F(StreamDestinationStoreTest, SavedFileHasSortedKeysAndKeepsTheOperatorsOrder)
{
    // Zeta, Alpha, Mu is not alphabetical in either direction, so any sorting by name would show.
    // The empty address must survive the round trip too.
    const std::vector<StreamDestination> list = {
        {UUID::random(), "Zeta", "rtmp://z.example/live", true},
        {UUID::random(), "Alpha", "rtmps://a.example:443/rtmp/", false},
        {UUID::random(), "Mu", "", true},
    };
    // There is no result to check: a failed save throws and would fail the test.
    store.save(list);
    auto text = readText(store.url());
    EXPECT_NE(text.find("\n    \"id\""), std::string::npos) << "pretty-printed: " << text;
    // Cut at the first closing brace, so the key positions below come from one record only.
    auto first = text.substr(0, text.find('}'));
    std::size_t previous = 0;
    for (const char* key : {"\"id\"", "\"isEnabled\"", "\"name\"", "\"url\""}) {
        auto at = first.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
    EXPECT_NE(first.find(list[0].id.string()), std::string::npos) << "upper-case id";
    EXPECT_EQ(nlohmann::json::parse(text)[0].size(), 4u) << "exactly the four keys";
    EXPECT_EQ(store.load(), list);
}

TEST_F(StreamDestinationStoreTest, DamagedFileIsKeptAsideOnceBeforeTheNextSave)
{
    auto damaged = nlohmann::json::parse(kTwoDestinations);
    damaged[0].erase("url");
    writeText(store.url(), damaged.dump(2));
    auto before = readText(store.url());
    // Stops here if the damaged file were readable, since nothing would then need keeping.
    ASSERT_TRUE(store.load().empty());
    EXPECT_TRUE(keptCopies(store.url().parent_path(), "destinations").empty()) << "reading keeps nothing";

    const StreamDestination added(UUID::random(), "New", "rtmp://n.example/live", true);
    store.save({added});
    // The first save has left a readable file, so this one must not add a second copy.
    store.save({added, added});

    auto copies = keptCopies(store.url().parent_path(), "destinations");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readText(copies[0]), before);
    // Compares lengths only, because the time stamp in the name changes with each run.
    EXPECT_EQ(copies[0].filename().string().size(), std::string("destinations.unreadable-20261212-180000.json").size());
    EXPECT_EQ(store.load().size(), 2u);
    palomir::PalomirDiagnostics::flush();
    auto log = readText(palomir::PalomirDiagnostics::logFile());
    EXPECT_NE(log.find("kept=" + copies[0].string()), std::string::npos) << log;

    // An empty file is nothing to keep.
    writeText(store.url(), "");
    store.save({});
    // Still the single copy from the damaged file above.
    EXPECT_EQ(keptCopies(store.url().parent_path(), "destinations").size(), 1u);
}

TEST_F(StreamDestinationStoreTest, FailedSaveThrowsAndLeavesTheOldFile)
{
    // The save does not create the missing folder.
    EXPECT_THROW(StreamDestinationStore(home.root() / "missing-folder" / "destinations.json").save({}),
                 std::runtime_error);
    EXPECT_THROW(StreamDestinationStore(std::filesystem::path()).save({}), std::runtime_error);

    // A damaged file whose copy cannot be made (its names for the coming seconds are taken) is
    // not replaced.
    writeText(store.url(), "[{}]");
    const auto now = std::time(nullptr);
    // Copy names are made from the path and a time in seconds. Directories on the names from now
    // to 29 seconds ahead block the copy as long as the save runs within that span.
    for (int second = 0; second < 30; ++second)
        std::filesystem::create_directory(palomir::UnreadableFileCopy::copyPath(store.url(), now + second));
    // The record in the file has none of its keys and so is unreadable. Saving even an empty list
    // must fail here, or the only copy of that content would be gone.
    EXPECT_THROW(store.save({}), std::runtime_error);
    EXPECT_EQ(readText(store.url()), "[{}]");
}

} // namespace
