#include "Net/CameraAddress.h"

#include "Support/CurlHandles.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

namespace palomir {

bool CameraAddress::isUsable(std::string_view host)
{
    // curl's host parser refuses blanks, ":/?#@" and the like, but lets other control characters
    // through, which would reach an RTSP request line as they stand, and takes an IPv6 literal
    // without its closing bracket ("[fe80::1P"), which only its own URLs repair; in an IPv6
    // literal's zone ("[::%/cg:1]") it takes "/?#@" too, which would end the host in a URL.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (host.empty() || std::any_of(host.begin(), host.end(), control) || host.starts_with('[') != host.ends_with(']')
        || host.find_first_of("/?#@") != std::string_view::npos)
        return false;
    CurlURLPtr url = curlURL();
    return url && curl_url_set(url.get(), CURLUPART_HOST, std::string(host).c_str(), 0) == CURLUE_OK;
}

} // namespace palomir
