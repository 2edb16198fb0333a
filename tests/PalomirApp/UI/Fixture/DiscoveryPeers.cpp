/*
 * Plays cameras on loopback addresses and directs the fixture's discovery at them.
 */
#include "Fixture/DiscoveryPeers.h"

#include "Fixture/UIFixture.h"
#include "TestSupport/DiscoveryFakes.h"

namespace palomir::test {

namespace {

// Answers the identity and snapshot requests; other targets get a 404.
std::string answer(const LoopbackHTTPServer::Request& request)
{
    if (request.target == kAWIdentity)
        return reply("200 OK", "OID:AW-HE40");
    if (request.target == kAWSnapshot)
        return reply("200 OK", jpegBody());
    return reply("404 Not Found");
}

} // namespace

DiscoveryPeers::DiscoveryPeers()
    : farm_(kHosts, answer)
{
}

void DiscoveryPeers::pointAt(UIFixture& fixture) const
{
    // The prefix covers both hosts in kHosts. The ports belong to this object's members, so it
    // must outlive the discovery run.
    auto& discovery = fixture.environment().environment().cameraDiscovery;
    discovery.subnetPrefixes = [] { return std::vector<std::string> {"127.0.0"}; };
    discovery.ports.http = farm_.port();
    discovery.ports.viscaTCP = refusing_.port();
    // Fills the whole reachability list with the refusing port, so these probes do not wait for a
    // timeout.
    discovery.ports.reachability.fill(refusing_.port());
    discovery.mdns = mdns_.endpoint();
}

DiscoveredCamera foundCamera(const std::string& name, const std::string& host, int port, bool confirmed,
                             const std::string& source)
{
    return DiscoveredCamera(name, host, port, CameraProtocol::panasonicAW, source, confirmed, std::nullopt, false);
}

} // namespace palomir::test
