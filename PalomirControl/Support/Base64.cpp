#include "Support/Base64.h"

#include <array>

namespace palomir {

namespace {

constexpr std::int8_t kInvalid = -1;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeAlphabet()
{
    std::array<std::int8_t, 256> values{};
    values.fill(kInvalid);
    for (std::size_t i = 0; i < kLetters.size(); ++i)
        values[static_cast<unsigned char>(kLetters[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr auto kAlphabet = makeAlphabet();

} // namespace

std::optional<std::vector<std::uint8_t>> Base64::decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const auto value = kAlphabet[static_cast<unsigned char>(text[i])];
        if (value == kInvalid)
            return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    return bytes;
}

std::string Base64::encode(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t chunk = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            chunk |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            chunk |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += kLetters[(chunk >> 18) & 0x3F];
        out += kLetters[(chunk >> 12) & 0x3F];
        out += i + 1 < bytes.size() ? kLetters[(chunk >> 6) & 0x3F] : '=';
        out += i + 2 < bytes.size() ? kLetters[chunk & 0x3F] : '=';
    }
    return out;
}

} // namespace palomir
