// A camera's address as the operator types it or an old camera list holds it, and the URLs built
// from it: HTTP and CGI control, the model inquiry, the usual RTSP addresses and their probe. Only a
// plain host forms any of them, and what is formed names that host and nothing more.
#include "Camera/CameraProtocol.h"
#include "Camera/SonyCGITransport.h"
#include "Media/CameraRTSPProbe.h"
#include "Net/CameraAddress.h"
#include "Net/HTTPClient.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using palomir::CameraAddress;
using palomir::CameraProtocol;
using palomir::CameraRTSPProbe;
using palomir::HTTPClient;
using palomir::SonyCGITransport;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Nothing in a usable host can end the host part of a URL or start a user part.
void requirePlain(std::string_view host)
{
    require(CameraAddress::isUsable(host));
    const auto bracketed = host.starts_with('[') ? host.find(']') : std::string_view::npos;
    const std::string_view outside = bracketed == std::string_view::npos ? host : host.substr(bracketed + 1);
    require(outside.find_first_of(":/?#@ \r\n\t") == std::string_view::npos);
    require(host.find_first_of("/?#@ \r\n\t") == std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first four bytes (when there are that many) are the stored port, any 32-bit number; the
    // rest is the host, then after a line feed a query value. Paths are the callers' fixed ones.
    std::int32_t port = 80;
    if (size >= sizeof port) {
        std::memcpy(&port, data, sizeof port);
        data += sizeof port;
        size -= sizeof port;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto newline = text.find('\n');
    const std::string host(text.substr(0, newline));
    const std::string rest(newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1));

    if (CameraAddress::isUsable(host))
        requirePlain(host);

    if (auto url = HTTPClient::buildURL("http", host, port, "/cgi-bin/aw_ptz", {{"cmd", rest}, {"res", "1"}})) {
        requirePlain(host);
        require(port >= 1 && port <= 65535);
        require(url->starts_with("http://"));
        require(HTTPClient::parseURL(*url).has_value());
    }
    if (auto origin = HTTPClient::cameraOrigin(host, port)) {
        requirePlain(host);
        require(origin->starts_with("http://") && origin->ends_with(":" + std::to_string(port)));
        // The model inquiry is the origin and a fixed path.
        require(HTTPClient::parseURL(*origin + "/cgi-bin/aw_cam?cmd=QID&res=1").has_value());
    }
    if (SonyCGITransport::url(host, port, "/command/inquiry.cgi", {{"inq", rest}}))
        requirePlain(host);

    for (auto protocol : CameraProtocol::allCases())
        if (auto rtsp = protocol.rtspURL(host)) {
            requirePlain(host);
            require(rtsp->starts_with("rtsp://" + host + "/"));
        }
    for (const auto& candidate : CameraRTSPProbe::candidates(host)) {
        requirePlain(host);
        require(candidate.starts_with("rtsp://" + host + "/"));
    }

    if (auto parsed = HTTPClient::parseURL(std::string(text)))
        require(parsed->starts_with("http://") || parsed->starts_with("https://"));
    return 0;
}
