// The settings reading modes over a real settings file in a temporary home.
#include "Core/SettingsReader.h"
#include "System/SettingsStore.h"
#include "TestSupport/TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace palomir {
namespace {

using nlohmann::json;

// One stored value and what one reading mode makes of it ("-" for none).
struct ReadingCase {
    const char* name;
    json stored; // null: the key is absent
    const char* mode;
    const char* reads;
};

// GoogleTest finds this overload by argument-dependent lookup and calls it when it prints a
// parameter, so a failing case shows the row's name instead of a dump of its members.
void PrintTo(const ReadingCase& row, std::ostream* out)
{
    *out << row.name;
}

// Brings the result of every reading mode to one text form, so a row can hold its expectation as a
// plain string. The "-" for none also means that a stored text of exactly "-" could not be told
// apart from an absent one, so no row should use it.
template <class T>
std::string settingsTestText(const std::optional<T>& value)
{
    if (!value)
        return "-";
    std::ostringstream text;
    // Without boolalpha a flag would print as 1 or 0 and miss the rows that expect "true" or
    // "false". Doubles use the stream's default format, which drops a trailing ".0": 40.0 prints
    // as "40" and 1.5 as "1.5".
    text << std::boolalpha << *value;
    return text.str();
}

// Maps the table's mode names to the reader's methods, always on the same key. The results of flag
// and integer are wrapped in an optional only to share the formatter, so these two modes never
// give "-": a missing value shows as "false" or "0".
std::string settingsTestRead(const SettingsReader& reader, const std::string& mode)
{
    const std::string key = "key";
    if (mode == "flag")
        return settingsTestText(std::optional<bool>(reader.flag(key)));
    if (mode == "flag if present")
        return settingsTestText(reader.flagIfPresent(key));
    if (mode == "integer")
        return settingsTestText(std::optional<std::int64_t>(reader.integer(key)));
    if (mode == "number if present")
        return settingsTestText(reader.numberIfPresent(key));
    if (mode == "string")
        return settingsTestText(reader.string(key));
    // Both bounds belong to the range: 65535 is read back, while 70000 and -1 give none instead of
    // being clamped to the nearest bound.
    if (mode == "port")
        return settingsTestText(reader.exactInteger(key, 0, 65535));
    if (mode == "exact integer")
        return settingsTestText(reader.exactInteger(key));
    if (mode == "exact number")
        return settingsTestText(reader.exactNumber(key));
    // Lists are compared as compact JSON text, which checks order and content at once: 3, 1, 2
    // gives "[3,1,2]". A refused list gives "-", so it stays distinct from an empty one, which
    // would give "[]".
    if (mode == "integer list") {
        const auto list = reader.integerList(key);
        return list ? json(*list).dump() : "-";
    }
    if (mode == "string lists") {
        const auto lists = reader.stringLists(key);
        return lists ? json(*lists).dump() : "-";
    }
    // ADD_FAILURE records the failure but does not leave the function, so a value still has to be
    // returned. A misspelt mode in the table fails its case here.
    ADD_FAILURE() << "unknown mode " << mode;
    return "";
}

// Members are built in the order they are declared: the store takes its path from the temporary
// home, and the reader refers to the store. Keep that order, as it also makes the home outlive
// both.
class ReadingModes : public ::testing::TestWithParam<ReadingCase> {
protected:
    test::TempHome home;
    SettingsStore store {home.root() / "settings.json"};
    SettingsReader reader {store};
};

TEST_P(ReadingModes, ReadTheStoredValue)
{
    // A null row leaves the key out altogether. Storing it would test a JSON null in the file,
    // which is a different case from a missing key.
    if (!GetParam().stored.is_null())
        store.setJSON("key", GetParam().stored);
    // The second store reads the file, so the value has to be on disk first; if the flush fails,
    // the comparison below would mean nothing and the test ends here.
    ASSERT_TRUE(store.flush());
    // A fresh store on the same file: the value read back as written, not the one in memory.
    SettingsStore reopened(store.file());
    EXPECT_EQ(settingsTestRead(SettingsReader(reopened), GetParam().mode), GetParam().reads);
}

// The lenient modes convert: "  -42abc" skips the blanks, takes the sign and digits and stops at
// the letter, and twenty nines stop at the largest 64-bit integer. The exact modes and the lists
// refuse a wrong type with "-". The lambda at the end turns each row's name into the test's name,
// so names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    SettingsReader, ReadingModes,
    ::testing::Values(
        ReadingCase {"AbsentFlagIsFalse", json(), "flag", "false"},
        ReadingCase {"AbsentFlagIfPresentIsNone", json(), "flag if present", "-"},
        ReadingCase {"FlagFromNumber", 2.5, "flag", "true"}, ReadingCase {"FlagFromZero", 0, "flag", "false"},
        ReadingCase {"FlagFromYesInAnyCase", "YeS", "flag", "true"},
        ReadingCase {"FlagFromTrueText", "True", "flag if present", "true"},
        ReadingCase {"FlagFromNumberText", " 7", "flag", "true"},
        ReadingCase {"FlagFromOtherText", "on", "flag", "false"},
        ReadingCase {"FlagFromList", json::array({1}), "flag", "false"},
        ReadingCase {"AbsentIntegerIsZero", json(), "integer", "0"},
        ReadingCase {"IntegerFromText", "3", "integer", "3"},
        ReadingCase {"IntegerFromTextAfterBlanksAndSign", "  -42abc", "integer", "-42"},
        ReadingCase {"IntegerFromOtherText", "x", "integer", "0"},
        ReadingCase {"IntegerFromOverlongText", "99999999999999999999", "integer", "9223372036854775807"},
        ReadingCase {"IntegerTruncatesTowardZero", -2.9, "integer", "-2"},
        ReadingCase {"IntegerFromHugeFloat", 1e300, "integer", "9223372036854775807"},
        ReadingCase {"IntegerSaturatesUnsigned", json(std::numeric_limits<std::uint64_t>::max()), "integer",
                     "9223372036854775807"},
        ReadingCase {"IntegerFromFlag", true, "integer", "1"},
        ReadingCase {"IntegerFromObject", json::object({{"a", 1}}), "integer", "0"},
        ReadingCase {"NumberIfPresentFromText", "1.5s", "number if present", "1.5"},
        ReadingCase {"NumberIfPresentAbsent", json(), "number if present", "-"},
        ReadingCase {"StringFromInteger", 25, "string", "25"}, ReadingCase {"StringFromWholeFloat", 2.0, "string", "2"},
        ReadingCase {"StringFromFlag", false, "string", "-"},
        ReadingCase {"PortStoredAsTextIsAbsent", "8080", "port", "-"},
        ReadingCase {"PortAboveTheRange", 70000, "port", "-"}, ReadingCase {"PortBelowTheRange", -1, "port", "-"},
        ReadingCase {"PortAsFloatIsAbsent", 8080.0, "port", "-"}, ReadingCase {"PortInRange", 65535, "port", "65535"},
        ReadingCase {"ExactIntegerTakesNoFlag", true, "exact integer", "-"},
        ReadingCase {"ExactNumberTakesAnInteger", 40, "exact number", "40"},
        ReadingCase {"ExactNumberTakesNoText", "0.5", "exact number", "-"},
        ReadingCase {"IntegerList", json::array({3, 1, 2}), "integer list", "[3,1,2]"},
        ReadingCase {"IntegerListWithOneWrongElementIsRefusedWhole", json::array({3, "1", 2}), "integer list", "-"},
        ReadingCase {"IntegerListFromAScalar", 3, "integer list", "-"},
        ReadingCase {"StringLists", json::array({json::array({"2", "Mic"}), json::array()}), "string lists",
                     R"([["2","Mic"],[]])"},
        ReadingCase {"StringListsWithOneWrongElementAreRefusedWhole",
                     json::array({json::array({"2", "Mic"}), json::array({1, "Line"})}), "string lists", "-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsReaderWrites, NoneRemovesTheKeyAndDataIsStoredAsJSON)
{
    test::TempHome home;
    SettingsStore store(home.root() / "settings.json");
    SettingsReader reader(store);
    // Two of the keys get a value first, so that the later writes of none have something to
    // remove.
    reader.setNumber("recordingBitRateOverrideMbps", 40);
    reader.setString("programDestination", "/srv/takes");
    reader.setData("cameraPresetNames", json::object({{"id-1", "Pulpit"}}));
    reader.setIntegerList("switcherChannels", {0, 2});
    reader.setStringLists("channelAudioSources", {{"2", "Mic"}});
    reader.setFlag("streamDeckEnabled", false);
    reader.setInteger("channelCount", 8);
    // Writing none has to take the key out of the file, not leave a null behind, which is why the
    // checks below ask contains and not for a value.
    reader.setNumber("recordingBitRateOverrideMbps", std::nullopt);
    reader.setString("programDestination", std::nullopt);

    ASSERT_TRUE(store.flush());
    SettingsStore reopened(store.file());
    EXPECT_FALSE(reopened.contains("recordingBitRateOverrideMbps"));
    EXPECT_FALSE(reopened.contains("programDestination"));
    EXPECT_EQ(reopened.json("cameraPresetNames"), json::object({{"id-1", "Pulpit"}}));
    EXPECT_EQ(reopened.json("switcherChannels"), json::array({0, 2}));
    EXPECT_EQ(reopened.json("channelAudioSources"), json::array({json::array({"2", "Mic"})}));
    // A false flag is a stored value and must not be treated like none.
    EXPECT_EQ(reopened.json("streamDeckEnabled"), json(false));
    EXPECT_EQ(reopened.json("channelCount"), json(8));
}

TEST(SettingsReaderChannelAudioSources, OnlyWellFormedRowsWithAnIndexOfAtLeastZeroAreRestored)
{
    // A row needs exactly two columns, so {"4"} and the three-column row fall out. "two", "6x" and
    // the empty text are not whole numbers, "-1" is below zero and "99999999999" does not fit an
    // int. "+5" and "5" name the same channel, and the result holds the label of the later row,
    // "Stage".
    const std::vector<std::vector<std::string>> rows {
        {"2", "USB Mic"}, {"two", "Line"}, {"-1", "Line"},          {"4"},          {"+5", "Desk"},
        {"6x", "Desk"},   {"", "Desk"},    {"99999999999", "Desk"}, {"5", "Stage"}, {"3", "Lectern", "extra"}};
    EXPECT_EQ(SettingsReader::channelAudioSources(rows), (std::map<int, std::string> {{2, "USB Mic"}, {5, "Stage"}}))
        << "a channel named twice keeps its later row";
    EXPECT_EQ(SettingsReader::channelAudioSources({{"2", "Mic"}, {"x", "Line"}, {"-3", "Line"}, {"1"}}),
              (std::map<int, std::string> {{2, "Mic"}}));
}

} // namespace
} // namespace palomir
