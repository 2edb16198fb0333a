/*
 * Checks how a ControllerMapping turns raw stick travel into a bounded camera speed and how it
 * survives a trip through JSON, along with the name lookups and number formatting used beside it.
 * Small builders make the inputs, mostly by taking the standard mapping and changing one part, so
 * a failing case points at that part. In the stored form the analog and button bindings are flat
 * arrays that alternate key and value, which is why the helpers here walk arrays two elements at a
 * time. Decoding is tested from both sides: one bad member rejects the whole mapping with a
 * reason, while unknown keys are passed over.
 */
#include "Panels/Controllers/ControllerMapping.h"
#include "Support/NumberText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace palomir;
using json = nlohmann::json;
using A = ControllerAction;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Starts from the standard mapping and overwrites its three numbers. All arguments are doubles in
// the order dead zone, curve, speed, so a swapped pair would still compile and quietly test
// something else.
ControllerMapping feel(double deadZone, double curve, double speed)
{
    ControllerMapping m = ControllerMapping::standard();
    m.deadZone = deadZone;
    m.responseCurve = curve;
    m.maximumSpeed = speed;
    return m;
}

TEST(ControllerMapping, ShapeTable)
{
    // Travel beyond the dead zone is stretched over the full range and then raised to the curve:
    // (0.5 - 0.08) / (1 - 0.08) = 0.4565, squared. The value therefore depends on the standard
    // mapping keeping a dead zone of 0.08, a curve of 2 and a top speed of 1.
    const double half = std::pow(0.42 / 0.92, 2);   // ≈ 0.2084
    struct Case {
        ControllerMapping mapping;
        double raw;
        double expected;
    };
    const ControllerMapping standard = ControllerMapping::standard();
    // Travel equal to the dead zone still counts as rest, the sign of the input carries over, and
    // input past full travel is clamped. In the 0.54 row, (0.54 - 0.08) / 0.92 = 0.5 must come out
    // unchanged; applying its curve of 0.5 as a power would give about 0.707.
    const Case cases[] = {
        { standard, 0, 0 },
        { standard, 0.08, 0 },
        { standard, -0.08, 0 },
        { standard, 0.5, half },
        { standard, -0.5, -half },
        { standard, 1.0, 1.0 },
        { standard, -1.0, -1.0 },
        { standard, 1.5, 1.0 },
        { standard, kNaN, 0 },
        { feel(0.08, 0.5, 1), 0.54, 0.5 },        // a curve below 1 is linear
        { feel(0.08, 2, 1.7), 1.0, 1.0 },         // speed above 1 acts as 1
        { feel(0.08, 2, 0.5), -1.0, -0.5 },
        { feel(0.08, 2, -0.3), 1.0, 0 },          // speed at or below 0 stops everything
        { feel(0.08, 2, -0.3), -0.5, 0 },
        { feel(1, 2, 1), 1.0, 0 },                // a dead zone of 1 or more swallows all travel
        { feel(1, 2, 1), -0.5, 0 },
        { feel(1.5, 2, 1), 1.0, 0 },
        { feel(0, 1, 1), 0.25, 0.25 },
    };
    for (const auto& c : cases) {
        double shaped = c.mapping.shape(c.raw);
        EXPECT_NEAR(shaped, c.expected, 1e-12)
            << "raw " << c.raw << " deadZone " << c.mapping.deadZone << " curve " << c.mapping.responseCurve
            << " speed " << c.mapping.maximumSpeed;
    }
    // The loop above tolerates 1e-12 of drift, but this pins the exact double, so a reordering of
    // the arithmetic in shape() that alters the last bit shows up here.
    EXPECT_EQ(standard.shape(0.5), 0.2084120982986767);
}

// Odd feel values must never put NaN or more than full speed on a camera axis.
TEST(ControllerMapping, ShapeStaysFiniteForOddNumbers)
{
    // Every value takes a turn as dead zone, curve and speed, giving 343 mappings with six inputs
    // each. -1e308 is finite but close enough to the limit of a double that further arithmetic can
    // overflow.
    const double odd[] = { kNaN, kInf, -kInf, 1.5, -1e308, 2, 0 };
    for (double deadZone : odd)
        for (double curve : odd)
            for (double speed : odd)
                for (double raw : { 3.0, -3.0, 0.5, kInf, -kInf, kNaN }) {
                    double shaped = feel(deadZone, curve, speed).shape(raw);
                    EXPECT_TRUE(std::isfinite(shaped) && std::fabs(shaped) <= 1)
                        << shaped << " for raw " << raw << " deadZone " << deadZone << " curve " << curve
                        << " speed " << speed;
                }
    // The loop accepts any result between -1 and 1, so it could not tell a stop from full speed. A
    // NaN speed has to mean stop.
    EXPECT_EQ(feel(0.08, 2, kNaN).shape(1), 0);
}

// Gives each kind of action used in these tests a button, with autofocus both on and off, so that
// the round trip passes through every payload shape: none, number, flag and axis name.
ControllerMapping everyAction()
{
    ControllerMapping m;
    m.analog = { { AnalogSource::leftTrigger, PTZAxis::iris }, { AnalogSource::rightStickX, PTZAxis::pan } };
    m.buttons = {
        { ButtonSource::a, A::Axis { PTZAxis::focus } },
        { ButtonSource::b, A::RecallPreset { 0 } },
        { ButtonSource::x, A::StorePreset { 99 } },
        { ButtonSource::y, A::SelectNextCamera {} },
        { ButtonSource::menu, A::SelectPreviousCamera {} },
        { ButtonSource::options, A::SelectCamera { 3 } },
        { ButtonSource::dpadUp, A::AutoFocus { true } },
        { ButtonSource::dpadDown, A::AutoFocus { false } },
        { ButtonSource::leftStickButton, A::OneTouchFocus {} },
        { ButtonSource::rightStickButton, A::StopAll {} },
    };
    // The dead zone and speed lie outside the useful range on purpose: they must come back as
    // stored, with no clamping on the way. 0.1 + 0.2 needs 17 significant digits, so it exposes
    // any rounding in the text.
    m.deadZone = -0.25;
    m.responseCurve = 0.1 + 0.2;
    m.maximumSpeed = 17;
    return m;
}

// Reverses the order of the pairs but keeps each key ahead of its value, so [a, 1, b, 2] becomes
// [b, 2, a, 1]. The array must have an even length. Stopping at i >= 2 handles an empty array and
// keeps the unsigned index from wrapping below zero.
json reversedPairs(json pairs)
{
    json out = json::array();
    for (std::size_t i = pairs.size(); i >= 2; i -= 2) {
        out.push_back(pairs[i - 2]);
        out.push_back(pairs[i - 1]);
    }
    return out;
}

TEST(ControllerMapping, RoundTripsWhateverThePairOrder)
{
    for (const ControllerMapping& mapping : { ControllerMapping::standard(), everyAction(), ControllerMapping {} }) {
        auto decoded = ControllerMapping::decode(mapping.encode());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, mapping);

        // Decoded bindings land in maps, so the order of pairs in the array must not affect
        // equality. This holds because no source occurs twice; with a repeat, the later pair would
        // win and reversing would change the result.
        json reordered = mapping.toJSON();
        reordered["analog"] = reversedPairs(reordered["analog"]);
        reordered["buttons"] = reversedPairs(reordered["buttons"]);
        auto fromReordered = ControllerMapping::fromJSON(reordered);
        ASSERT_TRUE(fromReordered);
        EXPECT_EQ(*fromReordered, mapping);
    }
}

// Returns the value of the first matching key, or null if there is none, so an absent binding
// fails the comparison with any expected value that is not null. The i + 1 bound keeps an odd last
// element from being read as a key.
json pairFor(const json& pairs, const std::string& key)
{
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i] == key)
            return pairs[i + 1];
    }
    return nullptr;
}

TEST(ControllerMapping, StoredForm)
{
    // Round trips would still pass if the writer and reader changed together, so the spelling of
    // the stored form is pinned literally. A change here means that mappings already saved would
    // no longer read the same.
    json stored = ControllerMapping::standard().toJSON();
    EXPECT_EQ(pairFor(stored["buttons"], "menu"), json::parse(R"({"stopAll": {}})"));
    EXPECT_EQ(pairFor(stored["buttons"], "a"), json::parse(R"({"recallPreset": {"_0": 1}})"));
    EXPECT_EQ(pairFor(stored["analog"], "rightTrigger"), "zoom");
    EXPECT_EQ(stored["deadZone"], 0.08);
    // A camera choice names its payload member index, unlike the other payloads checked here,
    // which use _0.
    EXPECT_EQ(pairFor(everyAction().toJSON()["buttons"], "options"), json::parse(R"({"selectCamera": {"index": 3}})"));
    EXPECT_EQ(pairFor(everyAction().toJSON()["buttons"], "dpadDown"), json::parse(R"({"autoFocus": {"_0": false}})"));
    EXPECT_EQ(pairFor(everyAction().toJSON()["buttons"], "a"), json::parse(R"({"axis": {"_0": "focus"}})"));
}

// A standard mapping with one member replaced.
json withMember(const std::string& key, json value)
{
    json object = ControllerMapping::standard().toJSON();
    object[key] = std::move(value);
    return object;
}

// Replaces all button bindings with one on button a, so success or failure rests on that action
// alone. The text must itself be valid JSON, since parse throws otherwise; bad actions are written
// as valid JSON of the wrong shape.
json withAction(const std::string& actionText)
{
    return withMember("buttons", json::array({ "a", json::parse(actionText) }));
}

TEST(ControllerMapping, DecodingFailsAsAWhole)
{
    // This reason covers anything but exactly one recognised case name. {"jump": {}} has one key
    // yet fails just as {} does, because unknown names do not count.
    const std::string keyCount(ControllerAction::kInvalidKeyCount);
    json noDeadZone = ControllerMapping::standard().toJSON();
    noDeadZone.erase("deadZone");
    struct Case {
        const char* what;
        json object;
        std::string error;   // empty: any reason
    };
    // Types are strict: 1 is not taken as true, nor "1" as a number. The large preset is 2^64 - 1,
    // which the parser can hold as unsigned but a signed 64-bit integer cannot; it must be
    // refused, not wrapped to -1.
    const Case cases[] = {
        { "two case keys", withAction(R"({"stopAll": {}, "oneTouchFocus": {}})"), keyCount },
        { "no case key", withAction("{}"), keyCount },
        { "unknown case", withAction(R"({"jump": {}})"), keyCount },
        { "wrong case letter", withAction(R"({"StopAll": {}})"), keyCount },
        { "null payload", withAction(R"({"stopAll": null})"), "" },
        { "true payload", withAction(R"({"stopAll": true})"), "" },
        { "action not an object", withAction(R"("stopAll")"), "" },
        { "missing _0", withAction(R"({"recallPreset": {}})"), "" },
        { "_0 of wrong type", withAction(R"({"recallPreset": {"_0": "1"}})"), "" },
        { "fractional preset", withAction(R"({"storePreset": {"_0": 1.5}})"), "" },
        { "preset beyond 64 bits", withAction(R"({"recallPreset": {"_0": 18446744073709551615}})"), "" },
        { "missing index", withAction(R"({"selectCamera": {"_0": 1}})"), "" },
        { "autoFocus as number", withAction(R"({"autoFocus": {"_0": 1}})"), "" },
        { "unknown axis action", withAction(R"({"axis": {"_0": "roll"}})"), "" },
        { "odd analog array", withMember("analog", json::array({ "leftStickX", "pan", "leftStickY" })), "" },
        { "odd buttons array", withMember("buttons", json::array({ "a" })), "" },
        { "unknown source", withMember("analog", json::array({ "leftStickZ", "pan" })), "" },
        { "source in other case", withMember("analog", json::array({ "LeftStickX", "pan" })), "" },
        { "unknown axis", withMember("analog", json::array({ "leftStickX", "Pan" })), "" },
        { "axis as number", withMember("analog", json::array({ "leftStickX", 0 })), "" },
        { "unknown button", withMember("buttons", json::array({ "start", json::parse(R"({"stopAll": {}})") })), "" },
        { "analog as object", withMember("analog", json::object()), "" },
        { "dead zone as text", withMember("deadZone", "0.1"), "" },
        { "missing dead zone", noDeadZone, "" },
        { "not an object", json::array(), "" },
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ControllerMapping::fromJSON(c.object, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
    std::string error;
    // The cases above hand over parsed values, so cut-off text is the one input here that fails in
    // the parser. It must also end as an empty result with a reason, not as an escaping exception.
    EXPECT_FALSE(ControllerMapping::decode("{\"analog\": [", &error));
    EXPECT_FALSE(error.empty());
}

TEST(ControllerMapping, DecodingIgnoresUnknownKeysAndKeepsTheLaterPair)
{
    // leftStickX occurs twice, first with pan and then with tilt, and the result must hold tilt
    // alone. The pair between them shows that a repeat leaves other bindings untouched.
    json object = withMember("analog", json::array({ "leftStickX", "pan", "rightTrigger", "iris", "leftStickX", "tilt" }));
    // The first action has an unknown key both inside its payload and beside its case name, and
    // must still decode for the whole to succeed. The second replaces it, and its index of -1 is
    // accepted because decoding does not check the range.
    object["buttons"] = json::parse(R"(["a", {"recallPreset": {"_0": 5, "note": "x"}, "label": 1},
                                         "a", {"selectCamera": {"index": -1}}])");
    object["futureOption"] = true;
    auto decoded = ControllerMapping::fromJSON(object);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->analog, (std::map<AnalogSource, PTZAxis> {
        { AnalogSource::leftStickX, PTZAxis::tilt }, { AnalogSource::rightTrigger, PTZAxis::iris } }));
    EXPECT_EQ(decoded->buttons, (std::map<ButtonSource, ControllerAction> { { ButtonSource::a, A::SelectCamera { -1 } } }));

    std::string error;
    // In the mapping above the later pair hides what the first action decoded to, so the same kind
    // of action is decoded alone to see its value.
    auto action = ControllerAction::fromJSON(json::parse(R"({"recallPreset": {"_0": 5, "x": 1}, "label": 1})"), error);
    ASSERT_TRUE(action) << error;
    EXPECT_EQ(*action, A::RecallPreset { 5 });
}

TEST(ControllerMapping, NamesAndTitles)
{
    // The loops below cover just what these lists hold, so the counts catch a source dropped from
    // a list.
    EXPECT_EQ(allAnalogSources.size(), 6u);
    EXPECT_EQ(allButtonSources.size(), 14u);
    for (AnalogSource s : allAnalogSources)
        EXPECT_EQ(analogSourceNamed(rawValue(s)), s);
    for (ButtonSource s : allButtonSources)
        EXPECT_EQ(buttonSourceNamed(rawValue(s)), s);
    for (PTZAxis a : allPTZAxes)
        EXPECT_EQ(ptzAxisNamed(rawValue(a)), a);
    EXPECT_EQ(title(AnalogSource::leftStickX), "Left stick — horizontal");
    EXPECT_EQ(title(AnalogSource::rightTrigger), "Right trigger");
    EXPECT_EQ(title(ButtonSource::a), "A / Cross");
    EXPECT_EQ(title(ButtonSource::rightStickButton), "Right stick click");
    EXPECT_EQ(title(ButtonSource::dpadRight), "D-pad right");
    EXPECT_EQ(rawValue(ButtonSource::dpadRight), "dpadRight");
    // Lookup goes by the stored name and is case-sensitive: "a" is a button, "A" is not.
    EXPECT_FALSE(buttonSourceNamed("A"));
    EXPECT_FALSE(analogSourceNamed(""));
    EXPECT_FALSE(ptzAxisNamed("Zoom"));
}

// Expects the fewest digits that read back as the same double. Whole numbers keep a trailing ".0",
// so 1 is written "1.0", while 0.1 + 0.2 takes all 17 digits because "0.3" would read back as a
// different value.
TEST(NumberText, ShortestRoundTrip)
{
    const std::pair<double, const char*> cases[] = {
        { 1.0, "1.0" }, { -0.5, "-0.5" }, { 0, "0.0" }, { -1, "-1.0" },
        { 0.2084120982986767, "0.2084120982986767" }, { 0.1 + 0.2, "0.30000000000000004" },
        { 1e300, "1e+300" }, { kNaN, "nan" }, { -kInf, "-inf" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(NumberText::shortest(value), text);
}

} // namespace
