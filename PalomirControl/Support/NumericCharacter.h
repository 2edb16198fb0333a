#pragma once

namespace palomir {

// Two Unicode measures of a character being a number. They part on the CJK ideographs that carry a
// numeric value, such as U+56DB (four): only the second counts them.
class NumericCharacter {
public:
    // General category Nd, Nl or No: the digits of every script, letter numbers such as Roman
    // numerals, superscripts and fractions.
    static bool isInNumberCategory(char32_t c);
    // Any numeric value at all: the number categories and the ideographs used as numbers.
    static bool hasNumericValue(char32_t c);
};

} // namespace palomir
