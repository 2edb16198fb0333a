/*
 * Probes a local HTTP server that plays the panel and checks which replies yield a camera number.
 * A reply that is malformed, oversized or not a success, like a panel that stays silent or a host
 * that cannot be used, must give an empty result.
 */
#include "Panels/Network/PanelProbe.h"
#include "TestSupport/LoopbackHTTPServer.h"

#include <gtest/gtest.h>

using palomir::PanelProbe;
using palomir::test::LoopbackHTTPServer;
using namespace std::chrono_literals;

namespace {

TEST(PanelProbe, ReadsTheSelectedCameraFromTheReply)
{
    std::string body;
    std::string status = "200 OK";
    // The handler captures status and body by reference, so changing them before a probe changes
    // the next reply.
    LoopbackHTTPServer panel([&](const LoopbackHTTPServer::Request&) { return LoopbackHTTPServer::reply(status, body); });
    const std::string host = "127.0.0.1:" + std::to_string(panel.port());

    // The number follows the last colon, so XQC:1:07 gives 7, and one too big for an int gives
    // none. Leading spaces are skipped in a short reply but do not rescue one of over 5 KiB.
    const struct {
        std::string status;
        std::string body;
        std::optional<int> expected;
    } cases[] = {
        {"200 OK", "XQC:03\r\n", 3},
        {"200 OK", "  XQC:1:07 ", 7},
        {"200 OK", "XQC:-2", -2},
        {"200 OK", "XQC", std::nullopt},
        {"200 OK", "XQC:", std::nullopt},
        {"200 OK", "XQC:AB", std::nullopt},
        {"200 OK", "xqc:03", std::nullopt},
        {"200 OK", "XQC:99999999999", std::nullopt},
        {"404 Not Found", "XQC:03", std::nullopt},
        {"200 OK", "XQC:\xff" "03", std::nullopt},
        {"200 OK", std::string(5 * 1024, ' ') + "XQC:03", std::nullopt},
    };
    for (const auto& c : cases) {
        status = c.status;
        body = c.body;
        EXPECT_EQ(PanelProbe::selectedCamera(host, 1.5), c.expected) << c.status << " " << c.body.substr(0, 20);
    }

    body = "XQC:05";
    // The identity keeps the host as it was passed in, port included.
    EXPECT_EQ(PanelProbe::identify(host, 1.5), (PanelProbe::Identity {5, host}));
    auto request = panel.requests().back();
    EXPECT_EQ(request.target, "/cgi-bin/aw_cam?cmd=XQC:01&res=1");
    EXPECT_NE(std::find(request.headerLines.begin(), request.headerLines.end(), "User-Agent: Palomir"), request.headerLines.end());
}

TEST(PanelProbe, SilentPanelAndBadHostGiveNone)
{
    LoopbackHTTPServer silent([](const auto&) { return std::string(); });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(PanelProbe::identify("127.0.0.1:" + std::to_string(silent.port()), 0.3), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms); // its own limit, well inside the client's 2 s

    EXPECT_EQ(PanelProbe::selectedCamera("bad host", 1.5), std::nullopt);
    EXPECT_EQ(PanelProbe::selectedCamera("", 1.5), std::nullopt);
}

} // namespace
