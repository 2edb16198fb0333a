#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace palomir {

// The text operations protocol and file readers share. ASCII only: protocol keys, header names
// and numbers are ASCII, so no locale and no UTF-8 decoding is involved; other bytes pass as they
// are.
class ASCIIText {
public:
    // Blank sets for trimmed(). Each reader keeps the set its format allows.
    static constexpr std::string_view kWhiteSpace = " \t\r\n\v\f"; // every ASCII white space
    static constexpr std::string_view kLineBlanks = " \t\r\n";     // blanks, tabs and line ends
    static constexpr std::string_view kSpaceAndTab = " \t";

    // Without any of `blanks` at either end.
    static std::string_view trimmed(std::string_view text, std::string_view blanks = kWhiteSpace);

    static char lowercased(char c);
    static std::string lowercased(std::string_view text);
    static std::string uppercased(std::string_view text);
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);

    // Pieces between separators, empty pieces dropped.
    static std::vector<std::string_view> split(std::string_view text, char separator);

    // True when the text holds no blank and no control character, so it cannot break a request
    // line or a header line.
    static bool isSafeToken(std::string_view text);
    // True when the text holds no CR, LF or NUL, so as a header value it stays one line.
    static bool isOneLine(std::string_view text);

    // A whole number in `base`: one optional sign ("+" also for unsigned types, "-" only where the
    // type holds negatives), then digits only. None for anything else or a value the type cannot
    // hold.
    template <class Integer>
    static std::optional<Integer> integer(std::string_view text, int base = 10)
    {
        if (text.starts_with('+')) {
            text.remove_prefix(1);
            if (text.starts_with('-'))
                return std::nullopt;
        }
        return fromChars<Integer>(text, base);
    }

    // Digits in `base` only, no sign; none when the value does not fit.
    template <class Integer>
    static std::optional<Integer> digits(std::string_view text, int base = 10)
    {
        if (text.starts_with('-'))
            return std::nullopt;
        return fromChars<Integer>(text, base);
    }

private:
    template <class Integer>
    static std::optional<Integer> fromChars(std::string_view text, int base)
    {
        Integer value {};
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value, base);
        if (text.empty() || error != std::errc {} || stop != end)
            return std::nullopt;
        return value;
    }
};

} // namespace palomir
