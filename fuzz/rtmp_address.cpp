// A destination's server address as the operator types it or an old destinations file holds it,
// checked before go-live opens it: what passes is an rtmp or rtmps address of at most 1024
// characters without a user part, with its scheme in lower case and the rest as given, and it
// passes again unchanged.
#include "Live/RTMPAddress.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

using palomir::RTMPAddress;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    const auto checked = RTMPAddress::check(address);
    if (const auto* refused = std::get_if<RTMPAddress::Refused>(&checked)) {
        if (refused->sentence.empty())
            std::abort();
        return 0;
    }
    const auto& opened = std::get<std::string>(checked);
    if (opened.size() != address.size() || opened.size() > RTMPAddress::kMaxLength)
        std::abort();
    if (!opened.starts_with("rtmp://") && !opened.starts_with("rtmps://"))
        std::abort();
    // A user part, and any password in it, is never opened.
    if (RTMPAddress::hasUserPart(opened) || RTMPAddress::hasUserPart(address))
        std::abort();
    if (opened.substr(opened.find("://")) != address.substr(address.find("://")))
        std::abort();
    const auto again = RTMPAddress::check(opened);
    if (!std::holds_alternative<std::string>(again) || std::get<std::string>(again) != opened)
        std::abort();
    return 0;
}
