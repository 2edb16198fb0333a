#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace palomir::test {

// "81 01 04 07 25 FF" → its bytes, so tables read like the wire.
inline std::vector<std::uint8_t> hexBytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    for (std::string pair; in >> pair;)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

// The same bytes as a string, for the loopback peers' send calls.
inline std::string hexWire(const std::string& text)
{
    auto bytes = hexBytes(text);
    return std::string(bytes.begin(), bytes.end());
}

inline std::string hexText(const std::vector<std::uint8_t>& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (auto byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

} // namespace palomir::test
