/*
 * Keeps the fixed facts of each control protocol in tables, and the accessors look them up with
 * the Kind value as the index. The tables and the Kind enum must therefore share one order: a kind
 * added or moved in one place needs the same change in the others.
 */
#include "Camera/CameraProtocol.h"

#include "Net/CameraAddress.h"
#include "Support/EnumNames.h"

namespace palomir {

namespace {

// Also the texts fromRawValue searches, so changing one makes values already stored under it
// unreadable.
constexpr std::array<std::string_view, 4> kRawValues = {"panasonic_aw", "visca_ip", "sony_cgi", "onvif"};
constexpr std::array<std::string_view, 4> kCaseNames = {"panasonicAW", "viscaIP", "sonyCGI", "onvif"};

struct ProtocolInfo {
    std::string_view title;
    std::int64_t defaultPort;
    std::chrono::milliseconds interval;
    std::string_view rtspPath; // empty: no usual RTSP address
};

// For example, sonyCGI is 2 and picks the third row: port 80 and 40 ms between commands, at most
// 25 a second.
constexpr std::array<ProtocolInfo, 4> kInfo = {{
    {"Panasonic AW", 80, std::chrono::milliseconds(40), "/MediaInput/h264/stream_1"},
    {"VISCA over IP", 52381, std::chrono::milliseconds(20), ""},
    {"Sony (HTTP CGI)", 80, std::chrono::milliseconds(40), "/video1"},
    {"ONVIF", 80, std::chrono::milliseconds(100), ""},
}};

} // namespace

const std::array<CameraProtocol, 4>& CameraProtocol::allCases()
{
    // Static because the function returns a reference to it.
    static constexpr std::array<CameraProtocol, 4> cases = {panasonicAW, viscaIP, sonyCGI, onvif};
    return cases;
}

std::optional<CameraProtocol> CameraProtocol::fromRawValue(std::string_view raw)
{
    auto kind = enumNamed<Kind>(kRawValues, raw);
    return kind ? std::optional<CameraProtocol>(*kind) : std::nullopt;
}

std::string_view CameraProtocol::rawValue() const { return enumName(kRawValues, kind_); }
std::string_view CameraProtocol::caseName() const { return enumName(kCaseNames, kind_); }
std::string_view CameraProtocol::title() const { return kInfo[kind_].title; }
std::int64_t CameraProtocol::defaultPort() const { return kInfo[kind_].defaultPort; }
std::chrono::milliseconds CameraProtocol::minimumCommandInterval() const { return kInfo[kind_].interval; }

std::optional<std::string> CameraProtocol::rtspURL(std::string_view host) const
{
    auto path = kInfo[kind_].rtspPath;
    if (path.empty() || !CameraAddress::isUsable(host))
        return std::nullopt;
    // No port is written, so clients use the RTSP default, 554.
    return "rtsp://" + std::string(host) + std::string(path);
}

} // namespace palomir
