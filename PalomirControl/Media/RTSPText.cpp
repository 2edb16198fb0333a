/*
 * Splits, trims, lower-cases and checks short protocol texts without using the locale. Split
 * pieces and trimmed texts are views into the argument, so they are valid only as long as its
 * characters.
 */
#include "Media/RTSPText.h"

#include <charconv>

namespace palomir {

std::vector<std::string_view> RTSPText::split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        // With ';' as separator, "a;;b" gives "a" and "b".
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string_view RTSPText::trimmed(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string RTSPText::lowercased(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::int64_t> RTSPText::integer(std::string_view text)
{
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is cut off above; without this test "+-5"
    // would read as -5.
    if (plus && text.starts_with('-'))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping before the end means something follows the number, so "12a" gives none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool RTSPText::isSafeToken(std::string_view text)
{
    for (const char c : text) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and count as
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

} // namespace palomir
