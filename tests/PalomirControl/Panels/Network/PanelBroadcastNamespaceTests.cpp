/*
 * Sends real broadcasts between two network namespaces, which loopback tests cannot do. Each side
 * runs as a child process whose exit status, 0 for success, is the result that the parent checks.
 * Pauses put the listening side up before the sending side begins, and repeated sends make up for
 * a lost datagram. Where namespaces cannot be made, the tests are skipped.
 */
#include "Panels/Network/IPCardDiscoveryResponder.h"
#include "Panels/Network/PanelAnnouncer.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/NetworkNamespacePair.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

// A broadcast-capable UDP socket on every address of the namespace, at the given port.
UniqueFd broadcastSocket(std::uint16_t port)
{
    auto fd = boundSocket(SOCK_DGRAM, port, "0.0.0.0");
    // Without SO_BROADCAST the kernel refuses to send to a broadcast address.
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return fd;
}

// True when a datagram opening with `prefix` arrives within `limit`.
bool receivesWithin(int fd, std::chrono::milliseconds limit, const std::string& prefix)
{
    // Judges the first datagram alone: if that one opens differently, the result is false even
    // with time left.
    auto datagram = receiveDatagram(fd, limit);
    return datagram && datagram->bytes.rfind(prefix, 0) == 0;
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
    // Empty until SetUp has found namespaces to be available, so nothing is created on a machine
    // that cannot support them.
    std::optional<NetworkNamespacePair> pair_;
};

TEST_F(BroadcastAcrossNamespaces, AnnouncementReachesTheFarSide)
{
    pid_t receiver = pair_->spawnIn(false, [] {
        auto fd = broadcastSocket(PanelAnnouncer::port);
        return fd && receivesWithin(fd.get(), 3000ms, "{\"app_info\"") ? 0 : 1;
    });
    // Gives the receiver time to bind. Its 3 s limit outlasts this pause plus the 1.5 s of
    // announcements.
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
        // Stays up longer than the enquirer can need: 300 ms of pause and three waits of 500 ms
        // come to 1.8 s.
        std::this_thread::sleep_for(2500ms);
        return responder.currentStatus().enquiriesAnswered >= 1 ? 0 : 1;
    });
    pid_t enquirer = pair_->spawnIn(false, [] {
        std::this_thread::sleep_for(300ms);
        // The socket is bound to a fixed port, and the broadcast reply must come back to that same
        // port.
        auto fd = broadcastSocket(50000);
        const auto& enquiry = IPCardDiscoveryResponder::expectedEnquiry();
        for (int attempt = 0; attempt < 3; ++attempt) {
            sendDatagram(fd.get(), IPCardDiscoveryResponder::port, text(enquiry), "255.255.255.255");
            if (receivesWithin(fd.get(), 500ms, "\x02MAC:AA-BB-CC-DD-EE-FF"))
                return 0;
        }
        return 1;
    });
    EXPECT_EQ(NetworkNamespacePair::wait(enquirer), 0);
    EXPECT_EQ(NetworkNamespacePair::wait(responder), 0);
}

} // namespace
