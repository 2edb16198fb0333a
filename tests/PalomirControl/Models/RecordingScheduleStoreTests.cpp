/*
 * Runs RecordingScheduleStore against JSON text and against a real file under a temporary home.
 * Each test gets its own home and a store resolved inside it, and damaged or out-of-range input is
 * made by editing a shared two-entry sample after parsing it. Together the tests pin three rules:
 * a missing or wrongly typed member makes the whole list unreadable, an out-of-range number drops
 * only its own schedule, and a file that would lose content is copied aside before a save replaces
 * it. A failed save is reported by a false result.
 */
#include "Models/RecordingScheduleStore.h"
#include "TestSupport/ScheduleTime.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

using palomir::RecordingSchedule;
using palomir::RecordingScheduleStore;
using namespace palomir::test;

namespace {

// The first entry carries the awkward input: weekday 1 twice, channels out of order, a key the
// store does not know and no onceDate at all. The second has a lower-case id, an empty name, empty
// lists and a date with a fraction of a second.
constexpr const char* kOnceAndWeekly = R"([
  {"id": "11111111-2222-3333-4444-555555555555", "name": "Evensong", "isEnabled": true, "weekdays": [1, 1, 4],
   "startHour": 18, "startMinute": 30, "durationMinutes": 75, "channelIDs": [2, 1], "recordProgramme": true,
   "unknownKey": {"nested": [1, 2]}},
  {"id": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "name": "", "isEnabled": false, "weekdays": [],
   "onceDate": 819590400.25, "startHour": 9, "startMinute": 0, "durationMinutes": 60, "channelIDs": [],
   "recordProgramme": false}
])";

class RecordingScheduleStoreTest : public ::testing::Test {
protected:
    void SetUp() override { useLondonTime(); }

    // Must stay declared before store: members are initialised in declaration order, and the
    // store's path is expected to lie under this home.
    TempHome home;
    RecordingScheduleStore store = RecordingScheduleStore::resolved();
};

TEST_F(RecordingScheduleStoreTest, ResolvedStoreUsesTheModelFolder)
{
    EXPECT_EQ(store.url(), home.root() / "data/Palomir/schedules.json");
    // The folder has to exist although nothing has been saved yet, and loading before the first
    // save gives an empty list.
    EXPECT_TRUE(std::filesystem::is_directory(store.url().parent_path()));
    EXPECT_TRUE(store.load().empty());
}

TEST_F(RecordingScheduleStoreTest, DecodesTheFileFormat)
{
    auto schedules = RecordingScheduleStore::decode(kOnceAndWeekly);
    ASSERT_TRUE(schedules);
    ASSERT_EQ(schedules->size(), 2u);
    const auto& weekly = (*schedules)[0];
    EXPECT_EQ(weekly.id.string(), "11111111-2222-3333-4444-555555555555");
    // The fields are sets, so [1, 1, 4] reads as {1, 4} and the order of the channels in the file
    // is lost.
    EXPECT_EQ(weekly.weekdays, (std::set<std::int64_t> {1, 4}));
    EXPECT_EQ(weekly.channelIDs, (std::set<std::int64_t> {1, 2}));
    EXPECT_EQ(weekly.onceDate, std::nullopt);
    EXPECT_TRUE(weekly.recordProgramme);
    const auto& onceOnly = (*schedules)[1];
    // The id is lower-case in the file and upper-case when printed, so ids are not compared by
    // their original spelling.
    EXPECT_EQ(onceOnly.id.string(), "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    // 2026-12-22 00:00:00.25 UTC (seconds since 2001).
    EXPECT_EQ(describe(onceOnly.onceDate), "2026-12-22 00:00:00.250 UTC");
    // The printed form stops at three decimals; comparing the time points themselves also catches
    // a smaller drift.
    EXPECT_EQ(onceOnly.onceDate, utc(2026, 12, 22, 0, 0) + std::chrono::milliseconds(250));
}

// One edit to a valid schedule object and whether a list containing it still decodes. A null
// removedKey means that nothing is erased.
struct DecodeCase {
    const char* label;
    const char* member; // replaces the onceDate member of a valid object, or removes a key
    const char* removedKey;
    bool decodes;
};

TEST_F(RecordingScheduleStoreTest, OneBadMemberFailsTheWholeFile)
{
    // A negative onceDate is a valid moment before 2001. 9223372036854775808 is one above the
    // largest signed 64-bit integer, so it is valid JSON and still has to be refused.
    const DecodeCase cases[] = {
        {"onceDate null reads as recurring", R"("onceDate": null)", nullptr, true},
        {"onceDate number", R"("onceDate": -1.5)", nullptr, true},
        {"onceDate as text", R"("onceDate": "2026-12-22")", nullptr, false},
        {"durationMinutes missing", R"("onceDate": null)", "durationMinutes", false},
        {"name missing", R"("onceDate": null)", "name", false},
        {"startHour with a fraction", R"("startHour": 9.5)", "startHour", false},
        {"channel id as text", R"("channelIDs": ["1"])", "channelIDs", false},
        {"isEnabled as number", R"("isEnabled": 1)", "isEnabled", false},
        {"weekdays missing", R"("onceDate": null)", "weekdays", false},
        {"minutes past 64 bits", R"("durationMinutes": 9223372036854775808)", "durationMinutes", false},
    };
    for (const auto& c : cases) {
        auto object = nlohmann::json::parse(R"({"id": "11111111-2222-3333-4444-555555555555", "name": "A",
            "isEnabled": true, "weekdays": [2], "startHour": 9, "startMinute": 0, "durationMinutes": 60,
            "channelIDs": [1], "recordProgramme": false})");
        // Erasing has to come before the merge: for startHour the key goes and comes back as 9.5,
        // while the other order would leave it missing and test something else.
        if (c.removedKey)
            object.erase(c.removedKey);
        object.update(nlohmann::json::parse(std::string("{") + c.member + "}"));
        auto valid = nlohmann::json::parse(kOnceAndWeekly)[0];
        // A valid schedule stands first, so a refused list shows that the bad neighbour takes the
        // good entry down with it.
        auto text = nlohmann::json::array({valid, object}).dump();
        auto decoded = RecordingScheduleStore::decode(text);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.label;
        if (decoded) {
            // Null and a number both decode, but only the number may leave a value in onceDate.
            EXPECT_EQ((*decoded)[1].onceDate.has_value(), !object["onceDate"].is_null()) << c.label;
        }
    }
    // The top level must be an array and its elements objects. Empty text is refused here,
    // although an empty file does not count as damage when the store saves over it.
    for (const char* text : {"", "{}", "[1]", "[[]]", "[", "null"})
        EXPECT_EQ(RecordingScheduleStore::decode(text), std::nullopt) << text;
    // An empty array is a readable list with nothing in it, distinct from the nullopt of
    // unreadable text.
    EXPECT_EQ(RecordingScheduleStore::decode("[]")->size(), 0u);
}

TEST_F(RecordingScheduleStoreTest, SavedFileHasSortedKeysAndOnceDateOnlyForOneOffs)
{
    auto recurring = weekly({2, 6}, 10, 15, 90, {3, 1}, true);
    auto oneOff = once(utc(2026, 12, 22, 0, 0) + std::chrono::milliseconds(250), 9, 0, 60);
    ASSERT_TRUE(store.save({recurring, oneOff}));

    auto text = readText(store.url());
    // A schedule holds no nested objects, so the first closing brace ends the first entry and
    // everything after it belongs to the second.
    auto firstEnd = text.find('}');
    auto first = text.substr(0, firstEnd);
    auto second = text.substr(firstEnd);
    EXPECT_EQ(first.find("onceDate"), std::string::npos);
    EXPECT_NE(second.find("\"onceDate\": 819590400.25"), std::string::npos) << second;
    const char* order[] = {"channelIDs", "durationMinutes", "id", "isEnabled", "name",
                           "onceDate", "recordProgramme", "startHour", "startMinute", "weekdays"};
    // The second part begins with that brace at position 0, so even the first key is found at a
    // position above 0.
    std::size_t previous = 0;
    for (const char* key : order) {
        auto at = second.find(std::string("\"") + key + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
    // Four spaces are two levels of two-space indentation: the array, then the object.
    EXPECT_NE(text.find("\n    \"channelIDs\""), std::string::npos) << "pretty-printed";
    EXPECT_NE(text.find(recurring.id.string()), std::string::npos) << "upper-case id";

    EXPECT_EQ(store.load(), (std::vector<RecordingSchedule> {recurring, oneOff}));
}

TEST_F(RecordingScheduleStoreTest, DamagedFileIsKeptAsideOnceBeforeTheNextSave)
{
    // The second schedule lacks durationMinutes: the whole file reads as empty.
    auto damaged = nlohmann::json::parse(kOnceAndWeekly);
    damaged[1].erase("durationMinutes");
    writeText(store.url(), damaged.dump(2));
    // Read back rather than taken from the dump, so that later comparisons are with what is really
    // on disk.
    auto before = readText(store.url());

    EXPECT_TRUE(store.load().empty());
    EXPECT_EQ(readText(store.url()), before) << "reading leaves the file alone";
    EXPECT_TRUE(keptCopies(store.url().parent_path(), "schedules").empty());

    auto replacement = weekly({2}, 10, 0, 60);
    ASSERT_TRUE(store.save({replacement}));
    // By the second save the file on disk is readable again, so it must not produce another copy.
    // The repeated schedule also shows that two entries with the same id are both stored.
    ASSERT_TRUE(store.save({replacement, replacement}));

    auto copies = keptCopies(store.url().parent_path(), "schedules");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readText(copies[0]), before);
    EXPECT_EQ(copies[0].extension(), ".json");
    // The time in the name varies from run to run, so only the length is compared; the sample name
    // has the same fixed-width stamp.
    EXPECT_EQ(copies[0].filename().string().size(), std::string("schedules.unreadable-20261212-180000.json").size());
    EXPECT_EQ(store.load().size(), 2u);

    // Flushed first so that the line naming the kept copy can be looked for in the log file.
    palomir::PalomirDiagnostics::flush();
    auto log = readText(palomir::PalomirDiagnostics::logFile());
    EXPECT_NE(log.find("kept=" + copies[0].string()), std::string::npos) << log;
}

// A schedule no editor could have made (a start hour past 23, a minute below 0, a run that never
// ends) is left out and counted, the others are kept, and the file is kept aside before a save
// drops it.
TEST_F(RecordingScheduleStoreTest, SchedulesOutOfRangeAreLeftOutAndKeptAsideBeforeTheNextSave)
{
    struct Case {
        const char* key;
        nlohmann::json value;
    };
    const Case outOfRange[] = {
        {"startHour", INT64_MAX}, {"startHour", 24},
        {"startHour", -1},        {"startMinute", INT64_MIN},
        {"startMinute", 60},      {"durationMinutes", INT64_MAX},
        {"durationMinutes", -5},  {"durationMinutes", RecordingSchedule::kMaxDurationMinutes + 1},
    };
    auto file = nlohmann::json::parse(kOnceAndWeekly);
    // The maximum itself must be accepted while the table's maximum plus one is refused, so the
    // limit is inclusive.
    file[1]["durationMinutes"] = RecordingSchedule::kMaxDurationMinutes;
    for (const auto& c : outOfRange) {
        // Each row is a copy of the valid first entry with a single field spoiled, so nothing else
        // can be the reason it is left out. The file ends up with ten entries, eight of them bad.
        auto row = file[0];
        row[c.key] = c.value;
        file.push_back(row);
    }
    writeText(store.url(), file.dump(2));
    const auto before = readText(store.url());

    std::size_t leftOut = 0;
    auto kept = store.load(&leftOut);
    EXPECT_EQ(leftOut, std::size(outOfRange));
    // Two objects in braces build a JSON array, so this decodes just the two good entries as the
    // expected result.
    ASSERT_EQ(kept, *RecordingScheduleStore::decode(nlohmann::json {file[0], file[1]}.dump()));

    // The save is given only the two kept schedules; the eight others survive in the copy alone.
    ASSERT_TRUE(store.save(kept));
    auto copies = keptCopies(store.url().parent_path(), "schedules");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readText(copies[0]), before);
    // A nonzero start value proves that load writes the count even when nothing is left out.
    leftOut = 99;
    EXPECT_EQ(store.load(&leftOut), kept);
    EXPECT_EQ(leftOut, 0u);
}

TEST_F(RecordingScheduleStoreTest, EmptyOrMissingFileIsNotDamage)
{
    writeText(store.url(), "");
    EXPECT_TRUE(store.load().empty());
    ASSERT_TRUE(store.save({}));
    EXPECT_TRUE(keptCopies(store.url().parent_path(), "schedules").empty());
    EXPECT_EQ(RecordingScheduleStore::decode(readText(store.url()))->size(), 0u);
}

TEST_F(RecordingScheduleStoreTest, FailedSaveReportsAndKeepsTheOldFile)
{
    // A store made directly from a path does not create the folder, and neither does its save.
    RecordingScheduleStore nowhere(home.root() / "missing-folder" / "schedules.json");
    EXPECT_FALSE(nowhere.save({weekly({2}, 10, 0, 60)}));
    EXPECT_FALSE(std::filesystem::exists(nowhere.url()));
    EXPECT_TRUE(nowhere.load().empty());

    EXPECT_FALSE(RecordingScheduleStore(std::filesystem::path()).save({}));

    // Something that cannot be replaced by a file stands where the file goes.
    std::filesystem::create_directory(store.url());
    EXPECT_FALSE(store.save({}));
    EXPECT_TRUE(std::filesystem::is_directory(store.url()));
}

} // namespace
