/*
 * Checks the line protocol purely through its two entry points, decodeLine and encodeLine, with no
 * socket involved. On the way in, raw text is decoded and the result is boiled down to one word,
 * so a single table can cover accepted and refused lines alike. On the way out, a response is
 * encoded, checked to be one newline-terminated line and parsed back, so comparisons ignore key
 * order. The last test skips that parsing and compares raw text, because a response that JSON
 * cannot carry must turn into one exact line.
 */
#include "Panels/StreamDeck/StreamDeckProtocol.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace palomir;
using Request = StreamDeckProtocol::Request;
using Response = StreamDeckProtocol::Response;

namespace {

// A valid pair request padded with spaces before the closing brace to exactly `size` bytes.
std::string paddedPairLine(std::size_t size)
{
    // This prefix is 42 characters, so a size of 100 adds 57 spaces and the brace. The size must
    // be at least 43, since the subtraction is unsigned and would wrap round to a huge count.
    std::string line = R"({"version":1,"type":"pair","code":"012345")";
    line.append(size - line.size() - 1, ' ');
    line.push_back('}');
    return line;
}

// Folds the variant into a word that a failure message can show. Whatever is neither a request nor
// an Error counts as "reader", so the table does not tell malformed JSON from a wrongly typed
// field.
std::string outcome(const StreamDeckProtocol::Decoded& decoded)
{
    if (std::holds_alternative<Request>(decoded))
        return "request";
    if (const auto* error = std::get_if<StreamDeckProtocol::Error>(&decoded))
        return *error == StreamDeckProtocol::Error::lineTooLarge ? "lineTooLarge" : "unsupportedVersion";
    return "reader";
}

nlohmann::json encoded(const Response& response)
{
    const std::string line = StreamDeckProtocol::encodeLine(response);
    // The first newline found must also be the last character, so a newline inside a message has
    // to leave the encoder escaped.
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
    return nlohmann::json::parse(line);
}

} // namespace

TEST(StreamDeckProtocol, DecodeOutcomes)
{
    // One byte over the limit and also invalid JSON: it would come out as "reader" if parsing came
    // before the size check.
    const std::string tooLargeNotJSON(StreamDeckProtocol::maximumLineBytes + 1, '{');
    struct Case {
        std::string line;
        std::string expected;
    };
    // The limit is inclusive. A version that is a whole number but not 1 has its own outcome,
    // while a missing, null, text or fractional one is "reader". 18446744073709551615 is 2^64 - 1,
    // beyond a signed 64-bit integer, and the byte \xff never occurs in UTF-8. The last row shows
    // that surrounding whitespace, including a trailing carriage return, is accepted.
    const Case cases[] = {
        {paddedPairLine(StreamDeckProtocol::maximumLineBytes), "request"},
        {paddedPairLine(StreamDeckProtocol::maximumLineBytes + 1), "lineTooLarge"},
        {tooLargeNotJSON, "lineTooLarge"}, // refused by size before any parsing
        {R"({"version":2,"type":"pair","code":"012345"})", "unsupportedVersion"},
        {R"({"type":"pair","code":"012345"})", "reader"},
        {R"({"version":1})", "reader"},
        {R"({"version":null,"type":"pair"})", "reader"},
        {R"({"version":"1","type":"pair"})", "reader"},
        {R"({"version":1.5,"type":"pair"})", "reader"},
        {R"({"version":1,"type":7})", "reader"},
        {R"({"version":1,"type":"x","value":"3"})", "reader"},
        {R"({"version":1,"type":"x","value":2.5})", "reader"},
        {R"({"version":1,"type":"x","value":18446744073709551615})", "reader"},
        {R"({"version":1,"type":"x","amount":"fast"})", "reader"},
        {R"({"version":1,"type":"x","token":12})", "reader"},
        {R"([1,"pair"])", "reader"},
        {"not json", "reader"},
        {R"({"version":1,"type":"pair")", "reader"},
        {"{\"version\":1,\"type\":\"\xff\"}", "reader"},
        {" {\"version\":1,\"type\":\"pair\"}\r", "request"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(outcome(StreamDeckProtocol::decodeLine(line)), expected) << line.substr(0, 80);
}

TEST(StreamDeckProtocol, DecodeReadsEveryFieldNullAsAbsentAndIgnoresUnknownKeys)
{
    const auto full = StreamDeckProtocol::decodeLine(
        R"({"version":1,"type":"command","code":"123456","token":"AB","action":"drive","value":-3,)"
        R"("axis":"pan","amount":1,"extra":{"nested":[1,2]}})");
    ASSERT_TRUE(std::holds_alternative<Request>(full));
    // The whole number 1 given for amount must read as 1.0, and the nested unknown key must leave
    // no trace.
    EXPECT_EQ(std::get<Request>(full), (Request {1, "command", "123456", "AB", "drive", -3, "pan", 1.0}));

    const auto nulls = StreamDeckProtocol::decodeLine(
        R"({"version":1,"type":"command","code":null,"token":null,"action":null,"value":null,"axis":null,"amount":null})");
    ASSERT_TRUE(std::holds_alternative<Request>(nulls));
    EXPECT_EQ(std::get<Request>(nulls), (Request {1, "command"}));
}

TEST(StreamDeckProtocol, EncodeWritesOnlyPresentFields)
{
    const auto bare = encoded(Response("error", false));
    EXPECT_EQ(bare, nlohmann::json::parse(R"({"version":1,"type":"error","ok":false})"));

    Response status("status", true);
    // Zero and false are deliberate here: a field is written because it was set, not because its
    // value is truthy.
    status.program = 0;
    status.preview = 3;
    status.recording = false;
    status.streaming = true;
    status.fadeToBlack = false;
    status.autoFocus = false;
    status.autoIris = true;
    status.transitionSeconds = 1.5;
    EXPECT_EQ(encoded(status), nlohmann::json::parse(R"({"version":1,"type":"status","ok":true,"program":0,"preview":3,)"
                                                      R"("recording":false,"streaming":true,"fadeToBlack":false,)"
                                                      R"("autoFocus":false,"autoIris":true,"transitionSeconds":1.5})"));

    Response pair("pair", true);
    pair.token = "0A1B";
    // This holds a real newline and real quotes; in the raw literal below, the same characters are
    // JSON escapes.
    pair.message = "line\nbreak \"quoted\"";
    EXPECT_EQ(encoded(pair), nlohmann::json::parse(R"({"version":1,"type":"pair","ok":true,"token":"0A1B",)"
                                                    R"("message":"line\nbreak \"quoted\""})"));
}

TEST(StreamDeckProtocol, UnwritableResponseBecomesTheFixedErrorLine)
{
    // JSON has no notation for NaN or infinity, so the whole response is replaced, losing its type
    // and its ok value.
    for (const double seconds : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Response response("accepted", true);
        response.transitionSeconds = seconds;
        EXPECT_EQ(StreamDeckProtocol::encodeLine(response), "{\"type\":\"error\",\"ok\":false}\n");
    }
    Response response("error", false);
    response.message = "\xff\xfe";
    EXPECT_EQ(StreamDeckProtocol::encodeLine(response), "{\"type\":\"error\",\"ok\":false}\n");
}
