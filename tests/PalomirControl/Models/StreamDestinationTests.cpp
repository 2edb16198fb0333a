/*
 * Checks a single stream destination: its conversion to JSON and back, its equality and the list
 * of presets. Decoding is strict about the four keys and their types but ignores extra ones, and
 * it answers with an empty optional instead of a partly filled object. No file is touched, so each
 * test stands on its own.
 */
#include "Models/StreamDestination.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;
using palomir::StreamDestination;
using palomir::UUID;

namespace {

// Written in upper case because the JSON test expects the id in exactly this form.
constexpr const char* kId = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";

TEST(StreamDestination, WritesExactlyTheFourKeysAndReadsThemBack)
{
    StreamDestination destination(*UUID::parse(kId), "Main channel", "rtmp://ingest.example/live", false);
    auto object = destination.toJSON();
    // Parsed JSON objects compare by content, so key order and the line break in the literal do
    // not matter; a missing or additional key would.
    EXPECT_EQ(object, json::parse(R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","isEnabled":false,
                                      "name":"Main channel","url":"rtmp://ingest.example/live"})"));
    // Going through dumped text covers the written form as well as the object in memory.
    EXPECT_EQ(StreamDestination::fromJSON(json::parse(object.dump())), destination);
    EXPECT_EQ(destination.connectURL(), "rtmp://ingest.example/live");
}

TEST(StreamDestination, DecodingNeedsEveryKeyWithItsType)
{
    struct Case {
        const char* label;
        const char* text;
        bool decodes;
    };
    // Empty name and address are accepted, since only presence and type count. The number 1 is not
    // taken for true, null is not taken for text, and an id without its hyphens is refused even
    // though the digits are complete.
    const Case cases[] = {
        {"complete, extra key ignored",
         R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","isEnabled":true,"name":"A","url":"rtmp://h/a","x":1})", true},
        {"lower-case id", R"({"id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","isEnabled":true,"name":"","url":""})", true},
        {"no isEnabled", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","name":"A","url":"rtmp://h/a"})", false},
        {"no id", R"({"isEnabled":true,"name":"A","url":"rtmp://h/a"})", false},
        {"no name", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","isEnabled":true,"url":"rtmp://h/a"})", false},
        {"no url", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","isEnabled":true,"name":"A"})", false},
        {"null url", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","isEnabled":true,"name":"A","url":null})", false},
        {"isEnabled as number", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","isEnabled":1,"name":"A","url":"u"})",
         false},
        {"name as number", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","isEnabled":true,"name":7,"url":"u"})", false},
        {"id no uuid", R"({"id":"6F9619FF8B86D011B42D00CF4FC964FF","isEnabled":true,"name":"A","url":"u"})", false},
        {"not an object", R"(["A"])", false},
    };
    // Every text in the table is valid JSON, so a refusal comes from fromJSON and not from the
    // parser.
    for (const auto& c : cases)
        EXPECT_EQ(StreamDestination::fromJSON(json::parse(c.text)).has_value(), c.decodes) << c.label;
}

TEST(StreamDestination, EqualityComparesEveryField)
{
    // Each unequal object below differs from this one in a single field, so leaving any field out
    // of the comparison fails one line.
    const StreamDestination base(*UUID::parse(kId), "A", "rtmp://h/a", true);
    EXPECT_EQ(base, StreamDestination(*UUID::parse(kId), "A", "rtmp://h/a", true));
    EXPECT_NE(base, StreamDestination(UUID::random(), "A", "rtmp://h/a", true));
    EXPECT_NE(base, StreamDestination(*UUID::parse(kId), "B", "rtmp://h/a", true));
    EXPECT_NE(base, StreamDestination(*UUID::parse(kId), "A", "rtmp://h/b", true));
    EXPECT_NE(base, StreamDestination(*UUID::parse(kId), "A", "rtmp://h/a", false));
}

TEST(StreamDestination, PresetsInThePickersOrder)
{
    const auto& presets = StreamDestination::Preset::all();
    std::vector<std::string> names;
    for (const auto& preset : presets)
        names.push_back(preset.name);
    // Comparing the whole vector fixes the number of presets as well as their order.
    EXPECT_EQ(names, (std::vector<std::string>{"YouTube", "YouTube (backup)", "Facebook Live", "Twitch", "Vimeo",
                                               "Restream", "Custom"}));
    for (const auto& preset : presets) {
        if (preset.name == "Custom")
            EXPECT_EQ(preset.url, "") << preset.name;
        else if (preset.name == "Facebook Live")
            EXPECT_EQ(preset.url.rfind("rtmps://", 0), 0u) << preset.url;
        else
            EXPECT_EQ(preset.url.rfind("rtmp://", 0), 0u) << preset.name << ": " << preset.url;
    }
    EXPECT_NE(presets[0].url, presets[1].url); // the backup is a server of its own
}

} // namespace
