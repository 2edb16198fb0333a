/*
 * Runs the camera sweep and the service browser against loopback addresses and compares the
 * findings they report. Fake cameras answer on chosen 127.0.x.y addresses, announcements are fed
 * in through a loopback mDNS endpoint, and each update carries the whole list so far. Callbacks
 * and fake handlers run on other threads, so the recorders lock; the tests poll with a limit for
 * what must happen and sleep a fixed time for what must not. Recorders and fakes are declared
 * before the discovery object that uses them, so that they are destroyed after it.
 */
#include "Camera/CameraDiscovery.h"
#include "TestSupport/MDNSPackets.h"
#include "TestSupport/DiscoveryFakes.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

// Every list onUpdate was called with, in order.
class Updates {
public:
    // The returned function keeps a pointer to this object, which must therefore outlive the
    // discovery it is given to.
    CameraDiscovery::OnUpdate callback()
    {
        return [this](const std::vector<DiscoveredCamera>& results) {
            std::lock_guard guard(lock_);
            lists_.push_back(results);
        };
    }
    // Hands back a copy made under the lock, so a test can walk it while further updates arrive.
    std::vector<std::vector<DiscoveredCamera>> lists() const
    {
        std::lock_guard guard(lock_);
        return lists_;
    }
    std::size_t count() const { return lists().size(); }
    bool waitForCount(std::size_t count, std::chrono::milliseconds limit = 10s) const
    {
        return waitFor([&] { return this->count() >= count; }, limit);
    }

private:
    mutable std::mutex lock_;
    std::vector<std::vector<DiscoveredCamera>> lists_;
};

// Hosts that asked a fake something, in the order of their first request.
class Visitors {
public:
    void saw(const std::string& host)
    {
        std::lock_guard guard(lock_);
        // insert tells whether the host was new, so a host is listed once however many requests it
        // gets.
        if (seen_.insert(host).second)
            order_.push_back(host);
    }
    std::vector<std::string> order() const
    {
        std::lock_guard guard(lock_);
        return order_;
    }
    std::size_t count() const { return order().size(); }

private:
    mutable std::mutex lock_;
    std::set<std::string> seen_;
    std::vector<std::string> order_;
};

// A Panasonic camera whose identity answer takes `delay`; it names itself by its address.
LoopbackHTTPServer::Handler slowPanasonic(Visitors& visitors, std::chrono::milliseconds delay)
{
    // The visit is noted before the delay, so a test can see that a host is being asked while its
    // answer is still pending. The snapshot request is answered without delay. visitors is held by
    // reference and must outlive the server.
    return [&visitors, delay](const LoopbackHTTPServer::Request& request) {
        visitors.saw(hostOf(request));
        if (request.target == kAWSnapshot)
            return reply("200 OK", jpegBody());
        std::this_thread::sleep_for(delay);
        return reply("200 OK", "OID:AW-" + hostOf(request));
    };
}

// The application's sweep on loopback prefixes and the test's own ports, its browser on a
// loopback port of its own.
CameraDiscovery::Environment loopbackEnvironment(std::vector<std::string> prefixes, int http, int visca,
                                                 const MDNSLoopback& mdns)
{
    CameraDiscovery::Environment environment;
    environment.subnetPrefixes = [prefixes] { return prefixes; };
    environment.ports.http = http;
    environment.ports.viscaTCP = visca;
    environment.mdns = mdns.endpoint();
    return environment;
}

class CameraDiscoveryTest : public ::testing::Test {
protected:
    TempHome home_;
    MDNSLoopback mdns_;
};

std::vector<std::string> names(const std::vector<DiscoveredCamera>& list)
{
    std::vector<std::string> out;
    for (const auto& camera : list)
        out.push_back(camera.name());
    return out;
}

} // namespace

TEST_F(CameraDiscoveryTest, SweepReportsEachFindingWithTheListSortedByName)
{
    const std::map<std::string, std::string> models {{"127.0.0.2", "Cam 2"}, {"127.0.0.3", "cam 10"}, {"127.0.0.4", "Cam 1"}};
    CameraFarm cameras("127.0.0", 2, 4, [&models](const LoopbackHTTPServer::Request& request) {
        if (request.target == kAWSnapshot)
            return reply("200 OK", jpegBody());
        return reply("200 OK", "OID:" + models.at(hostOf(request)));
    });
    CameraFarm visca("127.0.0", 9, 9, LoopbackHTTPServer::ok);
    Updates updates;
    CameraDiscovery discovery(loopbackEnvironment({"127.0.0"}, cameras.port(), visca.port(), mdns_));
    discovery.start(updates.callback());
    EXPECT_TRUE(discovery.isRunning());

    ASSERT_TRUE(updates.waitForCount(4));
    auto lists = updates.lists();
    // Each update adds one finding: the four lists hold 1, 2, 3 and 4 cameras, so none was dropped
    // or reported twice.
    for (std::size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(lists[i].size(), i + 1);
    // The VISCA host has no name and is listed by its address, which sorts ahead of the letters.
    // Comparing character by character without regard to case would put cam 10 before Cam 2; the
    // expected order has it last.
    const std::vector<std::string> expected {"127.0.0.9", "Cam 1 (127.0.0.4)", "Cam 2 (127.0.0.2)", "cam 10 (127.0.0.3)"};
    EXPECT_EQ(names(lists.back()), expected);
    EXPECT_EQ(names(discovery.results()), expected);
    EXPECT_EQ(lists.back()[0].suggestedProtocol(), CameraProtocol::viscaIP);
    EXPECT_TRUE(lists.back()[1].confirmed());

    // A second start while running changes nothing; the sweep ran once and stays quiet.
    discovery.start(updates.callback());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(updates.count(), 4u);
    discovery.stop();
    EXPECT_FALSE(discovery.isRunning());
    EXPECT_EQ(discovery.results().size(), 4u);
}

TEST_F(CameraDiscoveryTest, AtMostTwelveIdentificationsAtOnce)
{
    ConcurrencyGauge gauge;
    Visitors visitors;
    // Not cameras: every inquiry is refused slowly, so each identification stays busy a while. An
    // inquiry counts while its identification waits for it: one it gave up on (a time-out on a
    // busy machine) has let the identification go on, though its handler still sleeps.
    CameraFarm hosts("127.0.0", 1, 30, [&](const LoopbackHTTPServer::Request& request) {
        visitors.saw(hostOf(request));
        gauge.enter(request.clientWaits);
        std::this_thread::sleep_for(100ms);
        gauge.leave();
        return reply("404 Not Found");
    });
    // Connections to this port are refused, so no address can become a finding through VISCA.
    RefusingPort visca;
    Updates updates;
    CameraDiscovery discovery(loopbackEnvironment({"127.0.0"}, hosts.port(), visca.port(), mdns_));
    discovery.start(updates.callback());

    EXPECT_TRUE(waitFor([&] { return visitors.count() == 30; }, 20s));
    discovery.stop();
    EXPECT_LE(gauge.highest(), 12);
    // The ceiling alone would also hold for a sweep that asks one host at a time. At least 8
    // together shows that the work runs side by side, with some slack below 12 for a busy machine.
    EXPECT_GE(gauge.highest(), 8);
    EXPECT_EQ(updates.count(), 0u);
}

TEST_F(CameraDiscoveryTest, StopStartsNoNewAddressButRunningOnesStillReport)
{
    Visitors visitors;
    CameraFarm cameras("127.0.0", 1, 30, slowPanasonic(visitors, 400ms));
    RefusingPort visca;
    Updates updates;
    {
        CameraDiscovery discovery(loopbackEnvironment({"127.0.0"}, cameras.port(), visca.port(), mdns_));
        discovery.start(updates.callback());
        // Twelve hosts have been asked and wait out their 400 ms, so the places are all taken and
        // no thirteenth address has started when stop is called.
        ASSERT_TRUE(waitFor([&] { return visitors.count() == 12; }, 5s));
        discovery.stop();
        EXPECT_FALSE(discovery.isRunning());

        ASSERT_TRUE(updates.waitForCount(12));
        // Longer than the 400 ms answer, so a thirteenth identification begun at the stop would
        // have reported by now.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(updates.count(), 12u);
        EXPECT_EQ(discovery.results().size(), 12u);
    }
    auto order = visitors.order();
    ASSERT_EQ(order.size(), 12u);
    std::set<std::string> expected;
    for (int n = 1; n <= 12; ++n)
        expected.insert("127.0.0." + std::to_string(n));
    // Compared as a set because the twelve run side by side and their first requests can arrive in
    // any order. That they are 1 to 12 shows the sweep starting from the low end.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), expected);
}

TEST_F(CameraDiscoveryTest, PrefixesAreSweptOneAfterAnother)
{
    // The last address of the first prefix answers slowly; the second prefix's camera at once.
    Visitors visitors;
    auto slow = slowPanasonic(visitors, 500ms);
    auto quick = slowPanasonic(visitors, 0ms);
    CameraFarm cameras({"127.0.0.254", "127.0.1.1"}, [&](const LoopbackHTTPServer::Request& request) {
        return hostOf(request) == "127.0.0.254" ? slow(request) : quick(request);
    });
    RefusingPort visca;
    Updates updates;
    CameraDiscovery discovery(loopbackEnvironment({"127.0.0", "127.0.1"}, cameras.port(), visca.port(), mdns_));
    discovery.start(updates.callback());
    ASSERT_TRUE(updates.waitForCount(2));
    EXPECT_EQ(visitors.order(), (std::vector<std::string> {"127.0.0.254", "127.0.1.1"}));
    EXPECT_EQ(updates.lists()[0][0].host(), "127.0.0.254");
}

TEST_F(CameraDiscoveryTest, LeavesNoThreadBehind)
{
    const auto before = threadCount();
    {
        // No prefixes means no address to sweep, yet the discovery still counts as running until
        // it is stopped. An empty callback is accepted.
        CameraDiscovery discovery(loopbackEnvironment({}, 1, 1, mdns_));
        discovery.start({});
        EXPECT_TRUE(discovery.isRunning());
        discovery.stop();
        // A stopped discovery can be started again, and this run is left for the destructor to
        // end.
        discovery.start({});
    }
    EXPECT_TRUE(waitFor([&] { return threadCount() == before; }, 3s));
}

TEST_F(CameraDiscoveryTest, AnnouncedServicesBecomeFindingsBesideTheSweep)
{
    // The ONVIF service runs on a host the sweep also finds as a Panasonic: two findings.
    CameraFarm cameras("127.0.0", 50, 50, [](const LoopbackHTTPServer::Request& request) {
        return request.target == kAWSnapshot ? reply("200 OK", jpegBody()) : reply("200 OK", "OID:AW-UE150");
    });
    const auto web = static_cast<std::uint16_t>(cameras.port());
    RefusingPort visca;
    Updates updates;
    CameraDiscovery discovery(loopbackEnvironment({"127.0.0"}, cameras.port(), visca.port(), mdns_));
    discovery.start(updates.callback());
    // The dot in Cam A.2 belongs to the service's name, which must come through whole.
    mdns_.deliver(mdnsResponse("Cam A.2", "_onvif._tcp", "cam-a.local", web, "127.0.0.50"));
    mdns_.deliver(mdnsResponse("Studio", "_ndi._tcp", "studio.local", 5961, "127.0.0.60"));
    ASSERT_TRUE(updates.waitForCount(3));

    auto ids = [](const std::vector<DiscoveredCamera>& list) {
        std::set<std::string> out;
        for (const auto& camera : list)
            out.insert(camera.id());
        return out;
    };
    const std::string port = std::to_string(web);
    // An id joins host, port and protocol. The NDI source is offered as a VISCA camera and keeps
    // the port it announced, 5961.
    EXPECT_EQ(ids(discovery.results()), (std::set<std::string> {"127.0.0.50:" + port + ":onvif",
                                                                 "127.0.0.50:" + port + ":panasonic_aw",
                                                                 "127.0.0.60:5961:visca_ip"}));
    for (const auto& camera : discovery.results()) {
        if (camera.suggestedProtocol() == CameraProtocol::onvif) {
            EXPECT_EQ(camera, DiscoveredCamera("Cam A.2", "127.0.0.50", web, CameraProtocol::onvif,
                                               CameraDiscovery::kSourceONVIF, false, std::nullopt, false));
        }
        if (camera.suggestedProtocol() == CameraProtocol::viscaIP) {
            EXPECT_EQ(camera, DiscoveredCamera("Studio", "127.0.0.60", 5961, CameraProtocol::viscaIP,
                                               CameraDiscovery::kSourceNDI, false, std::nullopt, false));
        }
    }

    // A new address is a new finding; the same service again is none.
    mdns_.deliver(mdnsResponse("Studio", "_ndi._tcp", "studio.local", 5961, "127.0.0.61"));
    ASSERT_TRUE(updates.waitForCount(4));
    mdns_.deliver(mdnsResponse("Studio", "_ndi._tcp", "studio.local", 5961, "127.0.0.61"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(updates.count(), 4u);
    EXPECT_TRUE(ids(discovery.results()).contains("127.0.0.61:5961:visca_ip"));

    // Stopped, the browser hears nothing more, and the last list stays readable.
    discovery.stop();
    mdns_.deliver(mdnsResponse("Late", "_onvif._tcp", "late.local", 80, "127.0.0.70"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(updates.count(), 4u);
    EXPECT_EQ(discovery.results().size(), 4u);
}
