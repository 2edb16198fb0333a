/*
 * Checks that decoding is all or nothing: one bad sequence anywhere yields no code points, and the
 * validity test agrees with the decoder on every row.
 */
#include "Support/UTF8.h"

#include <gtest/gtest.h>

#include <optional>

using namespace palomir;

TEST(UTF8, CodePointsOfWellFormedTextAndNothingOfMalformed)
{
    struct Case {
        std::string_view bytes;
        std::optional<std::u32string> points;
    };
    // Some literals are split so that an escape cannot swallow the digit after it, as "\xBF1"
    // would. Empty text is well formed and gives an empty string, not nullopt.
    const Case cases[] = {
        {"", U""},
        {"a\xC2\xB2\xE5\x9B\x9B", U"a\u00B2\u56DB"},
        {"\xF0\x9F\x8E\xA5", U"\U0001F3A5"},
        {"\xEF\xBB\xBF" "1", U"\uFEFF1"}, // a byte-order mark is a character like any other
        {std::string_view("1\0" "2", 3), std::u32string(U"1\0" "2", 3)},
        {"\xC0\xAF", std::nullopt},         // overlong
        {"\xED\xA0\x80", std::nullopt},     // surrogate
        {"\xE5\x9B", std::nullopt},         // truncated
        {"1\xFF", std::nullopt},            // never a UTF-8 byte
        {"\xF4\x90\x80\x80", std::nullopt}, // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(UTF8::codePoints(c.bytes), c.points);
        EXPECT_EQ(UTF8::isValid(c.bytes), c.points.has_value());
    }
}
