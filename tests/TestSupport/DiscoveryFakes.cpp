/*
 * Small helpers that build addresses and replies for loopback cameras and pick out parts of the
 * requests they receive.
 */
#include "TestSupport/DiscoveryFakes.h"

#include <algorithm>

namespace palomir::test {

std::vector<std::string> addressRange(const std::string& prefix, int first, int last)
{
    // Both ends are included: 1 to 3 gives three addresses, and first above last gives none.
    std::vector<std::string> addresses;
    for (int n = first; n <= last; ++n)
        addresses.push_back(prefix + "." + std::to_string(n));
    return addresses;
}

std::string hostOf(const LoopbackHTTPServer::Request& request)
{
    for (const auto& line : request.headerLines)
        if (line.rfind("Host: ", 0) == 0) {
            std::string value = line.substr(6);
            // "cam:8080" becomes "cam"; without a colon, find gives npos and the whole value is
            // kept.
            return value.substr(0, value.find(':'));
        }
    return {};
}

bool hasHeader(const LoopbackHTTPServer::Request& request, const std::string& line)
{
    return std::find(request.headerLines.begin(), request.headerLines.end(), line) != request.headerLines.end();
}

std::string jpegBody()
{
    return std::string("\xFF\xD8\xFF\xE0", 4) + "picture";
}

std::string reply(const std::string& status, const std::string& body)
{
    return LoopbackHTTPServer::reply(status, body);
}

} // namespace palomir::test
