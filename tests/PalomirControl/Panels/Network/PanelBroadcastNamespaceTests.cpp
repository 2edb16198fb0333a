#include "TestSupport/NetworkNamespacePair.h"
#include "Panels/IPCardDiscoveryResponder.h"
#include "Panels/PanelAnnouncer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

// A broadcast-capable UDP socket on every address of the namespace, at the given port.
int boundSocket(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

std::string receiveWithin(int fd, int milliseconds)
{
    pollfd entry {fd, POLLIN, 0};
    if (::poll(&entry, 1, milliseconds) != 1)
        return {};
    char buffer[2048];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

class BroadcastAcrossNamespaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto reason = NetworkNamespacePair::unavailable())
            GTEST_SKIP() << *reason;
        pair_.emplace();
        if (!pair_->ready())
            GTEST_SKIP() << "network namespaces could not be made here";
    }
    std::optional<NetworkNamespacePair> pair_;
};

TEST_F(BroadcastAcrossNamespaces, AnnouncementReachesTheFarSide)
{
    pid_t receiver = pair_->spawnIn(false, [] {
        int fd = boundSocket(PanelAnnouncer::port);
        return fd >= 0 && receiveWithin(fd, 3000).rfind("{\"app_info\"", 0) == 0 ? 0 : 1;
    });
    std::this_thread::sleep_for(200ms);
    pid_t announcer = pair_->spawnIn(true, [] {
        PanelAnnouncer announcer;
        announcer.start("AA-BB-CC-DD-EE-FF", 200ms);
        std::this_thread::sleep_for(1500ms);
        announcer.stop();
        return 0;
    });
    EXPECT_EQ(NetworkNamespacePair::wait(receiver), 0);
    EXPECT_EQ(NetworkNamespacePair::wait(announcer), 0);
}

TEST_F(BroadcastAcrossNamespaces, EnquiryReplyIsBroadcastToTheEnquirersPort)
{
    pid_t responder = pair_->spawnIn(true, [] {
        IPCardDiscoveryResponder responder;
        responder.start([] { return IPCardDiscoveryResponder::DeviceInfo {"AA-BB-CC-DD-EE-FF", "10.231.0.1", "255.255.255.0", "0.0.0.0", "Palomir"}; },
                        {});
        std::this_thread::sleep_for(2500ms);
        return responder.currentStatus().enquiriesAnswered >= 1 ? 0 : 1;
    });
    pid_t enquirer = pair_->spawnIn(false, [] {
        std::this_thread::sleep_for(300ms);
        int fd = boundSocket(50000);
        const auto& enquiry = IPCardDiscoveryResponder::expectedEnquiry();
        sockaddr_in everyone {};
        everyone.sin_family = AF_INET;
        everyone.sin_port = htons(IPCardDiscoveryResponder::port);
        everyone.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        for (int attempt = 0; attempt < 3; ++attempt) {
            ::sendto(fd, enquiry.data(), enquiry.size(), 0, reinterpret_cast<sockaddr*>(&everyone), sizeof everyone);
            if (receiveWithin(fd, 500).rfind("\x02MAC:AA-BB-CC-DD-EE-FF", 0) == 0)
                return 0;
        }
        return 1;
    });
    EXPECT_EQ(NetworkNamespacePair::wait(enquirer), 0);
    EXPECT_EQ(NetworkNamespacePair::wait(responder), 0);
}

} // namespace
