#include "Support/NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace palomir {

std::string NumberText::shortest(double value)
{
    // 24 characters hold any double's shortest form ("-2.2250738585072014e-308").
    std::array<char, 32> buffer {};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), ec == std::errc() ? end : buffer.data());
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

std::string NumberText::fixed(double value, int decimals)
{
    // 310 digits before the point hold the largest double; 32 more after it are plenty.
    std::array<char, 352> buffer {};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                   std::clamp(decimals, 0, 32));
    return std::string(buffer.data(), ec == std::errc() ? end : buffer.data());
}

} // namespace palomir
