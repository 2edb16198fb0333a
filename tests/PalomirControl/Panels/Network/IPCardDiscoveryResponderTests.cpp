/*
 * Runs the discovery responder on a free loopback port, sends it UDP datagrams and checks both
 * what comes back and what its status reports. The fixture supplies the device contents through a
 * counting callback and the time through a clock that the tests move by hand, so cache and rate
 * limits expire without waiting. Silence is checked by waiting 300 ms for a reply that must not
 * come. The responder works on its own thread, so the state shared with its callbacks is atomic.
 */
#include "Panels/Network/IPCardDiscoveryResponder.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sys/socket.h>

using palomir::IPCardDiscoveryResponder;
using palomir::test::LoopbackUDPSocket;
using namespace std::chrono_literals;

namespace {

// The length is given explicitly: 1 + 11 + 1 + 1 = 14 bytes. The literal is split after \x02
// because the E that follows is a hex digit and would be read as part of the escape.
const std::string kEnquiry("\x02" "ENQ:network" "\xFF\x03", 14);
const IPCardDiscoveryResponder::DeviceInfo kInfo {"AA-BB-CC-DD-EE-FF", "192.168.1.20", "255.255.255.0", "192.168.1.1", "Palomir"};

// Member order matters: the responder is declared last and so destroyed first, while the counter,
// contents and clock that its callbacks read still exist.
class ResponderTest : public ::testing::Test {
protected:
    std::uint16_t port = LoopbackUDPSocket::freePort();
    std::atomic<int> asked {0};
    // Read on the responder's thread, changed on the test's.
    std::atomic<const IPCardDiscoveryResponder::DeviceInfo*> contents {&kInfo};
    // Stands still unless a test moves it, so any number of enquiries can fall at the same
    // instant.
    std::atomic<std::chrono::steady_clock::time_point> now {std::chrono::steady_clock::now()};
    IPCardDiscoveryResponder responder {port, "127.0.0.1", [this] { return now.load(); }};

    // Counts each call, which lets tests tell a cached answer from a fresh one. Null contents
    // become an empty optional, meaning there is nothing to answer with.
    IPCardDiscoveryResponder::DeviceInfoSource source()
    {
        return [this]() -> std::optional<IPCardDiscoveryResponder::DeviceInfo> {
            ++asked;
            const auto* info = contents.load();
            return info ? std::optional(*info) : std::nullopt;
        };
    }
    void start()
    {
        responder.start(source(), {});
    }
};

TEST(IPCardDiscoveryResponderPacket, ReplyCarriesNineFieldsInFrames)
{
    auto packet = IPCardDiscoveryResponder::replyPacket(kInfo);
    // The nine fields hold 135 bytes of text; nine 0xFF terminators and the 0x02 and 0x03 at the
    // ends bring that to 146.
    ASSERT_EQ(packet.size(), 146u);
    std::string text(packet.begin(), packet.end());
    EXPECT_EQ(text, std::string("\x02" "MAC:AA-BB-CC-DD-EE-FF\xFF" "INFO:network\xFF" "MODEL:IPCARD\xFF" "SOFTVERSION:1.0\xFF"
                                "IPADR:192.168.1.20\xFF" "MASK:255.255.255.0\xFF" "GATEWAY:192.168.1.1\xFF" "NAME:Palomir\xFF"
                                "WRITE:on\xFF\x03"));
    EXPECT_EQ(IPCardDiscoveryResponder::expectedEnquiry(), std::vector<std::uint8_t>(kEnquiry.begin(), kEnquiry.end()));
}

TEST_F(ResponderTest, AnswersTheExactEnquiryFromItsOwnPortToTheEnquirersPort)
{
    std::vector<IPCardDiscoveryResponder::Status> published;
    responder.start(source(), [&](const auto& s) { published.push_back(s); });
    LoopbackUDPSocket enquirer;
    enquirer.sendTo(port, kEnquiry);
    auto reply = enquirer.receive(2s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->fromPort, port);
    auto expected = IPCardDiscoveryResponder::replyPacket(kInfo);
    EXPECT_EQ(reply->bytes, std::string(expected.begin(), expected.end()));

    auto status = responder.currentStatus();
    EXPECT_TRUE(status.listening);
    EXPECT_EQ(status.enquiriesAnswered, 1);
    EXPECT_EQ(status.lastEnquiryFrom, "port " + std::to_string(enquirer.port()));
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), status);
}

TEST_F(ResponderTest, AnythingButTheExactEnquiryIsIgnored)
{
    start();
    LoopbackUDPSocket enquirer;
    std::string lower = kEnquiry;
    lower[1] = 'e';
    // In order: one byte too many, the closing 0x03 missing, the opening 0x02 missing, one letter
    // in lower case, and an empty datagram.
    for (const std::string& datagram : {kEnquiry + "x", kEnquiry.substr(0, 13), kEnquiry.substr(1), lower, std::string()})
        enquirer.sendTo(port, datagram);
    EXPECT_FALSE(enquirer.receive(300ms));
    EXPECT_EQ(responder.currentStatus().enquiriesAnswered, 0);
    // The comparison comes before the lookup, so a stray datagram does not cost a call to the
    // source.
    EXPECT_EQ(asked, 0);
}

TEST_F(ResponderTest, ContentsAreCachedForTwoSecondsAndNoneMeansSilence)
{
    start();
    LoopbackUDPSocket enquirer;
    enquirer.sendTo(port, kEnquiry);
    ASSERT_TRUE(enquirer.receive(2s));
    enquirer.sendTo(port, kEnquiry);
    ASSERT_TRUE(enquirer.receive(2s));
    EXPECT_EQ(asked, 1);

    // A step of exactly two seconds is enough, so contents aged two seconds already count as
    // stale. The source is then asked again, has nothing to give, and the answered count stays at
    // 2.
    now = now.load() + 2s;
    contents = nullptr;
    enquirer.sendTo(port, kEnquiry);
    EXPECT_FALSE(enquirer.receive(300ms));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(responder.currentStatus().enquiriesAnswered, 2);
}

// An enquiry sent to this host names its sender's address and port, which may be anyone's: the
// answer goes to that sender alone, not to the network's broadcast (played by 127.0.0.1 here),
// and one host is answered only so often; another host is answered all the while.
TEST_F(ResponderTest, AnEnquirySentToThisHostIsAnsweredToItsSenderAndOneHostOnlySoOften)
{
    start();
    LoopbackUDPSocket enquirer("127.0.0.2");
    // Shares the enquirer's port number on another loopback address, so an answer sent to the
    // broadcast address instead of the sender would land here.
    LoopbackUDPSocket onTheNetwork("127.0.0.1", enquirer.port());
    // Must be larger than the limit per host, or the limit would never be reached.
    constexpr int kEnquiries = 20;
    for (int i = 0; i < kEnquiries; ++i)
        enquirer.sendTo(port, kEnquiry);
    std::size_t answered = 0;
    while (auto reply = enquirer.receive(300ms)) {
        EXPECT_EQ(reply->fromPort, port);
        ++answered;
    }
    EXPECT_EQ(answered, IPCardDiscoveryResponder::kAnswersPerHost);
    // No wait is needed, because the loop above ended with 300 ms of silence.
    EXPECT_FALSE(onTheNetwork.receive(0ms)) << "a unicast enquiry was answered by broadcast";
    EXPECT_EQ(responder.currentStatus().enquiriesAnswered, static_cast<int>(answered));

    LoopbackUDPSocket other("127.0.0.3");
    other.sendTo(port, kEnquiry);
    EXPECT_TRUE(other.receive(2s));
    // The first host is still refused after another was answered, so the limits are counted
    // separately. Moving the clock by the full window then frees it.
    enquirer.sendTo(port, kEnquiry);
    EXPECT_FALSE(enquirer.receive(300ms));
    now = now.load() + IPCardDiscoveryResponder::kAnswerWindow;
    enquirer.sendTo(port, kEnquiry);
    EXPECT_TRUE(enquirer.receive(2s));
}

TEST_F(ResponderTest, StoppedResponderIsSilentAndRestarts)
{
    start();
    responder.stop();
    EXPECT_FALSE(responder.currentStatus().listening);
    LoopbackUDPSocket enquirer;
    // Sent while nothing is listening, this enquiry is lost, so the restarted responder needs a
    // new one.
    enquirer.sendTo(port, kEnquiry);
    EXPECT_FALSE(enquirer.receive(300ms));

    start();
    enquirer.sendTo(port, kEnquiry);
    EXPECT_TRUE(enquirer.receive(2s));
}

TEST_F(ResponderTest, PortHeldWithoutSharingIsReportedAndLogged)
{
    // Set up before the responder starts, so that the log read below holds just the line from this
    // failure.
    palomir::test::TempHome home;
    auto holder = palomir::test::boundSocket(SOCK_DGRAM, port, "0.0.0.0");
    ASSERT_TRUE(holder);

    start();
    auto status = responder.currentStatus();
    EXPECT_FALSE(status.listening);
    ASSERT_TRUE(status.error);
    EXPECT_NE(status.error->find(std::to_string(port)), std::string::npos);
    holder.reset();

    // Log lines must be flushed before the file is read, or the expected one may not be there yet.
    palomir::PalomirDiagnostics::flush();
    std::ifstream log(palomir::PalomirDiagnostics::logFile());
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(log, line))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" ipcard-responder-bind-failed port=" + std::to_string(port) + " error=" + *status.error),
              std::string::npos);

    // With the port free, a second start succeeds without a stop in between and clears the earlier
    // error.
    start();
    EXPECT_TRUE(responder.currentStatus().listening);
    EXPECT_FALSE(responder.currentStatus().error);
}

} // namespace
