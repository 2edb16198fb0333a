/*
 * Pins down the text helpers for ASCII input: number parsing, trimming, case mapping, splitting
 * and the token check. The parsers are strict, taking the whole text or returning nothing, so
 * callers must trim first. The other helpers work byte by byte and leave UTF-8 sequences as they
 * are.
 */
#include "Support/ASCIIText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace palomir;

namespace {

struct IntegerCase {
    std::string_view text;
    std::optional<std::int64_t> value;
};

} // namespace

// The two long values that parse are the exact limits of the type; the positive one plus 1 is
// refused, neither wrapped nor clamped. Blanks are not skipped at either end.
TEST(ASCIIText, IntegerTakesOneOptionalSignThenDigitsOnly)
{
    const IntegerCase cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ASCIIText::integer<std::int64_t>(text), value) << '"' << text << '"';
}

TEST(ASCIIText, IntegerKeepsToWhatTheTypeHoldsAndTheBase)
{
    EXPECT_EQ(ASCIIText::integer<std::uint16_t>("+65535"), 65535);
    EXPECT_EQ(ASCIIText::integer<std::uint16_t>("65536"), std::nullopt);
    EXPECT_EQ(ASCIIText::integer<std::uint16_t>("-1"), std::nullopt);
    // An unsigned type refuses the minus sign itself, even before a zero that it could hold.
    EXPECT_EQ(ASCIIText::integer<std::uint16_t>("-0"), std::nullopt);
    // Base 16 takes digits in both cases and no 0x prefix is needed; the result is -2047.
    EXPECT_EQ(ASCIIText::integer<std::int64_t>("-7fF", 16), -0x7ff);
    EXPECT_EQ(ASCIIText::integer<std::int64_t>("+g", 16), std::nullopt);

    // Unsigned digits take no sign at all.
    EXPECT_EQ(ASCIIText::digits<std::uint32_t>("FFFFFFFF", 16), 0xFFFFFFFFu);
    // One more than 32 bits can hold.
    EXPECT_EQ(ASCIIText::digits<std::uint32_t>("100000000", 16), std::nullopt);
    EXPECT_EQ(ASCIIText::digits<std::uint32_t>("+1"), std::nullopt);
    // The sign is refused although the type is signed; signed text has to go through integer.
    EXPECT_EQ(ASCIIText::digits<std::int32_t>("-1"), std::nullopt);
}

TEST(ASCIIText, TrimmedRemovesOnlyTheGivenBlanks)
{
    EXPECT_EQ(ASCIIText::trimmed(" \t\v\f\r\nOK \r\n\v"), "OK");
    // The line blanks leave out the vertical tab, so it stays at the front while the line ending
    // goes.
    EXPECT_EQ(ASCIIText::trimmed("\vOK\r\n", ASCIIText::kLineBlanks), "\vOK");
    // Trimming stops at the first character outside the set. The carriage returns at both ends are
    // outside it, so the tab behind the last one stays as well.
    EXPECT_EQ(ASCIIText::trimmed("\r a b\t\r", ASCIIText::kSpaceAndTab), "\r a b\t\r");
    EXPECT_EQ(ASCIIText::trimmed(" \t a b\t ", ASCIIText::kSpaceAndTab), "a b");
    EXPECT_EQ(ASCIIText::trimmed(" \r\n"), "");
    // A no-break space is the two bytes C2 A0 in UTF-8 and does not count as a blank.
    EXPECT_EQ(ASCIIText::trimmed("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
}

TEST(ASCIIText, CaseMappingTouchesOnlyASCIILetters)
{
    // The characters @ [ ` { sit directly beside the letter ranges in ASCII, so a range that is
    // off by one would change them.
    EXPECT_EQ(ASCIIText::lowercased("WWW-Authenticate: Ä@[`{"), "www-authenticate: Ä@[`{");
    EXPECT_EQ(ASCIIText::uppercased("video output routing: ä@[`{"), "VIDEO OUTPUT ROUTING: ä@[`{");
    EXPECT_TRUE(ASCIIText::equalsIgnoringCase("Content-TYPE", "content-type"));
    EXPECT_FALSE(ASCIIText::equalsIgnoringCase("Ä", "ä"));
    EXPECT_FALSE(ASCIIText::equalsIgnoringCase("type", "types"));
}

TEST(ASCIIText, SplitDropsEmptyPieces)
{
    using Pieces = std::vector<std::string_view>;
    // Dropped pieces leave no gap, so a piece's position does not tell which field of the text it
    // was.
    EXPECT_EQ(ASCIIText::split("a;;b;", ';'), (Pieces {"a", "b"}));
    EXPECT_EQ(ASCIIText::split(";;", ';'), Pieces {});
    EXPECT_EQ(ASCIIText::split("", ';'), Pieces {});
    EXPECT_EQ(ASCIIText::split("one", ';'), Pieces {"one"});
}

TEST(ASCIIText, SafeTokensHoldNoBlankOrControlCharacter)
{
    EXPECT_TRUE(ASCIIText::isSafeToken("rtsp://cam/video1?x=1"));
    // Bytes above 7F pass, so UTF-8 text is accepted, while 7F itself is a control character and
    // is refused.
    EXPECT_TRUE(ASCIIText::isSafeToken("caf\xC3\xA9"));
    for (const char* unsafe : {"a b", "a\tb", "a\r\nb", "a\x7F", "a\x01"})
        EXPECT_FALSE(ASCIIText::isSafeToken(unsafe)) << unsafe;
}
