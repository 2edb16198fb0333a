/*
 * Checks the text of an RTMP address and returns it ready to open, or the sentence that says why
 * not. The checks run in the order length, scheme, user part, server and port, and the first that
 * fails decides the sentence. What follows the server and port is passed on unexamined. Nothing is
 * looked up or connected to here.
 */
#include "Live/RTMPAddress.h"

#include "Media/RTSPAddress.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace palomir {

namespace {

constexpr std::array<std::string_view, 2> kRTMPAddressSchemes {"rtmps", "rtmp"};

// The casts matter: std::tolower is undefined for negative values, which a plain char holds for
// non-ASCII bytes where it is signed.
bool rtmpAddressSameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Decimal digits only, so "+80" or " 80" is no port either.
bool rtmpAddressPortIsValid(std::string_view port)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Five digits at most keep the sum below 100,000, so it cannot overflow. "00080" passes as 80,
    // "000080" does not.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), digit))
        return false;
    int value = 0;
    for (char c : port)
        value = value * 10 + (c - '0');
    return value >= 1 && value <= 65'535;
}

} // namespace

bool RTMPAddress::hasUserPart(std::string_view address)
{
    return RTSPAddress::userInfo(address).has_value();
}

std::variant<std::string, RTMPAddress::Refused> RTMPAddress::check(std::string_view address)
{
    if (address.size() > kMaxLength)
        return Refused {std::string(kTooLong)};
    const auto separator = address.find("://");
    if (separator == std::string_view::npos)
        return Refused {std::string(kNotRTMP)};
    const std::string_view given = address.substr(0, separator);
    const auto scheme = std::find_if(kRTMPAddressSchemes.begin(), kRTMPAddressSchemes.end(),
                                     [&](std::string_view known) { return rtmpAddressSameLetters(given, known); });
    if (scheme == kRTMPAddressSchemes.end())
        return Refused {std::string(kNotRTMP)};
    // Comes before the split at the colon, which would take "user" in "user:word@server" for the
    // server.
    if (hasUserPart(address))
        return Refused {std::string(kSignIn)};
    const std::string_view rest = address.substr(separator + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view host = authority;
    std::string_view port;
    bool portGiven = false;
    // An IPv6 address holds colons itself, so its port is looked for only after the bracket:
    // "[::1]:1935" gives "::1" and "1935".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return Refused {std::string(kNoHost)};
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':'))
                return Refused {std::string(kBadPort)};
            portGiven = true;
            port = after.substr(1);
        }
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon, so an IPv6 address without brackets is refused: "fe80::1"
        // leaves ":1" as its port.
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        portGiven = true;
    }
    if (host.empty())
        return Refused {std::string(kNoHost)};
    // portGiven tells "server:", refused for its empty port, from "server", which needs none.
    if (portGiven && !rtmpAddressPortIsValid(port))
        return Refused {std::string(kBadPort)};
    return std::string(*scheme) + std::string(address.substr(separator));
}

} // namespace palomir
