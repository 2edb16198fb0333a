#include "Camera/CameraProtocol.h"

namespace palomir {

namespace {

struct ProtocolInfo {
    std::string_view raw;
    std::string_view title;
    std::int64_t defaultPort;
    std::chrono::milliseconds interval;
    std::string_view rtspPath; // empty: no usual RTSP address
};

constexpr std::array<ProtocolInfo, 4> kInfo = {{
    {"panasonic_aw", "Panasonic AW", 80, std::chrono::milliseconds(40), "/MediaInput/h264/stream_1"},
    {"visca_ip", "VISCA over IP", 52381, std::chrono::milliseconds(20), ""},
    {"sony_cgi", "Sony (HTTP CGI)", 80, std::chrono::milliseconds(40), "/video1"},
    {"onvif", "ONVIF", 80, std::chrono::milliseconds(100), ""},
}};

} // namespace

const std::array<CameraProtocol, 4>& CameraProtocol::allCases()
{
    static constexpr std::array<CameraProtocol, 4> cases = {panasonicAW, viscaIP, sonyCGI, onvif};
    return cases;
}

std::optional<CameraProtocol> CameraProtocol::fromRawValue(std::string_view raw)
{
    for (auto protocol : allCases())
        if (protocol.rawValue() == raw)
            return protocol;
    return std::nullopt;
}

std::string_view CameraProtocol::rawValue() const { return kInfo[kind_].raw; }
std::string_view CameraProtocol::title() const { return kInfo[kind_].title; }
std::int64_t CameraProtocol::defaultPort() const { return kInfo[kind_].defaultPort; }
std::chrono::milliseconds CameraProtocol::minimumCommandInterval() const { return kInfo[kind_].interval; }

std::optional<std::string> CameraProtocol::rtspURL(std::string_view host) const
{
    auto path = kInfo[kind_].rtspPath;
    if (path.empty())
        return std::nullopt;
    return "rtsp://" + std::string(host) + std::string(path);
}

} // namespace palomir
