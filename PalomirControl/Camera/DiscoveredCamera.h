#pragma once

#include "Camera/CameraProtocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace palomir {

// One camera found on the network: where it is, how to control it, and how sure discovery is.
// Immutable; two findings with the same id are the same finding, whatever else differs.
class DiscoveredCamera {
public:
    DiscoveredCamera(std::string name, std::string host, std::int64_t port, CameraProtocol suggestedProtocol,
                     std::string source, bool confirmed, std::optional<std::string> model, bool needsCredentials);

    // Host, ":", port, ":" and the protocol's raw value, e.g. 192.168.0.10:80:panasonic_aw.
    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::string& host() const { return host_; }
    std::int64_t port() const { return port_; }
    CameraProtocol suggestedProtocol() const { return suggestedProtocol_; }
    // How the camera was found, shown to the operator.
    const std::string& source() const { return source_; }
    // The identity inquiry proved the camera.
    bool confirmed() const { return confirmed_; }
    const std::optional<std::string>& model() const { return model_; }
    // A Sony camera that would not answer without a user name and password.
    bool needsCredentials() const { return needsCredentials_; }

    bool operator==(const DiscoveredCamera&) const = default;

private:
    std::string id_;
    std::string name_;
    std::string host_;
    std::int64_t port_;
    CameraProtocol suggestedProtocol_;
    std::string source_;
    bool confirmed_;
    std::optional<std::string> model_;
    bool needsCredentials_;
};

} // namespace palomir

template <>
struct std::hash<palomir::DiscoveredCamera> {
    std::size_t operator()(const palomir::DiscoveredCamera& camera) const noexcept;
};
