// The one-time copy of the earlier identifiers' settings, on real files in a temporary home.
#include "Core/PreviousBundleSettings.h"
#include "Support/FileUtil.h"
#include "System/SettingsStore.h"
#include "TestSupport/TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace palomir {
namespace {

using nlohmann::json;

void previousBundleWrite(const std::filesystem::path& file, const std::string& text)
{
    // An ofstream doesn't create missing folders, so the parent is made first; a folder that
    // already exists is no error.
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // migrate() reads it.
    std::ofstream(file) << text;
}

TEST(PreviousBundleSettings, CopiesEachMissingKeyOnceFirstIdentifierFirst)
{
    test::TempHome home;
    const auto earlier = PreviousBundleSettings::files();
    ASSERT_EQ(earlier.size(), 2u);
    EXPECT_EQ(earlier[0].parent_path().filename(), "com.corbenhale.tarn");
    EXPECT_EQ(earlier[0].parent_path().parent_path(), home.root() / "config");
    previousBundleWrite(earlier[0], R"({"routerAddress": "10.0.0.9", "codec": 1, "panelPort": 8081})");
    previousBundleWrite(earlier[1], R"({"routerAddress": "10.0.0.1", "keyboardRamp": 0.5, "channelCount": 4})");
    SettingsStore current(home.root() / "current.json");
    // Set before migrate(), so the 4 in the second earlier file meets a key that is already
    // present.
    current.setInteger("channelCount", 6);

    // Three keys come from the first file and keyboardRamp from the second; the second
    // routerAddress, channelCount and the flag itself aren't counted.
    EXPECT_EQ(PreviousBundleSettings::migrate(current), 4u);
    ASSERT_TRUE(current.flush());
    // A second store on the flushed file shows what reached the disk, not what the first holds in
    // memory.
    SettingsStore reopened(current.file());
    EXPECT_EQ(reopened.json("routerAddress"), json("10.0.0.9")) << "in both: the first identifier's";
    EXPECT_EQ(reopened.json("keyboardRamp"), json(0.5)) << "only in the second";
    EXPECT_EQ(reopened.json("codec"), json(1));
    EXPECT_EQ(reopened.json("channelCount"), json(6)) << "already present: kept";
    EXPECT_EQ(reopened.json(PreviousBundleSettings::kMigratedKey), json(true));

    // A second launch copies nothing, even what was removed since.
    reopened.remove("codec");
    // The first earlier file still holds codec, so only the stored flag keeps it from being copied
    // again.
    EXPECT_EQ(PreviousBundleSettings::migrate(reopened), 0u);
    EXPECT_FALSE(reopened.contains("codec"));
}

TEST(PreviousBundleSettings, SetsTheFlagWhenThereIsNothingToCopy)
{
    test::TempHome home;
    const auto earlier = PreviousBundleSettings::files();
    // Neither file holds a JSON object: this one doesn't parse, the next parses as an array.
    previousBundleWrite(earlier[0], "not json");
    previousBundleWrite(earlier[1], "[1, 2]");
    SettingsStore current(home.root() / "current.json");
    EXPECT_EQ(PreviousBundleSettings::migrate(current), 0u);
    ASSERT_TRUE(current.flush());
    EXPECT_EQ(SettingsStore(current.file()).json(PreviousBundleSettings::kMigratedKey), json(true));
    // An array element copied under its index would show up as key "0".
    EXPECT_EQ(SettingsStore(current.file()).json("0"), std::nullopt);
}

} // namespace
} // namespace palomir
