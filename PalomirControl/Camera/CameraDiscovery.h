#pragma once

#include "Camera/CameraProbePorts.h"
#include "Camera/DiscoveredCamera.h"
#include "Net/PalomirServiceBrowser.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

// Finds cameras on the local network. One run browses mDNS for ONVIF and NDI services and, at the
// same time, sweeps .1 to .254 of each local IPv4 /24 with short TCP connection tests followed by
// read-only identity inquiries (Panasonic AW, Sony CGI) and a test of the VISCA-over-TCP port.
// Nothing it sends moves or changes a camera.
//
// An actor: its state lives on its own executor. Identifications run on a pool of their own, at
// most twelve at a time; their findings are merged on the executor one at a time.
class CameraDiscovery {
public:
    // Called on the executor with the whole list, sorted by name, after each new finding of a run.
    // It must not block; it may call back into the discovery.
    using OnUpdate = std::function<void(const std::vector<DiscoveredCamera>& results)>;

    static constexpr std::size_t kMaxIdentifications = 12;
    static constexpr int kFirstHost = 1;
    static constexpr int kLastHost = 254;
    // Any host can announce services under ever new addresses, so one run keeps at most this many.
    static constexpr std::size_t kMaxFindings = 1024;
    // mDNS reports waiting for the executor; more are dropped until it catches up.
    static constexpr std::size_t kMaxPendingReports = 512;

    // How an mDNS finding was found.
    static constexpr const char* kSourceONVIF = "ONVIF service";
    static constexpr const char* kSourceNDI = "NDI source";

    // What a run reaches. The application uses the defaults; tests sweep loopback prefixes on
    // their own ports and put the browser on a loopback port.
    struct Environment {
        // Empty: the prefixes of this computer's interfaces.
        std::function<std::vector<std::string>()> subnetPrefixes;
        CameraProbePorts ports;
        PalomirServiceBrowser::Endpoint mdns;
    };

    CameraDiscovery();
    explicit CameraDiscovery(Environment environment);
    // Stops the run and waits for identifications already running (each ends within its
    // time-outs); their findings are no longer reported.
    ~CameraDiscovery();
    CameraDiscovery(const CameraDiscovery&) = delete;
    CameraDiscovery& operator=(const CameraDiscovery&) = delete;

    bool isRunning() const;

    // The findings of the current (or last) run sorted by name, file-browser order.
    std::vector<DiscoveredCamera> results() const;

    // Begins a run and returns at once; nothing when a run is already going.
    void start(OnUpdate onUpdate);

    // Ends the run: browsing stops and no further address is swept. Identifications already
    // running still finish, and their findings are still merged and reported.
    void stop();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
