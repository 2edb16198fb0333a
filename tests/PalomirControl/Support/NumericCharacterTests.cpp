/*
 * Checks two separate properties of a code point: membership of a Unicode number category and
 * having a numeric value.
 */
#include "Support/NumericCharacter.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace palomir;

TEST(NumericCharacter, NumberCategoryAndNumericValuePartOnIdeographs)
{
    struct Case {
        char32_t c;
        bool inNumberCategory;
        bool numericValue;
    };
    // The ideograph is the row where the answers differ: Unicode files it as a letter although it
    // means 4. '/' and ':' are the direct neighbours of '0' and '9', so they catch a digit range
    // that is one too wide.
    const Case cases[] = {
        {U'0', true, true},
        {U'9', true, true},
        {U'\u00B2', true, true},  // SUPERSCRIPT TWO
        {U'\u00BD', true, true},  // VULGAR FRACTION ONE HALF
        {U'\u216B', true, true},  // ROMAN NUMERAL TWELVE
        {U'\u0663', true, true},  // ARABIC-INDIC DIGIT THREE
        {U'\u56DB', false, true}, // CJK ideograph "four"
        {U'a', false, false},
        {U'/', false, false},
        {U':', false, false},
        {U'\uFFFD', false, false},
        {char32_t(0x110000), false, false}, // beyond Unicode
    };
    for (const auto& c : cases) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c.c));
        SCOPED_TRACE(name);
        EXPECT_EQ(NumericCharacter::isInNumberCategory(c.c), c.inNumberCategory);
        EXPECT_EQ(NumericCharacter::hasNumericValue(c.c), c.numericValue);
    }
}
