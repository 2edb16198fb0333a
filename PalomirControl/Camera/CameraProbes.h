#pragma once

#include "Camera/CameraProbePorts.h"
#include "Camera/CameraProtocol.h"
#include "Camera/DiscoveredCamera.h"

#include <cstdint>
#include <optional>
#include <string>

namespace palomir {

// Read-only inquiries that tell whether, and what kind of, camera sits at an address. Nothing here
// moves or changes a camera. Every operation blocks its calling thread (a connection test at most
// its time-out, an inquiry at most its HTTP client's exchange limit), so callers run them on a
// worker, never on an actor's executor or the UI thread. None throws: every failure is the
// negative answer, and nothing is logged.
class CameraProbes {
public:
    struct PanasonicIdentity {
        std::optional<std::string> model; // never empty
        bool servedPicture = false;
        bool operator==(const PanasonicIdentity&) const = default;
    };

    // No model: a Sony camera that wants a user name and password.
    struct SonyIdentity {
        std::optional<std::string> model; // may be empty: the camera named an empty model
        bool operator==(const SonyIdentity&) const = default;
    };

    static constexpr double kReachabilityTimeout = 0.15;
    static constexpr double kWebConnectTimeout = 0.35;
    static constexpr double kViscaConnectTimeout = 0.25;

    // How a swept camera was found, shown to the operator.
    static constexpr const char* kSourcePanasonic = "Panasonic AW — answered and served a picture";
    static constexpr const char* kSourceSony = "Sony — answered its system inquiry";
    static constexpr const char* kSourceSonyNeedsCredentials = "Sony camera — needs a user name and password";
    static constexpr const char* kSourceViscaTCP = "VISCA over TCP — a camera control port";

    // Decides one address of a sweep: the web port open and a Panasonic or Sony answer, else the
    // VISCA-over-TCP port open; none otherwise (the VISCA port is not tried when the web port is
    // open).
    static std::optional<DiscoveredCamera> identify(const std::string& host, const CameraProbePorts& ports = {});

    // A non-blocking TCP connect polled for at most `timeout` seconds (rounded to the
    // millisecond). Numeric addresses only: a host name is never looked up and gives false.
    static bool canConnect(const std::string& host, int port, double timeout);

    // True at the first of the reachability ports that accepts within 0.15 s; later ports are not
    // tried.
    static bool reachable(const std::string& host, const CameraProbePorts& ports = {});

    // The AW identity inquiry ("OID:" and the model) and, when the camera answered it, the
    // snapshot test.
    static PanasonicIdentity panasonicIdentity(const std::string& host, const CameraProbePorts& ports = {});

    // The Sony system inquiry without credentials, then the web page's mention of Sony; none when
    // the address is not a Sony camera.
    static std::optional<SonyIdentity> sonyIdentity(const std::string& host, const CameraProbePorts& ports = {});

    // The AW snapshot at the camera's web port passes the snapshot test.
    static bool servesPicture(const std::string& host, const CameraProbePorts& ports = {});

    // Whether the camera's own still (Sony: "/oneshotimage1", others: the AW snapshot) at this
    // port passes the snapshot test; the application shows the camera through it when it does.
    static bool builtInServesPicture(const std::string& host, std::int64_t port, CameraProtocol protocolKind);
};

} // namespace palomir
