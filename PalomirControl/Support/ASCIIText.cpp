/*
 * Trims, changes case, splits and checks text one byte at a time by fixed ASCII ranges. trimmed
 * and split return views into the caller's text, which must outlive them, while the string case
 * functions return copies.
 */
#include "Support/ASCIIText.h"

#include <algorithm>

namespace palomir {

std::string_view ASCIIText::trimmed(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // A non-blank character is known to exist here, so the second search cannot fail.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

char ASCIIText::lowercased(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ASCIIText::lowercased(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = lowercased(c);
    return out;
}

std::string ASCIIText::uppercased(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ASCIIText::equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first because std::equal reads as many characters from `b` as `a` has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowercased(x) == lowercased(y); });
}

std::vector<std::string_view> ASCIIText::split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        // Moves past the text's size after the last piece, which ends the loop.
        start = end + 1;
    }
    return pieces;
}

bool ASCIIText::isSafeToken(std::string_view text)
{
    for (const char c : text) {
        // As a signed char, a non-ASCII byte would be negative and fail the test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

bool ASCIIText::isOneLine(std::string_view text)
{
    // The explicit length keeps the NUL in the set; without it the literal would end there.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace palomir
