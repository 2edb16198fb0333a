/*
 * Builds the candidate addresses for a host and returns the first that a probe accepts. Addresses
 * come from CameraProtocol::rtspURL, which may give none, and the caller can supply the probe. The
 * CameraProtocol member at the end forwards here.
 */
#include "Media/CameraRTSPProbe.h"

#include "Camera/CameraProtocol.h"
#include "Media/RTSPClient.h"

namespace palomir {

CameraRTSPProbe::Probe CameraRTSPProbe::clientProbe()
{
    return &RTSPClient::probe;
}

std::vector<std::string> CameraRTSPProbe::candidates(std::string_view host)
{
    std::vector<std::string> urls;
    for (const auto protocol : {CameraProtocol::sonyCGI, CameraProtocol::panasonicAW})
        if (auto url = CameraProtocol(protocol).rtspURL(host))
            urls.push_back(std::move(*url));
    return urls;
}

std::optional<std::string> CameraRTSPProbe::probedRTSPURL(std::string_view host,
                                                          const std::optional<RTSPCredentials>& credentials,
                                                          const Probe& probe)
{
    for (const auto& url : candidates(host)) {
        // An empty std::function tests false, so the default argument selects the client probe.
        if ((probe ? probe : clientProbe())(url, credentials, kProbeTimeout))
            return url;
    }
    return std::nullopt;
}

// The protocol held by this object is not consulted; both address forms are candidates.
std::optional<std::string> CameraProtocol::probedRTSPURL(std::string_view host,
                                                         const std::optional<RTSPCredentials>& credentials) const
{
    return CameraRTSPProbe::probedRTSPURL(host, credentials);
}

} // namespace palomir
