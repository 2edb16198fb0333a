#include "TestSupport/LoopbackUDPSocket.h"
#include "Panels/Network/PanelAnnouncer.h"

#include <gtest/gtest.h>

#include <filesystem>

using palomir::PanelAnnouncer;
using palomir::test::LoopbackUDPSocket;
using namespace std::chrono_literals;

namespace {

std::size_t openDescriptors()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST(PanelAnnouncer, SetupRequestIsTheExactCompactObject)
{
    std::tm when {};
    when.tm_year = 2025 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 14;
    when.tm_hour = 9;
    when.tm_min = 26;
    when.tm_sec = 53;
    auto now = std::chrono::system_clock::from_time_t(timegm(&when)) + 999ms;
    auto datagram = PanelAnnouncer::setupRequest("AA-BB-CC-DD-EE-FF", now);
    EXPECT_EQ(datagram, R"({"app_info":{"app_operation":"Setup-Req"},"client_info":{"client_mac":"AA-BB-CC-DD-EE-FF",)"
                        R"("client_update_time":"2025:03:14:09:26:53","plaintext":"enable"}})");
    EXPECT_EQ(datagram.size(), 155u);
}

TEST(PanelAnnouncer, AnnouncesAtOnceThenEveryIntervalWithOneSocket)
{
    LoopbackUDPSocket receiver;
    PanelAnnouncer announcer("127.0.0.1", receiver.port());
    announcer.stop(); // harmless before any start

    auto before = openDescriptors();
    auto started = std::chrono::steady_clock::now();
    announcer.start("AA-BB-CC-DD-EE-FF", 5s);
    // Long enough that "at once" and "one interval later" stay apart on a busy machine.
    constexpr auto kInterval = 400ms;
    announcer.start("00-11-22-33-44-55", kInterval); // replaces the first loop and socket
    EXPECT_EQ(openDescriptors(), before + 1);

    std::vector<LoopbackUDPSocket::Datagram> seen;
    while (seen.size() < 4)
        if (auto d = receiver.receive(1s))
            seen.push_back(*d);
        else
            break;
    ASSERT_GE(seen.size(), 3u);
    // The first loop may have sent its one announcement before it was replaced.
    std::size_t first = seen[0].bytes.find("AA-BB") != std::string::npos ? 1 : 0;
    ASSERT_GE(seen.size(), first + 3);
    EXPECT_LT(seen[first].at - started, kInterval / 2);
    // Each announcement goes out the interval after the previous one, so the k-th cannot arrive
    // before k intervals have passed (arrival times jitter, send times cannot come early), and
    // arrives before the next one is due.
    for (std::size_t k = 1; k < 3; ++k) {
        const auto& d = seen[first + k];
        EXPECT_NE(d.bytes.find("\"client_mac\":\"00-11-22-33-44-55\""), std::string::npos);
        EXPECT_GE(d.at - started, k * kInterval);
        EXPECT_LT(d.at - started, (k + 1) * kInterval);
    }

    announcer.stop();
    EXPECT_EQ(openDescriptors(), before);
    while (receiver.receive(50ms)) {
    }
    EXPECT_FALSE(receiver.receive(300ms)) << "no announcement after stop";
}

TEST(PanelAnnouncer, LoopbackHasNoHardwareAddress)
{
    EXPECT_EQ(PanelAnnouncer::hardwareAddress("127.0.0.1"), std::nullopt);
    EXPECT_EQ(PanelAnnouncer::hardwareAddress("not an address"), std::nullopt);
}

} // namespace
