#include "Media/RTSPAddress.h"

#include <algorithm>
#include <cctype>

namespace palomir {

namespace {

// Ports longer than this are out of range whatever their digits; reading them stops overflow.
constexpr std::size_t kMaxPortDigits = 6;
constexpr std::int64_t kUnusablePort = 999'999;

bool isSchemeCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where the authority ("user@host:port") of the address starts and ends; none without "//".
std::optional<std::pair<std::size_t, std::size_t>> authorityBounds(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))
        || !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeCharacter)
        || text.substr(colon + 1, 2) != "//")
        return std::nullopt;
    const auto start = colon + 3;
    auto end = text.find_first_of("/?#", start);
    if (end == std::string_view::npos)
        end = text.size();
    return std::pair {start, end};
}

std::optional<std::int64_t> readPort(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    if (digits.size() > kMaxPortDigits)
        return kUnusablePort;
    std::int64_t value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

std::optional<RTSPAddress> RTSPAddress::parse(std::string_view text)
{
    const auto bounds = authorityBounds(text);
    if (!bounds)
        return std::nullopt;
    auto authority = text.substr(bounds->first, bounds->second - bounds->first);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    RTSPAddress address;
    std::string_view portText;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        address.host = std::string(authority.substr(1, close - 1));
        const auto rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return std::nullopt;
        portText = rest.empty() ? rest : rest.substr(1);
    } else {
        const auto colon = authority.rfind(':');
        address.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    if (!std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (address.host.empty())
        return std::nullopt;
    address.port = readPort(portText);
    return address;
}

// Where the user-info of the address ends (its '@'); none when it carries none. The last '@'
// anywhere: a password typed with an unescaped '/' or '?' must not leak either, and hiding a
// little of an odd path instead costs nothing.
std::optional<std::pair<std::size_t, std::size_t>> RTSPAddress::userInfoBounds(std::string_view text)
{
    const auto bounds = authorityBounds(text);
    if (!bounds)
        return std::nullopt;
    const auto at = text.rfind('@');
    if (at == std::string_view::npos || at < bounds->first)
        return std::nullopt;
    return std::pair {bounds->first, at};
}

std::optional<std::string> RTSPAddress::userInfo(std::string_view text)
{
    const auto userInfo = userInfoBounds(text);
    if (!userInfo)
        return std::nullopt;
    return std::string(text.substr(userInfo->first, userInfo->second - userInfo->first));
}

std::string RTSPAddress::redacted(std::string_view text)
{
    const auto userInfo = userInfoBounds(text);
    if (!userInfo)
        return std::string(text);
    return std::string(text.substr(0, userInfo->first)) + "***" + std::string(text.substr(userInfo->second));
}

std::string RTSPAddress::withoutUserInfo(std::string_view text)
{
    const auto userInfo = userInfoBounds(text);
    if (!userInfo)
        return std::string(text);
    return std::string(text.substr(0, userInfo->first)) + std::string(text.substr(userInfo->second + 1));
}

} // namespace palomir
