// The preset-name rules: what a typed name is stored as, and the persisted object.
#include "Core/PresetNames.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace palomir {
namespace {

TEST(PresetNames, TypedNamesAreTrimmedCutAtSixtyFourCodePointsAndTheOwnNumberIsNoName)
{
    const std::string seventy(70, 'a');
    // 70 two-byte letters: a cut at 64 bytes would split one.
    std::string accented;
    // This makes 140 bytes. Keeping 64 letters of two bytes each leaves 128 bytes, which is the
    // substr length expected below.
    for (int i = 0; i < 70; ++i)
        accented += "\xC3\xA9";
    struct Case {
        std::string typed;
        int preset;
        std::optional<std::string> stored;
    };
    // The 7 typed with spaces for preset 7 gives no name, so trimming comes before the comparison
    // with the number. The em space literal is split before Choir because C is a hex digit and
    // would otherwise extend the escape.
    const Case cases[] = {
        {"  Pulpit \n", 3, "Pulpit"},
        {" 7 ", 7, std::nullopt},
        {"7", 8, "7"},
        {"\t\n ", 1, std::nullopt},
        {"", 1, std::nullopt},
        {seventy, 2, std::string(64, 'a')},
        {accented, 2, accented.substr(0, 128)},
        {"\xE2\x80\x83"
         "Choir\xC2\xA0",
         4, "Choir"}, // em space and no-break space are white space
    };
    for (const auto& each : cases)
        EXPECT_EQ(PresetNames::stored(each.typed, each.preset), each.stored) << each.typed;
}

TEST(PresetNames, KeyIsTheUpperCaseCameraIdentifierAndTheNumber)
{
    // The identifier is parsed from lower case, so the upper case in the key has to come from
    // key() itself.
    auto camera = *UUID::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_EQ(PresetNames::key(camera, 12), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0-12");
}

TEST(PresetNames, StoredAsOneObjectOfStringsAndOnlyThatDecodes)
{
    PresetNames::Names names {{"A-1", "Wide"}, {"A-2", "\xC3\x89glise"}};
    auto encoded = PresetNames::encoded(names);
    EXPECT_EQ(encoded, nlohmann::json::parse(R"({"A-1": "Wide", "A-2": "\u00c9glise"})"));
    EXPECT_EQ(PresetNames::decoded(encoded), names);
    // Each text is valid JSON, so parse succeeds and the refusal comes from decoded(). One wrong
    // value type is enough to reject the whole object.
    for (const char* undecodable :
         {R"({"A-1": 3})", R"(["A-1", "Wide"])", R"("{\"A-1\": \"Wide\"}")", "null", R"({"A-1": {"name": "Wide"}})"})
        EXPECT_EQ(PresetNames::decoded(nlohmann::json::parse(undecodable)), std::nullopt) << undecodable;
    // An empty object is a valid empty set of names, distinct from the nullopt given for a wrong
    // shape.
    EXPECT_EQ(PresetNames::decoded(nlohmann::json::object()), PresetNames::Names {});
}

} // namespace
} // namespace palomir
