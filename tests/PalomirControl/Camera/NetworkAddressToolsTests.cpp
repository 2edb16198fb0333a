/*
 * Checks how NetworkAddressTools finds the default gateway in a route table and how it picks free
 * addresses on a local network. The gateway cases feed tab-separated tables built from kHeading
 * and route, first as text and then through a file. The address test starts servers on loopback
 * addresses, passes their ports in through CameraProbePorts, and checks which hosts are passed
 * over; those servers must stay alive until the last call.
 */
#include "Camera/NetworkAddressTools.h"
#include "TestSupport/DiscoveryFakes.h"
#include "Support/FileUtil.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

using namespace palomir;
using namespace palomir::test;

namespace {

const std::string kHeading = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Builds one table line with the columns no case varies fixed at 0. Addresses are eight hex digits
// with their bytes in reverse, so 0102A8C0 read from the right is C0 A8 02 01, which is
// 192.168.2.1.
std::string route(const std::string& iface, const std::string& destination, const std::string& gateway,
                  const std::string& flags, const std::string& metric, const std::string& mask)
{
    return iface + "\t" + destination + "\t" + gateway + "\t" + flags + "\t0\t0\t" + metric + "\t" + mask
        + "\t0\t0\t0\n";
}

} // namespace

TEST(NetworkAddressTools, DefaultGatewayFromTheRouteTable)
{
    struct Case {
        const char* name;
        std::string table;
        std::optional<std::string> gateway;
    };
    // Flags are bits: 1 marks a route that is up, 2 one that goes through a gateway. So 0003
    // qualifies and 0002 does not. Metric 100 beats 600 although its line comes second.
    const Case cases[] = {
        {"one default route",
         kHeading + route("eth0", "0002A8C0", "00000000", "0001", "0", "00FFFFFF")
             + route("eth0", "00000000", "0102A8C0", "0003", "100", "00000000"),
         "192.168.2.1"},
        {"the lowest metric wins",
         kHeading + route("wlan0", "00000000", "FE00000A", "0003", "600", "00000000")
             + route("eth0", "00000000", "0100A8C0", "0003", "100", "00000000"),
         "192.168.0.1"},
        {"no default route", kHeading + route("eth0", "0002A8C0", "00000000", "0001", "0", "00FFFFFF"), std::nullopt},
        {"a default route that is down", kHeading + route("eth0", "00000000", "0102A8C0", "0002", "0", "00000000"),
         std::nullopt},
        {"heading only", kHeading, std::nullopt},
        {"empty", "", std::nullopt},
        {"damaged fields", kHeading + "eth0\t00000000\tzz02A8C0\t0003\t0\t0\t0\t00000000\n", std::nullopt},
        {"short line", kHeading + "eth0\t00000000\t0102A8C0\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetworkAddressTools::defaultGatewayIn(c.table), c.gateway);
    }
}

TEST(NetworkAddressTools, DefaultGatewayReadsTheGivenFile)
{
    TempHome home;
    auto file = home.root() / "route";
    ASSERT_TRUE(FileUtil::atomicWrite(file, kHeading + route("eth0", "00000000", "010200C0", "0003", "0", "00000000")));
    EXPECT_EQ(NetworkAddressTools::defaultGateway(file), "192.0.2.1");
    EXPECT_EQ(NetworkAddressTools::defaultGateway(home.root() / "missing"), std::nullopt);
}

TEST(NetworkAddressTools, UnusedAddressesSkipOwnAndAnsweringHosts)
{
    // .200 is this computer, .201 runs a web server and .202 answers on a reachability port.
    CameraFarm web("127.0.0", 201, 201, LoopbackHTTPServer::ok);
    CameraFarm other("127.0.0", 202, 202, LoopbackHTTPServer::ok);
    RefusingPort refusing;
    CameraProbePorts ports;
    ports.http = web.port();
    // One of the four ports has a listener, and it is neither first nor last, so .202 is found
    // only if probing goes on past a refused port.
    ports.reachability = {refusing.port(), refusing.port(), other.port(), refusing.port()};
    const std::vector<PalomirNetworkInterface> interfaces {{"test0", "127.0.0.200", "255.255.255.0", std::nullopt}};

    EXPECT_EQ(NetworkAddressTools::unusedAddresses(5, interfaces, ports),
              (std::vector<std::string> {"127.0.0.203", "127.0.0.204", "127.0.0.205", "127.0.0.206", "127.0.0.207"}));

    auto all = NetworkAddressTools::unusedAddresses(100, interfaces, ports);
    // .203 to .249 makes 47 addresses, so a request for 100 comes back short instead of going
    // beyond .249.
    ASSERT_EQ(all.size(), 47u);
    EXPECT_EQ(all.front(), "127.0.0.203");
    EXPECT_EQ(all.back(), "127.0.0.249");

    // A count of zero, no interfaces, or an interface without a netmask gives an empty list, not
    // an error.
    EXPECT_TRUE(NetworkAddressTools::unusedAddresses(0, interfaces, ports).empty());
    EXPECT_TRUE(NetworkAddressTools::unusedAddresses(5, {}, ports).empty());
    const std::vector<PalomirNetworkInterface> noPrefix {{"test0", "fe80::1", std::nullopt, std::nullopt}};
    EXPECT_TRUE(NetworkAddressTools::unusedAddresses(5, noPrefix, ports).empty());
}
