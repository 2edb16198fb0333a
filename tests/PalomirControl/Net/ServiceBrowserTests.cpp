// The browser on loopback: a socket bound to 127.0.0.1 on the browser's port stands in for the
// group and hears its queries (Linux hands a datagram to the most specific bound socket), while
// canned responses reach the browser's wildcard socket through 127.0.0.2.
#include "Net/PalomirMDNSPacket.h"
#include "Net/PalomirServiceBrowser.h"
#include "TestSupport/MDNSLoopback.h"
#include "TestSupport/MDNSPackets.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <thread>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

std::string describe(const PalomirDiscoveredService& service)
{
    // A missing host or port shows as "-", which keeps a missing port apart from port 0.
    return service.name + "|" + service.type + "|" + service.host.value_or("-") + "|"
        + (service.port ? std::to_string(*service.port) : "-");
}

class ServiceBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loopback socket takes the place of the multicast group, so the queries arrive there.
        browser_.emplace(group_.endpoint());
    }

    void start(std::vector<std::string> types = {"_onvif._tcp", "_ndi._tcp"})
    {
        browser_->start(std::move(types), [this](const PalomirDiscoveredService& service) {
            EXPECT_TRUE(service.isResolved());
            reports_.add(describe(service));
        });
        ASSERT_TRUE(browser_->isRunning());
    }

    void deliver(const Bytes& datagram) { group_.deliver(datagram); }

    // Sends a service of its own and waits for its report: every datagram sent before it has
    // then been handled.
    void settle()
    {
        // The number makes each marker a new service, since one already reported at the same
        // address would not be reported again. The running browser must have been asked for
        // "_ndi._tcp", and the marker must be the last report when the wait looks.
        const std::string name = "marker " + std::to_string(++markers_);
        deliver(mdnsResponse(name, "_ndi._tcp", "marker.local", 5961, "10.9.9.9"));
        ASSERT_TRUE(reports_.waitFor([&](const auto& events) {
            return !events.empty() && events.back() == name + "|_ndi._tcp|10.9.9.9|5961";
        }));
    }

    // The reports since the last call, markers left out.
    std::vector<std::string> newReports()
    {
        auto events = reports_.events();
        std::vector<std::string> fresh;
        // Markers are recognised by the start of the text only. They still count towards seen_, so
        // the next call begins after them.
        for (std::size_t i = seen_; i < events.size(); ++i)
            if (events[i].rfind("marker ", 0) != 0)
                fresh.push_back(events[i]);
        seen_ = events.size();
        return fresh;
    }

    TempHome home_;
    MDNSLoopback group_;
    std::optional<PalomirServiceBrowser> browser_;
    Recorder reports_;
    std::size_t seen_ = 0;
    int markers_ = 0;
};

TEST_F(ServiceBrowserTest, AsksForEveryTypeAsSoonAsItStarts)
{
    start();
    // The queries are expected one per type, in the order in which the types were given to start.
    EXPECT_EQ(group_.receiveQuery(), PalomirMDNSPacket::encodeQuery("_onvif._tcp.local"));
    EXPECT_EQ(group_.receiveQuery(), PalomirMDNSPacket::encodeQuery("_ndi._tcp.local"));
}

TEST_F(ServiceBrowserTest, ReportsAServiceOnceAndAgainOnlyWhenItsAddressChanges)
{
    start();
    // The same name as in mdnsResponse below, written out by hand: one label of seven bytes with
    // the dot inside. It has to match for the later SRV record to reach the known service.
    const Bytes instance = [] {
        Bytes name {7, 'C', 'a', 'm', ' ', '1', '.', '2'};
        for (auto byte : MDNSPacketBuilder::name({"_onvif", "_tcp", "local"}))
            name.push_back(byte);
        return name;
    }();
    const Bytes target = MDNSPacketBuilder::name({"cam-a", "local"});

    deliver(mdnsResponse("Cam 1.2", "_onvif._tcp", "cam-a.local", 80, "192.168.0.10"));
    settle();
    EXPECT_EQ(newReports(), std::vector<std::string> {"Cam 1.2|_onvif._tcp|192.168.0.10|80"});

    deliver(mdnsResponse("Cam 1.2", "_onvif._tcp", "cam-a.local", 80, "192.168.0.10"));
    // A new port alone is kept but not reported.
    deliver(MDNSPacketBuilder().answer(instance, 33, MDNSPacketBuilder::srvData(8080, target)).bytes());
    settle();
    EXPECT_TRUE(newReports().empty());

    // An address record names the host and not the service, so the browser has to find the
    // services on that host. The first copy changes the address and is reported with port 8080
    // from the earlier SRV record; the second changes nothing.
    deliver(MDNSPacketBuilder().answer(target, 1, MDNSPacketBuilder::aData("192.168.0.11")).bytes());
    deliver(MDNSPacketBuilder().answer(target, 1, MDNSPacketBuilder::aData("192.168.0.11")).bytes());
    settle();
    EXPECT_EQ(newReports(), std::vector<std::string> {"Cam 1.2|_onvif._tcp|192.168.0.11|8080"});
}

TEST_F(ServiceBrowserTest, TakesOnlyPointersOfTheTypesItAskedFor)
{
    start();
    // The type is compared with regard to case, so "_ONVIF" is not "_onvif".
    deliver(mdnsResponse("Upper", "_ONVIF._tcp", "upper.local", 80, "10.0.0.1"));
    deliver(mdnsResponse("Printer", "_ipp._tcp", "printer.local", 631, "10.0.0.2"));
    // An SRV record ahead of its instance's PTR record is lost with its packet.
    const Bytes serviceType = MDNSPacketBuilder::name({"_ndi", "_tcp", "local"});
    const Bytes instance = MDNSPacketBuilder::name({"Early", "_ndi", "_tcp", "local"});
    const Bytes target = MDNSPacketBuilder::name({"early", "local"});
    // When the SRV record is read, its instance is still unknown. The PTR record then adds the
    // instance without a host, so the address that follows matches nothing.
    deliver(MDNSPacketBuilder()
                .answer(instance, 33, MDNSPacketBuilder::srvData(5961, target))
                .answer(serviceType, 12, instance)
                .answer(target, 1, MDNSPacketBuilder::aData("10.0.0.3"))
                .bytes());
    settle();
    EXPECT_TRUE(newReports().empty());

    // The complete response gets the service reported, so the failed attempt does not stand in the
    // way.
    deliver(mdnsResponse("Early", "_ndi._tcp", "early.local", 5961, "10.0.0.3"));
    settle();
    EXPECT_EQ(newReports(), std::vector<std::string> {"Early|_ndi._tcp|10.0.0.3|5961"});
}

TEST_F(ServiceBrowserTest, KeepsAtMostItsLimitOfServicesAndSaysSoOnce)
{
    start({"_ndi._tcp"});
    const Bytes serviceType = MDNSPacketBuilder::name({"_ndi", "_tcp", "local"});
    const Bytes target = MDNSPacketBuilder::name({"host", "local"});
    // Packets of 200 instances each, every one with its PTR and SRV record, all on one host.
    auto packetOf = [&](int first) {
        MDNSPacketBuilder builder;
        for (int i = first; i < first + 200; ++i) {
            const std::string label = "source " + std::to_string(i);
            Bytes instance = MDNSPacketBuilder::name({label, "_ndi", "_tcp", "local"});
            builder.answer(serviceType, 12, instance).answer(instance, 33, MDNSPacketBuilder::srvData(5961, target));
        }
        return builder.answer(target, 1, MDNSPacketBuilder::aData("10.1.1.1")).bytes();
    };
    // Four packets announce 800 services, numbered 0 to 799, and the limit is passed within the
    // third.
    for (int first = 0; first < 800; first += 200)
        deliver(packetOf(first));
    ASSERT_TRUE(reports_.waitForCount(PalomirServiceBrowser::kMaxServices));
    // Waiting for the count alone would end at the limit, so the pause gives any surplus report
    // time to show up.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reports_.events().size(), PalomirServiceBrowser::kMaxServices);
    EXPECT_EQ(logLinesContaining("mdns-browser-service-limit-reached limit=512"), 1u);
    // Numbering starts at 0, so 511 is the 512th and last service kept and 512 the first refused.
    // The log line appears once although 288 services are turned away.
    EXPECT_EQ(reports_.count("source 511|_ndi._tcp|10.1.1.1|5961"), 1u);
    EXPECT_EQ(reports_.count("source 512|_ndi._tcp|10.1.1.1|5961"), 0u);
}

TEST_F(ServiceBrowserTest, PortHeldWithoutSharingLeavesItStoppedAndLogged)
{
    auto holder = boundSocket(SOCK_DGRAM, 0, "0.0.0.0");
    ASSERT_TRUE(holder);
    // Uses the port that the holder already has, so the browser's own bind fails. The failure
    // shows in isRunning and in the log, not as an exception.
    PalomirServiceBrowser browser({"127.0.0.1", localPort(holder.get())});
    browser.start({"_ndi._tcp"}, [](const PalomirDiscoveredService&) { ADD_FAILURE() << "nothing to find"; });
    EXPECT_FALSE(browser.isRunning());
    EXPECT_EQ(logLinesContaining("mdns-browser-bind-failed error="), 1u);
    const auto before = std::chrono::steady_clock::now();
    // Stopping must return at once both after a failed start and on a browser that was never
    // started.
    browser.stop();
    PalomirServiceBrowser().stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
}

TEST_F(ServiceBrowserTest, StopEndsBothThreadsAndAFreshStartForgetsEverything)
{
    // Taken before start, so whatever the fixture already runs is part of the baseline.
    const auto threadsBefore = threadCount();
    start();
    const Bytes response = mdnsResponse("Cam", "_onvif._tcp", "cam.local", 80, "192.168.0.10");
    deliver(response);
    ASSERT_TRUE(reports_.waitForCount(1));

    const auto before = std::chrono::steady_clock::now();
    browser_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(browser_->isRunning());
    EXPECT_TRUE(waitFor([&] { return threadCount() == threadsBefore; }, 2000ms));
    // Sent to a stopped browser, so the report count must stay at one.
    deliver(response);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reports_.events().size(), 1u);

    start();
    // If the first session survived this call or kept what it knew, the response below would give
    // the wrong number of reports.
    start(); // a start while running starts over
    deliver(response);
    // One report from before the stop and one from now. The second comes only because the restart
    // forgot the service; otherwise the same address would be old news.
    ASSERT_TRUE(reports_.waitForCount(2));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reports_.events(), (std::vector<std::string>(2, "Cam|_onvif._tcp|192.168.0.10|80")));
    // Destroying a running browser must end its threads too, without a call to stop.
    browser_.reset();
    EXPECT_TRUE(waitFor([&] { return threadCount() == threadsBefore; }, 2000ms));
}

} // namespace
