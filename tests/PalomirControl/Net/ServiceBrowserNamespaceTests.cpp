// The browser on real multicast: it runs in one network namespace of the test's own and the
// multicast-dns library answers its queries from the other, across a veth pair.
#include "TestSupport/NetworkNamespacePair.h"
#include "Net/PalomirServiceBrowser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

// Reads lines from a pipe until `done` holds or the limit passes; every line read, in order.
std::vector<std::string> readLines(int fd, std::chrono::milliseconds limit,
                                   const std::function<bool(const std::vector<std::string>&)>& done)
{
    // Fixed once, so output that trickles in cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    std::string pending;
    while (!done(lines)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1)
            break;
        char buffer[512];
        const auto count = ::read(fd, buffer, sizeof buffer);
        // Zero means that every write end is closed. The caller must have closed its own copy, or
        // a child that dies early is noticed only at the deadline.
        if (count <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(count));
        // One read may bring several lines or part of one: "a\nb" yields "a" and keeps "b" for the
        // next read. A tail that never gets its newline is not returned.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    return lines;
}

struct Pipe {
    // Close-on-exec keeps the raw descriptors out of a program started by exec; the copy that dup2
    // makes on standard output stays open.
    Pipe() { ready = ::pipe2(fds, O_CLOEXEC) == 0; }
    ~Pipe()
    {
        closeWriteEnd();
        if (ready)
            ::close(fds[0]);
    }
    void closeWriteEnd()
    {
        if (ready && fds[1] >= 0)
            ::close(fds[1]);
        // Lets the destructor call this again without closing a number that may since belong to
        // another file.
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
    bool ready = false;
};

class ServiceBrowserAcrossNamespaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto reason = NetworkNamespacePair::unavailable())
            GTEST_SKIP() << *reason;
        pair_.emplace();
        if (!pair_->ready())
            GTEST_SKIP() << "network namespaces could not be made here";
    }

    void TearDown() override
    {
        // Runs before pair_ is destroyed, and also after a failed assertion or a skip; in a skip
        // both pids are still -1.
        NetworkNamespacePair::end(browser_);
        NetworkNamespacePair::end(responder_);
    }

    std::optional<NetworkNamespacePair> pair_;
    pid_t responder_ = -1;
    pid_t browser_ = -1;
};

TEST_F(ServiceBrowserAcrossNamespaces, FindsTheServicesAnnouncedOnTheFarSide)
{
    Pipe responderOutput, found;
    ASSERT_TRUE(responderOutput.ready && found.ready);

    const std::string script = std::string(PALOMIR_MDNS_RESPONDER_DIR) + "/responder.js";
    // The callback runs in the child. Its return value of 127 is reached only if execlp fails.
    responder_ = pair_->spawnIn(false, [&] {
        ::dup2(responderOutput.fds[1], STDOUT_FILENO);
        ::execlp("node", "node", script.c_str(), NetworkNamespacePair::kSecondAddress, nullptr);
        return 127;
    });
    responderOutput.closeWriteEnd();
    // The browser is started only after the responder's first line, so its first queries do not go
    // out before then.
    const auto started = readLines(responderOutput.fds[0], 10s, [](const auto& lines) { return !lines.empty(); });
    ASSERT_EQ(started, std::vector<std::string> {"ready"});

    browser_ = pair_->spawnIn(true, [&] {
        const int out = found.fds[1];
        PalomirServiceBrowser browser;
        browser.start({"_onvif._tcp", "_ndi._tcp"}, [out](const PalomirDiscoveredService& service) {
            const std::string line = service.name + "|" + service.type + "|" + service.host.value_or("-") + "|"
                + std::to_string(service.port.value_or(0)) + "\n";
            [[maybe_unused]] auto written = ::write(out, line.data(), line.size());
        });
        // Keeps the browser alive beyond the five seconds for which the parent reads.
        std::this_thread::sleep_for(6s);
        browser.stop();
        return 0;
    });
    found.closeWriteEnd();

    const std::set<std::string> expected {"Studio PTZ|_onvif._tcp|10.231.0.2|80",
                                          "STUDIO-PC (Camera 2)|_ndi._tcp|10.231.0.2|5961"};
    // Reading stops as soon as both services are in, whatever their order. The set hides repeats,
    // so the line count is checked separately below.
    const auto lines = readLines(found.fds[0], 5s, [&](const auto& lines) {
        return std::set<std::string>(lines.begin(), lines.end()) == expected;
    });
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    EXPECT_EQ(lines.size(), 2u) << "each service is reported once";
}

} // namespace
