#pragma once

#include "Net/RTSPCredentials.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// How a camera is controlled. A value type over the four kinds; switch on it like an enum.
class CameraProtocol {
public:
    enum Kind : std::uint8_t { panasonicAW, viscaIP, sonyCGI, onvif };

    constexpr CameraProtocol(Kind kind = panasonicAW) : kind_(kind) {}
    constexpr operator Kind() const { return kind_; }

    // In picker order.
    static const std::array<CameraProtocol, 4>& allCases();

    // Exactly the four raw values, case-sensitive; any other text gives none.
    static std::optional<CameraProtocol> fromRawValue(std::string_view raw);

    // The stored form: "panasonic_aw", "visca_ip", "sony_cgi", "onvif".
    std::string_view rawValue() const;
    // The case's own name, as trace lines show it: "panasonicAW", "viscaIP", "sonyCGI", "onvif".
    std::string_view caseName() const;

    // The name shown to the user and used inside PTZError sentences.
    std::string_view title() const;

    // The control port when the camera record gives none: the UDP port for VISCA over IP, 80 else.
    std::int64_t defaultPort() const;

    // The shortest spacing between two commands sent to one camera of this protocol.
    std::chrono::milliseconds minimumCommandInterval() const;

    // The camera's usual RTSP address, the host inserted unchanged; only Panasonic AW and Sony CGI
    // cameras have one, and none has it when the host is not a usable camera address.
    std::optional<std::string> rtspURL(std::string_view host) const;

    // The first of the known RTSP address forms that plays for this host (whatever this protocol
    // is), tried with a full handshake each; none when neither does. Blocks for up to two probes.
    // Defined beside the RTSP probe in Media/CameraRTSPProbe.cpp, so camera control never depends
    // on the RTSP client: only code that links the media layer may call it.
    std::optional<std::string> probedRTSPURL(std::string_view host, const std::optional<RTSPCredentials>& credentials) const;

private:
    Kind kind_;
};

} // namespace palomir

template <>
struct std::hash<palomir::CameraProtocol> {
    std::size_t operator()(palomir::CameraProtocol protocol) const noexcept
    {
        return static_cast<std::size_t>(static_cast<palomir::CameraProtocol::Kind>(protocol));
    }
};
