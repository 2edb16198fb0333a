/*
 * Checks how UTF-8 text is cut to a byte limit and how it is written into fixed char storage. One
 * test runs a table of texts and limits; the other compares every byte of the storage, which
 * starts out as 'x', so a byte left untouched shows.
 */
#include "Net/PalomirCString.h"

#include <gtest/gtest.h>

#include <array>

using namespace palomir;

namespace {

TEST(PalomirCString, TruncateNeverSplitsACharacter)
{
    const std::string hello = "h\xC3\xA9llo";                       // é is two bytes
    const std::string flag = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7";     // one flag, two code points
    const std::string combining = "e\xCC\x81";                       // e + combining acute
    // Limits count bytes. "a" plus the flag is nine bytes, so a limit of 8 drops the whole flag,
    // even its complete first code point.
    const std::vector<std::tuple<std::string, std::int64_t, std::string>> cases = {
        {hello, 2, "h"},
        {hello, 3, "h\xC3\xA9"},
        {hello, 6, hello},
        {hello, 100, hello},
        {hello, 0, ""},
        {hello, -5, ""},
        {"a" + flag, 8, "a"},
        {"a" + flag, 9, "a" + flag},
        {combining + "x", 2, ""},
        {"x" + combining + "y", 4, "x" + combining},
        {"x" + combining + "y", 3, "x"},
        {"", 4, ""},
    };
    for (const auto& [text, limit, expected] : cases)
        EXPECT_EQ(PalomirCString::truncate(text, limit), expected) << text << " / " << limit;
}

TEST(PalomirCString, WriteFillsWholeStorageAndTerminates)
{
    char four[4] = {'x', 'x', 'x', 'x'};
    PalomirCString::write("abcdef", four);
    // The explicit length keeps the zero byte in the comparison.
    EXPECT_EQ(std::string(four, 4), std::string("abc\0", 4));

    PalomirCString::write("", four);
    EXPECT_EQ(std::string(four, 4), std::string(4, '\0'));

    char three[3] = {'x', 'x', 'x'};
    // One byte goes to the terminator; é needs two and only one is left after 'h'.
    PalomirCString::write("h\xC3\xA9llo", three);
    EXPECT_EQ(std::string(three, 3), std::string("h\0\0", 3));

    std::array<char, 8> name;
    name.fill('x');
    PalomirCString::write("Cam 1", std::span<char>(name));
    EXPECT_EQ(std::string(name.data(), name.size()), std::string("Cam 1\0\0\0", 8));

    PalomirCString::write("anything", std::span<char>()); // no storage, nothing written
}

} // namespace
