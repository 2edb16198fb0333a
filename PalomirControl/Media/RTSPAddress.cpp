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

// Where the sign-in and the host of an address lie: "scheme://[sign-in@]host[:port]…".
struct Parts {
    std::size_t signInStart = 0;
    std::optional<std::size_t> at; // the '@' that ends the sign-in
    std::size_t hostStart = 0;
    std::size_t hostEnd = 0;
};

// Only an '@' before the first '/' after "scheme://" ends a sign-in, the last such one so a
// password may hold '@', '?' or '#'; an '@' further on belongs to the path or query
// ("/p@ss/live", "?user=op@site"), as the camera reads it. None without "scheme://".
std::optional<Parts> partsOf(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))
        || !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeCharacter)
        || text.substr(colon + 1, 2) != "//")
        return std::nullopt;
    Parts parts;
    parts.signInStart = colon + 3;
    const auto at = text.substr(0, text.find('/', parts.signInStart)).rfind('@');
    if (at != std::string_view::npos && at >= parts.signInStart)
        parts.at = at;
    parts.hostStart = parts.at ? *parts.at + 1 : parts.signInStart;
    parts.hostEnd = std::min(text.find_first_of("/?#", parts.hostStart), text.size());
    return parts;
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
    const auto parts = partsOf(text);
    if (!parts)
        return std::nullopt;
    auto authority = text.substr(parts->hostStart, parts->hostEnd - parts->hostStart);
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

std::optional<std::pair<std::size_t, std::size_t>> RTSPAddress::userInfoBounds(std::string_view text)
{
    const auto parts = partsOf(text);
    if (!parts || !parts->at)
        return std::nullopt;
    return std::pair {parts->signInStart, *parts->at};
}

std::string RTSPAddress::withoutFragment(std::string_view text)
{
    return std::string(text.substr(0, text.find('#')));
}

std::optional<std::string> RTSPAddress::userInfo(std::string_view text)
{
    const auto userInfo = userInfoBounds(text);
    if (!userInfo)
        return std::nullopt;
    return std::string(text.substr(userInfo->first, userInfo->second - userInfo->first));
}

// Wider than the sign-in: up to the last '@' anywhere, so a password typed with an unescaped '/'
// never reaches a log line either; hiding a little of an odd path there costs nothing.
std::string RTSPAddress::redacted(std::string_view text)
{
    const auto parts = partsOf(text);
    const auto at = text.rfind('@');
    if (!parts || at == std::string_view::npos || at < parts->signInStart)
        return std::string(text);
    return std::string(text.substr(0, parts->signInStart)) + "***" + std::string(text.substr(at));
}

std::string RTSPAddress::withoutUserInfo(std::string_view text)
{
    const auto userInfo = userInfoBounds(text);
    if (!userInfo)
        return std::string(text);
    return std::string(text.substr(0, userInfo->first)) + std::string(text.substr(userInfo->second + 1));
}

} // namespace palomir
