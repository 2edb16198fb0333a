/*
 * Exercises the store that keeps slide slots in a JSON list beside their media files, working in
 * real folders under a temporary home. Loading falls back to four default slots when the list
 * cannot be used, and the next save first puts a damaged list aside, so load has to come before
 * save on the same store. Further tests cover file naming, replacing and removing media, and
 * refusing names that lead out of the folder. The last ones check the slot roles, the chroma key
 * settings and the identifiers that the stored data relies on.
 */
#include "Models/ChromaKey.h"
#include "Models/MediaSlotStore.h"
#include "System/PalomirDiagnostics.h"
#include "System/UnreadableFileCopy.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>

using palomir::ChromaKey;
using palomir::MediaSlot;
using palomir::MediaSlotStore;
using palomir::UUID;
namespace fs = std::filesystem;

namespace {

// Both are upper case, the form that UUID::string returns, so they can be compared with saved text
// directly.
constexpr const char* kIdA = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
constexpr const char* kIdB = "6FA459EA-EE8A-3CA4-894E-DB77E160355E";

// Reads in binary mode so the comparison sees the exact bytes. A file that cannot be opened gives
// an empty string, not an error.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Returns a set because directory iteration has no fixed order.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Slots built without an id argument all share kIdA, which is enough where only the index or the
// file name matters.
MediaSlot slot(std::int64_t index, std::optional<std::string> fileName = std::nullopt,
               std::optional<std::int64_t> panelKey = std::nullopt, const char* id = kIdA)
{
    return MediaSlot(index, *UUID::parse(id), "Slot", std::move(fileName), MediaSlot::Role::overlay, panelKey);
}

class MediaSlotStoreTest : public ::testing::Test {
protected:
    // Members are initialised in the order of declaration: the home has to exist before the paths
    // are derived from it, and the folder before the store takes it. Moving them would read an
    // unset member.
    palomir::test::TempHome home;
    fs::path folder = home.root() / "slides";
    fs::path outside = home.root() / "outside";
    MediaSlotStore store{folder};

    void SetUp() override
    {
        fs::create_directories(folder);
        fs::create_directories(outside);
    }

    // Finds the copies by prefix, as the rest of their name depends on the time of saving.
    std::set<std::string> keptCopies() const
    {
        std::set<std::string> copies;
        for (const auto& name : namesIn(folder))
            if (name.rfind("slots.unreadable-", 0) == 0)
                copies.insert(name);
        return copies;
    }
};

// Checks the fallback list. The size assertion leaves only this helper when it fails, so the
// calling test carries on.
void expectDefaultSlots(const std::vector<MediaSlot>& slots)
{
    ASSERT_EQ(slots.size(), 4u);
    std::set<UUID> ids;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Slot numbers start at 1, one above the position in the vector.
        EXPECT_EQ(slots[i].index, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(slots[i].name, "Slide " + std::to_string(i + 1));
        EXPECT_TRUE(slots[i].isEmpty());
        EXPECT_EQ(slots[i].role, MediaSlot::Role::fullScreen);
        EXPECT_EQ(slots[i].panelKey, std::nullopt);
        ids.insert(slots[i].id);
    }
    EXPECT_EQ(ids.size(), 4u) << "each default slot gets its own id";
}

// Separates lists that are merely absent or empty from damaged ones. Both kinds load as defaults,
// but only a damaged list must be preserved, byte for byte, once a save is about to replace it.
TEST_F(MediaSlotStoreTest, UnusableListsLoadAsDefaultsAndOnlyDamagedOnesAreKeptAside)
{
    struct Case {
        const char* what;
        std::optional<std::string> content;
        bool damaged;
    };
    // An object left open on purpose: each case adds its own ending, and the malformed one adds
    // none.
    const std::string entry = std::string(R"("id":")") + kIdA + R"(","index":1,"name":"Logo")";
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty array", "[]", false},
        {"object without role", "[{" + entry + "}]", true},
        {"unknown role", "[{" + entry + R"(,"role":"banner"})" + "]", true},
        {"index not an integer", R"([{"id":")" + std::string(kIdA) + R"(","index":1.5,"name":"L","role":"overlay"}])", true},
        {"id not a UUID", R"([{"id":"logo","index":1,"name":"L","role":"overlay"}])", true},
        {"panel key of the wrong type", "[{" + entry + R"(,"role":"overlay","panelKey":"1"})" + "]", true},
        {"malformed JSON", "[{" + entry, true},
        {"not an array", R"({"slots":[]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the list and the kept copies of the previous case, which would otherwise be
        // counted again.
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (c.content)
            writeText(store.listURL(), *c.content);
        // A new store for each case, so nothing remembered from an earlier load decides whether a
        // copy is kept.
        MediaSlotStore fresh(folder);
        auto slots = fresh.load();
        expectDefaultSlots(slots);
        EXPECT_TRUE(keptCopies().empty()) << "loading alone writes nothing";

        fresh.save(slots);
        // The second save meets a good list and must not create another copy; the count below
        // stays at one for damaged input.
        fresh.save(slots);
        auto copies = keptCopies();
        ASSERT_EQ(copies.size(), c.damaged ? 1u : 0u);
        if (c.damaged) {
            EXPECT_EQ(readText(folder / *copies.begin()), *c.content);
        }
        // A separate store reads the saved file, so the result comes from disk and not from the
        // first store.
        EXPECT_EQ(MediaSlotStore(folder).load().size(), 4u);
    }
    // Log lines may still be waiting to be written, so they are flushed before the file is read.
    palomir::PalomirDiagnostics::flush();
    EXPECT_NE(readText(palomir::PalomirDiagnostics::logFile()).find("model-file-unreadable file="),
              std::string::npos);
}

TEST_F(MediaSlotStoreTest, KeptAsideCopyIsNamedByLocalTimeStamp)
{
    // 2027-01-15 in every time zone.
    auto name = palomir::UnreadableFileCopy::copyPath(folder / "slots.json", 1'800'000'000).filename().string();
    // The stamp has a fixed width, so comparing with a pattern of equal length checks the format
    // without knowing the local hour.
    EXPECT_EQ(name.size(), std::string("slots.unreadable-yyyyMMdd-HHmmss.json").size());
    // The moment is 08:00 UTC on 15 January. The prefix stops after the tens digit of the day, so
    // a local date of the 14th passes as well.
    EXPECT_EQ(name.rfind("slots.unreadable-2027011", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".json");
}

// The list is out of order and has two entries with index 2, which must keep their order from the
// file. Three entries share one identifier, and loading accepts that.
TEST_F(MediaSlotStoreTest, LoadSortsByIndexStablyAndAcceptsLowerCaseIds)
{
    auto lower = std::string(kIdB);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    writeText(store.listURL(), R"([
      {"id":")" + std::string(kIdA) + R"(","index":3,"name":"Three","role":"video","fileName":"slot-3.mov"},
      {"id":")" + lower + R"(","index":1,"name":"One","role":"overlay","panelKey":2},
      {"id":")" + std::string(kIdA) + R"(","index":2,"name":"Two first","role":"fullScreen","fileName":null},
      {"id":")" + std::string(kIdA) + R"(","index":2,"name":"Two second","role":"fullScreen"}
    ])");
    auto slots = store.load();
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0].name, "One");
    // The lower-case identifier in the file comes back in upper case.
    EXPECT_EQ(slots[0].id.string(), kIdB);
    EXPECT_EQ(slots[0].panelKey, 2);
    EXPECT_EQ(slots[1].name, "Two first");
    // A null file name reads as no file, just as a missing key does.
    EXPECT_TRUE(slots[1].isEmpty());
    EXPECT_EQ(slots[2].name, "Two second");
    EXPECT_EQ(slots[3].name, "Three");
    EXPECT_EQ(slots[3].fileName, "slot-3.mov");
    EXPECT_EQ(slots[3].role, MediaSlot::Role::video);
}

TEST_F(MediaSlotStoreTest, SaveWritesSortedKeysOptionalFieldsOnlyWhenSetAndSortedByIndex)
{
    // Given in the order 2, 1, so that the file shows whether saving sorts. The second slot has
    // neither a file nor a panel key, and both keys must be missing from its object.
    std::vector<MediaSlot> slots{slot(2, "slot-2.png", 1, kIdB), slot(1)};
    store.save(slots);
    // Compares the entire text, so indentation, key order and the absence of a final newline are
    // part of the format.
    EXPECT_EQ(readText(store.listURL()), std::string(R"([
  {
    "id": ")") + kIdA + R"(",
    "index": 1,
    "name": "Slot",
    "role": "overlay"
  },
  {
    "fileName": "slot-2.png",
    "id": ")" + kIdB + R"(",
    "index": 2,
    "name": "Slot",
    "panelKey": 1,
    "role": "overlay"
  }
])");
    EXPECT_EQ(store.load(), (std::vector<MediaSlot>{slots[1], slots[0]}));
}

// The stored name joins the slot's index with the extension of the source, and older files of that
// slot go away whatever their extension. For slot 2, "slot-2.png" gives way to "slot-2.JPG", while
// "slot-20.png" must stay although it starts with the same characters.
TEST_F(MediaSlotStoreTest, StoreNamesTheFileAfterTheSlotAndReplacesOnlyThatSlotsFiles)
{
    struct Case {
        const char* source;
        std::int64_t index;
        std::string expected;
        std::set<std::string> afterwards;
    };
    // "Bumper" has no extension and is stored as .png; of "clip.final.mov" only the last part
    // counts.
    const Case cases[] = {
        {"Title.JPG", 2, "slot-2.JPG", {"slot-2.JPG", "slot-20.png", "slot-1.png", "slots.json"}},
        {"Bumper", 5, "slot-5.png", {"slot-2.png", "slot-20.png", "slot-1.png", "slot-5.png", "slots.json"}},
        {"clip.final.mov", 1, "slot-1.mov", {"slot-2.png", "slot-20.png", "slot-1.mov", "slots.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name : {"slot-2.png", "slot-20.png", "slot-1.png", "slots.json"})
            writeText(folder / name, name);
        writeText(outside / c.source, "new picture");

        EXPECT_EQ(store.store(outside / c.source, slot(c.index)), c.expected);
        EXPECT_EQ(namesIn(folder), c.afterwards);
        EXPECT_EQ(readText(folder / c.expected), "new picture");
    }
}

TEST_F(MediaSlotStoreTest, StoreKeepsTheOldFileWhenTheCopyFailsAndAcceptsTheSlotsOwnFile)
{
    writeText(folder / "slot-2.png", "old picture");
    // The source does not exist, so the copy throws, and the old picture must not have been
    // removed by then.
    EXPECT_THROW(store.store(outside / "missing.jpg", slot(2)), fs::filesystem_error);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"slot-2.png"});
    EXPECT_EQ(readText(folder / "slot-2.png"), "old picture");

    // Re-picking the file the slot already holds must not delete it before copying it.
    EXPECT_EQ(store.store(folder / "slot-2.png", slot(2)), "slot-2.png");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"slot-2.png"});
    EXPECT_EQ(readText(folder / "slot-2.png"), "old picture");
}

TEST_F(MediaSlotStoreTest, FileLocationsStayInsideTheFolder)
{
    // A blank name is replaced by one made from the index; below, a name of two spaces is treated
    // alike.
    auto empty = MediaSlot(7, UUID::random(), "", std::nullopt, MediaSlot::Role::fullScreen, std::nullopt);
    EXPECT_EQ(empty.name, "Slide 7");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(store.url(empty), std::nullopt);
    EXPECT_EQ(MediaSlot(8, UUID::random(), "  ", std::nullopt, MediaSlot::Role::video, std::nullopt).name, "Slide 8");

    writeText(folder / "slot-1.png", "picture");
    EXPECT_EQ(store.url(slot(1, "slot-1.png")), folder / "slot-1.png");
    store.removeImage(slot(1, "slot-1.png"));
    EXPECT_FALSE(fs::exists(folder / "slot-1.png"));
    store.removeImage(slot(1, "slot-1.png")); // already gone: ignored

    // A damaged or edited list must not point the store at files elsewhere.
    writeText(outside / "keep.png", "keep");
    writeText(folder / "slot-9.png", "keep");
    // The last name has an embedded null character, and the length of 12 keeps what follows it.
    // Cut at that character it would read "slot-9.png", a file that exists, so the store has to
    // refuse the name instead of shortening it.
    for (const std::string& name : {std::string("../outside/keep.png"), std::string(".."), std::string(),
                                    std::string("slot-9.png\0x", 12)}) {
        EXPECT_EQ(store.url(slot(1, name)), std::nullopt) << name;
        // Removal has to refuse the same names as url does, or a bad list could delete files the
        // slot does not own.
        store.removeImage(slot(1, name));
    }
    EXPECT_TRUE(fs::exists(outside / "keep.png"));
    EXPECT_TRUE(fs::exists(folder / "slot-9.png"));
}

// The role values and the JSON keys are stored data, so changing one would make saved lists or
// settings unreadable.
TEST(MediaSlotModel, RolesAndChromaKeySettings)
{
    struct RoleCase {
        MediaSlot::Role role;
        const char* value;
        const char* label;
        bool wantsMovie;
    };
    const RoleCase roles[] = {{MediaSlot::Role::fullScreen, "fullScreen", "Holding slide", false},
                              {MediaSlot::Role::overlay, "overlay", "Lower third", false},
                              {MediaSlot::Role::video, "video", "Video clip", true}};
    for (std::size_t i = 0; i < std::size(roles); ++i) {
        // The rows also fix the order of kAllRoles.
        EXPECT_EQ(MediaSlot::kAllRoles[i], roles[i].role);
        EXPECT_EQ(MediaSlot::roleValue(roles[i].role), roles[i].value);
        EXPECT_EQ(MediaSlot::roleFromValue(roles[i].value), roles[i].role);
        EXPECT_EQ(MediaSlot::roleLabel(roles[i].role), roles[i].label);
        EXPECT_EQ(MediaSlot::wantsMovie(roles[i].role), roles[i].wantsMovie);
    }
    EXPECT_EQ(MediaSlot::roleFromValue("FullScreen"), std::nullopt);

    EXPECT_EQ(ChromaKey::greenScreen(), (ChromaKey{true, 0, 0.8, 0.15, 0.4, 0.1}));
    EXPECT_EQ(ChromaKey::blueScreen(), (ChromaKey{true, 0.05, 0.2, 0.75, 0.4, 0.1}));
    EXPECT_EQ(ChromaKey::blackBackground(), (ChromaKey{true, 0, 0, 0, 0.12, 0.1}));
    // The default is the green screen with keying switched off, so enabling it needs no further
    // values.
    EXPECT_EQ(ChromaKey(), (ChromaKey{false, 0, 0.8, 0.15, 0.4, 0.1}));

    auto json = ChromaKey::blueScreen().toJSON();
    // The keys come out in alphabetical order because nlohmann's default object type sorts them.
    EXPECT_EQ(json.dump(), R"({"blue":0.75,"green":0.2,"isEnabled":true,"red":0.05,"smoothing":0.1,"threshold":0.4})");
    EXPECT_EQ(ChromaKey::fromJSON(json), ChromaKey::blueScreen());
    // Whole numbers are accepted where the settings hold fractions.
    EXPECT_EQ(ChromaKey::fromJSON(nlohmann::json::parse(R"({"blue":0,"green":1,"isEnabled":false,"red":0,"smoothing":0,"threshold":1})")),
              (ChromaKey{false, 0, 1, 0, 1, 0}));
    // Every key is required and none falls back to a default; text in place of a number or a
    // boolean is refused too.
    for (const char* key : {"isEnabled", "red", "green", "blue", "threshold", "smoothing"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_EQ(ChromaKey::fromJSON(missing), std::nullopt) << key;
        auto wrongType = json;
        wrongType[key] = "1";
        EXPECT_EQ(ChromaKey::fromJSON(wrongType), std::nullopt) << key;
    }
}

TEST(UUID, CanonicalUpperCaseFormAndStrictParsing)
{
    auto id = UUID::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->string(), kIdA);
    EXPECT_EQ(UUID::parse(kIdA), id);
    // In turn: no hyphens, a digit that is not hexadecimal, one digit too many, and braces.
    for (const char* bad : {"1B4E28BA2FA111D2883F0016D3CCA427", "1B4E28BA-2FA1-11D2-883F-0016D3CCA42G",
                            "1B4E28BA-2FA1-11D2-883F-0016D3CCA4271", "{1B4E28BA-2FA1-11D2-883F-0016D3CCA42}"})
        EXPECT_EQ(UUID::parse(bad), std::nullopt) << bad;

    auto fresh = UUID::random();
    EXPECT_NE(fresh, UUID::random());
    // Position 14 follows eight digits, a hyphen, four digits and a hyphen. It holds the version
    // digit, which is 4 for random identifiers.
    EXPECT_EQ(fresh.string()[14], '4');
    EXPECT_EQ(UUID::parse(fresh.string()), fresh);
}

} // namespace
