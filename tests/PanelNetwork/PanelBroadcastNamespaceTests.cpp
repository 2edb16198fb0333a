/*
 * Sends the real UDP broadcasts of PanelAnnouncer and IPCardDiscoveryResponder from one network
 * namespace and listens in another. The fixture makes the pair of namespaces or skips the test.
 * Each test then forks one child for each side, and the parent judges them by their exit statuses
 * alone. Sleeps order the children, since a datagram sent before the other side has bound its port
 * is lost.
 */
#include "Panels/IPCardDiscoveryResponder.h"
#include "Panels/PanelAnnouncer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace palomir;
using namespace std::chrono_literals;

namespace {

// Two network namespaces of this test's own, joined by a veth pair, so real broadcasts to
// 255.255.255.255 can cross a wire without ever leaving the sandbox.
class NamespacePair {
public:
    NamespacePair()
    {
        // The process id keeps test processes running side by side apart: process 4321 gets
        // plm-a-4321 and pva4321.
        std::string id = std::to_string(::getpid());
        a_ = "plm-a-" + id;
        b_ = "plm-b-" + id;
        std::string va = "pva" + id, vb = "pvb" + id;
        ready_ = run("ip netns add " + a_) && run("ip netns add " + b_)
            && run("ip link add " + va + " type veth peer name " + vb)
            && run("ip link set " + va + " netns " + a_) && run("ip link set " + vb + " netns " + b_)
            && run("ip -n " + a_ + " addr add 10.231.0.1/24 dev " + va)
            && run("ip -n " + b_ + " addr add 10.231.0.2/24 dev " + vb)
            && run("ip -n " + a_ + " link set " + va + " up") && run("ip -n " + b_ + " link set " + vb + " up")
            && run("ip -n " + a_ + " link set lo up") && run("ip -n " + b_ + " link set lo up")
            && run("ip -n " + a_ + " route add default dev " + va)
            && run("ip -n " + b_ + " route add default dev " + vb);
    }
    // Deleting a namespace also removes the veth end inside it, and with that its peer. This runs
    // after a partly failed setup too, where a failing command does no harm.
    ~NamespacePair()
    {
        run("ip netns del " + a_);
        run("ip netns del " + b_);
    }

    bool ready() const { return ready_; }

    // Runs `body` in a child process inside the namespace; its return value is the exit status.
    pid_t spawnIn(bool first, const std::function<int()>& body) const
    {
        // The child works on a copy of the test's memory, so a failed expectation there would not
        // reach the parent. It leaves through _exit, which skips destructors and exit handlers;
        // otherwise it could delete the namespaces or carry on with the test run.
        pid_t child = ::fork();
        if (child == 0) {
            int fd = ::open(("/run/netns/" + (first ? a_ : b_)).c_str(), O_RDONLY | O_CLOEXEC);
            // setns moves only the calling thread, so it comes before the body: threads started
            // there inherit the namespace. Status 90 tells a failure to enter from the bodies' own
            // 0 and 1.
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
                ::_exit(90);
            ::_exit(body());
        }
        return child;
    }

    static int wait(pid_t child)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal gives 100 plus its number, so a segmentation fault (11) gives
        // 111 and can't pass for success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

private:
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    std::string a_, b_;
    bool ready_ = false;
};

// A broadcast-capable UDP socket on every address of the namespace, at the given port.
int boundSocket(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // The zeroed address is INADDR_ANY; bound to one unicast address, the socket would not receive
    // broadcasts.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

std::string receiveWithin(int fd, int milliseconds)
{
    pollfd entry {fd, POLLIN, 0};
    // A timeout gives 0 and an error -1; both come back as an empty string, which matches no
    // expected prefix.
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
        if (::geteuid() != 0 || std::system("command -v ip >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "network namespaces need root and iproute2";
        pair_.emplace();
        if (!pair_->ready())
            GTEST_SKIP() << "network namespaces could not be made here";
    }
    // Optional, so that no namespace is made before SetUp has checked for root and the ip tool.
    std::optional<NamespacePair> pair_;
};

TEST_F(BroadcastAcrossNamespaces, AnnouncementReachesTheFarSide)
{
    pid_t receiver = pair_->spawnIn(false, [] {
        int fd = boundSocket(PanelAnnouncer::port);
        // rfind with position 0 looks only at the start, which makes it a prefix test.
        return fd >= 0 && receiveWithin(fd, 3000).rfind("{\"app_info\"", 0) == 0 ? 0 : 1;
    });
    // Gives the receiver time to bind. Its 3000 ms wait then outlasts the announcer, which stops
    // about 1700 ms after the receiver was started.
    std::this_thread::sleep_for(200ms);
    pid_t announcer = pair_->spawnIn(true, [] {
        PanelAnnouncer announcer;
        announcer.start("AA-BB-CC-DD-EE-FF", 200ms);
        std::this_thread::sleep_for(1500ms);
        announcer.stop();
        return 0;
    });
    EXPECT_EQ(NamespacePair::wait(receiver), 0);
    EXPECT_EQ(NamespacePair::wait(announcer), 0);
}

TEST_F(BroadcastAcrossNamespaces, EnquiryReplyIsBroadcastToTheEnquirersPort)
{
    pid_t responder = pair_->spawnIn(true, [] {
        IPCardDiscoveryResponder responder;
        responder.start([] { return IPCardDiscoveryResponder::DeviceInfo {"AA-BB-CC-DD-EE-FF", "10.231.0.1", "255.255.255.0", "0.0.0.0", "Palomir"}; },
                        {});
        // Outlasts the enquirer, which starts after 300 ms and waits at most three times 500 ms,
        // so it is done by about 1800 ms.
        std::this_thread::sleep_for(2500ms);
        return responder.currentStatus().enquiriesAnswered >= 1 ? 0 : 1;
    });
    pid_t enquirer = pair_->spawnIn(false, [] {
        std::this_thread::sleep_for(300ms);
        // The same socket sends and receives, so the enquiry carries 50000 as its source port and
        // the reply has to come back there.
        int fd = boundSocket(50000);
        const auto& enquiry = IPCardDiscoveryResponder::expectedEnquiry();
        sockaddr_in everyone {};
        everyone.sin_family = AF_INET;
        everyone.sin_port = htons(IPCardDiscoveryResponder::port);
        everyone.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        // UDP may drop a datagram, so the enquiry is repeated up to three times.
        for (int attempt = 0; attempt < 3; ++attempt) {
            ::sendto(fd, enquiry.data(), enquiry.size(), 0, reinterpret_cast<sockaddr*>(&everyone), sizeof everyone);
            // The hex escape ends at M, which is no hex digit, so the prefix begins with the
            // single byte 2.
            if (receiveWithin(fd, 500).rfind("\x02MAC:AA-BB-CC-DD-EE-FF", 0) == 0)
                return 0;
        }
        return 1;
    });
    EXPECT_EQ(NamespacePair::wait(enquirer), 0);
    EXPECT_EQ(NamespacePair::wait(responder), 0);
}

} // namespace
