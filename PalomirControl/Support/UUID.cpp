/*
 * Makes, reads and writes 16-byte identifiers. Reading counts hyphens by character position and
 * writing counts them by byte index, so the two hyphen tests use different numbers for the same
 * places.
 */
#include "Support/UUID.h"

#include "Support/Hex.h"
#include "Support/SecureRandom.h"

namespace palomir {

namespace {

constexpr std::size_t kTextLength = 36;

bool isHyphenPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

UUID UUID::random()
{
    Bytes bytes{};
    SecureRandom::fill(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() != kTextLength)
        return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        auto value = Hex::digitValue(text[i]);
        if (!value)
            return std::nullopt;
        // Two digits fill one byte, high half first: "A5" stores 0xA0, then merges in 5 to give
        // 0xA5. The length and hyphen checks leave exactly 32 digit positions, so nibble / 2 stays
        // within 0 to 15.
        auto& byte = bytes[nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? *value << 4 : byte | *value);
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::string() const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kTextLength);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kDigits[bytes_[i] >> 4]);
        text.push_back(kDigits[bytes_[i] & 0x0F]);
    }
    return text;
}

} // namespace palomir
