/*
 * Checks the two forms in which traced data stays readable on one line: a quoted string and a hex
 * dump.
 */
#include "Support/TraceText.h"

#include <gtest/gtest.h>

#include <vector>

using palomir::TraceText;

TEST(TraceText, QuotesWithCEscapesSoAnyTextStaysOneLine)
{
    // The explicit length keeps the leading NUL from ending the string. Bytes above 0x7F pass
    // unescaped, even a lone 0xFF.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"p1\r\n", R"("p1\r\n")"},
        {"a\t\"b\"\\c", R"("a\t\"b\"\\c")"},
        {std::string("\x00\x1B\x7F", 3), R"("\x00\x1B\x7F")"},
        {"\xC3\xA9 \xFF", "\"\xC3\xA9 \xFF\""},
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_EQ(TraceText::quoted(text), quoted);
}

TEST(TraceText, HexDumpsBytesSeparatedByBlanks)
{
    const std::vector<unsigned char> bytes = {0x00, 0x0D, 0x0A, 0xFF};
    EXPECT_EQ(TraceText::hex(bytes), "00 0D 0A FF");
    EXPECT_EQ(TraceText::hex({}), "");
}
