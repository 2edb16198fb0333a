/*
 * Validates, decodes and repairs UTF-8 with ICU. One decoding loop serves both the check and the
 * conversion, which differ just in what they do with each character.
 */
#include "Support/UTF8.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace palomir {

namespace {

// Hands every scalar value to `visit` in order; false at the first malformed sequence.
template <typename Visit>
bool decode(std::string_view text, Visit visit)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // Moves i past the whole sequence and sets c negative when it is malformed: C3 A9 is one
        // step giving U+00E9.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
        visit(c);
    }
    return true;
}

} // namespace

bool UTF8::isValid(std::string_view text)
{
    return decode(text, [](UChar32) {});
}

std::optional<std::u32string> UTF8::codePoints(std::string_view bytes)
{
    std::u32string points;
    // Points decoded before a bad sequence are thrown away, not returned.
    if (!decode(bytes, [&points](UChar32 c) { points.push_back(static_cast<char32_t>(c)); }))
        return std::nullopt;
    return points;
}

std::string UTF8::repaired(std::string_view bytes)
{
    if (isValid(bytes))
        return std::string(bytes);
    std::string text;
    // The trip through UTF-16 replaces malformed sequences with U+FFFD; valid text has already
    // returned unchanged.
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
        .toUTF8String(text);
    return text;
}

} // namespace palomir
