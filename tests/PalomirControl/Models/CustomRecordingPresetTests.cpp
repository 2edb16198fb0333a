/*
 * Checks how custom recording presets are read from JSON, written back and compared. A table feeds
 * single objects to the decoder, and a further test sends a list through text and back. Decoding
 * is strict: a missing or mistyped field gives no preset, and one bad element makes the whole list
 * fail.
 */
#include "Models/CustomRecordingPreset.h"

#include <gtest/gtest.h>

using nlohmann::json;
using palomir::CustomRecordingPreset;
using palomir::RecordingCodec;
using palomir::RecordingQuality;

namespace {

// Written in upper case, the form in which the identifier must come out again when a list is
// saved.
constexpr const char* kId = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";

// The override is compared only for texts that decode; rows that must be refused leave it empty.
struct ObjectCase {
    const char* label;
    const char* text;
    bool decodes;
    std::optional<double> overrideMbps;
};

TEST(CustomRecordingPreset, ObjectDecodingTable)
{
    // The codec number has to fit an unsigned 32-bit integer: 4294967295 is accepted, while
    // 4294967296, -1 and 4.5 are refused. The row with the extra key also shows that a lower-case
    // id, an empty name and an unknown key do no harm. A null override reads the same as an absent
    // one.
    const ObjectCase cases[] = {
        {"no override", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","name":"Lecture","codecRawValue":4,"quality":"archive"})",
         true, std::nullopt},
        {"null override", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","name":"Lecture","codecRawValue":4,"quality":"archive","bitRateOverrideMbps":null})",
         true, std::nullopt},
        {"whole override", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","name":"Lecture","codecRawValue":4,"quality":"archive","bitRateOverrideMbps":35})",
         true, 35.0},
        {"fractional override, extra key", R"({"id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","name":"","codecRawValue":4294967295,"quality":"social","bitRateOverrideMbps":7.5,"x":1})",
         true, 7.5},
        {"quality in another case", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","name":"Lecture","codecRawValue":4,"quality":"Archive"})",
         false, std::nullopt},
        {"name missing", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","codecRawValue":4,"quality":"archive"})",
         false, std::nullopt},
        {"negative codec", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","name":"Lecture","codecRawValue":-1,"quality":"archive"})",
         false, std::nullopt},
        {"codec past 32 bits", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","name":"Lecture","codecRawValue":4294967296,"quality":"archive"})",
         false, std::nullopt},
        {"fractional codec", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","name":"Lecture","codecRawValue":4.5,"quality":"archive"})",
         false, std::nullopt},
        {"id no uuid", R"({"id":"6F9619FF8B86D011B42D00CF4FC964FF","name":"Lecture","codecRawValue":4,"quality":"archive"})",
         false, std::nullopt},
        {"override as text", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","name":"Lecture","codecRawValue":4,"quality":"archive","bitRateOverrideMbps":"35"})",
         false, std::nullopt},
        {"not an object", R"(["Lecture"])", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto preset = CustomRecordingPreset::fromJSON(json::parse(c.text));
        // Comes before any access to the preset, and ends the test at the first row whose outcome
        // differs.
        ASSERT_EQ(preset.has_value(), c.decodes) << c.label;
        if (preset) {
            EXPECT_EQ(preset->bitRateOverrideMbps, c.overrideMbps) << c.label;
        }
    }
}

// Codec 9 matches no known codec and must survive the trip unchanged, so a list holding such a
// number is not lost or altered.
TEST(CustomRecordingPreset, ListRoundTripsAndOneBadElementFailsIt)
{
    std::vector<CustomRecordingPreset> presets = {
        {*palomir::UUID::parse(kId), "Sermon", 9, RecordingQuality::broadcast, std::nullopt},
        {palomir::UUID::random(), "Web", 5, RecordingQuality::social, 8.25},
    };
    EXPECT_EQ(static_cast<std::uint32_t>(presets[0].codec()), 9u); // names no known codec, kept as is
    EXPECT_EQ(presets[1].codec(), RecordingCodec::hevc);

    auto array = CustomRecordingPreset::listToJSON(presets);
    // An absent override leaves its key out instead of writing null.
    EXPECT_FALSE(array[0].contains("bitRateOverrideMbps"));
    EXPECT_EQ(array[0]["id"], kId);
    EXPECT_EQ(array[0]["codecRawValue"], 9);
    EXPECT_EQ(array[0]["quality"], "broadcast");
    // Dumping and parsing again sends the values through real text, so 8.25 and both identifiers
    // have to survive formatting.
    EXPECT_EQ(CustomRecordingPreset::listFromJSON(json::parse(array.dump())), presets);

    // Only the second element is damaged, yet the first is not returned on its own.
    array[1].erase("name");
    EXPECT_EQ(CustomRecordingPreset::listFromJSON(array), std::nullopt);
    // An object in place of the array is a failure, while the empty array below is a valid list
    // with no presets.
    EXPECT_EQ(CustomRecordingPreset::listFromJSON(json::object()), std::nullopt);
    EXPECT_EQ(CustomRecordingPreset::listFromJSON(json::array())->size(), 0u);
}

TEST(CustomRecordingPreset, EqualityComparesEveryField)
{
    CustomRecordingPreset a {*palomir::UUID::parse(kId), "A", 0, RecordingQuality::delivery, std::nullopt};
    auto b = a;
    EXPECT_EQ(a, b);
    // Zero is a value of its own here, distinct from having no override.
    b.bitRateOverrideMbps = 0.0;
    EXPECT_NE(a, b); // an absent override equals only an absent one
    a.bitRateOverrideMbps = -0.0;
    EXPECT_EQ(a, b); // present overrides compare as numbers
    // Each default-constructed preset draws its own identifier, so two new ones never count as the
    // same preset.
    EXPECT_NE(CustomRecordingPreset {}.id, CustomRecordingPreset {}.id);
}

} // namespace
