#include "Support/NumberText.h"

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

} // namespace palomir
