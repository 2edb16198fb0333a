/*
 * Builds a finding's id from host, port and protocol once, at construction, and hashes findings
 * for use in unordered containers.
 */
#include "Camera/DiscoveredCamera.h"

namespace palomir {

DiscoveredCamera::DiscoveredCamera(std::string name, std::string host, std::int64_t port,
                                   CameraProtocol suggestedProtocol, std::string source, bool confirmed,
                                   std::optional<std::string> model, bool needsCredentials)
    : id_(host + ":" + std::to_string(port) + ":" + std::string(suggestedProtocol.rawValue()))
    , name_(std::move(name))
    , host_(std::move(host))
    , port_(port)
    , suggestedProtocol_(suggestedProtocol)
    , source_(std::move(source))
    , confirmed_(confirmed)
    , model_(std::move(model))
    , needsCredentials_(needsCredentials)
{
}

} // namespace palomir

std::size_t std::hash<palomir::DiscoveredCamera>::operator()(const palomir::DiscoveredCamera& camera) const noexcept
{
    std::size_t seed = std::hash<std::string>()(camera.id());
    // Stirs the current seed into each step, so the order of the calls below affects the result.
    // Host, port and protocol have no call of their own because the id contains them.
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>()(camera.name()));
    mix(std::hash<std::string>()(camera.source()));
    mix(std::hash<bool>()(camera.confirmed()));
    mix(std::hash<std::optional<std::string>>()(camera.model()));
    mix(std::hash<bool>()(camera.needsCredentials()));
    return seed;
}
