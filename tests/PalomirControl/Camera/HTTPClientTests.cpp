#include "Net/HTTPClient.h"
#include "TestSupport/LoopbackHTTPServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using palomir::HTTPClient;
using palomir::test::LoopbackHTTPServer;
using namespace std::chrono_literals;

namespace {

HTTPClient::Config testConfig(long perHost = 3, std::size_t maxBody = 1024)
{
    return {"test", 1000ms, 2000ms, {"Accept-Encoding: identity", "Connection: keep-alive"}, perHost, maxBody};
}

std::string url(const LoopbackHTTPServer& server, const std::string& path = "/cgi-bin/aw_ptz?cmd=%23P99&res=1")
{
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

TEST(HTTPClientURL, BuildsCheckedURLs)
{
    const std::vector<std::pair<std::string, std::string>> query = {{"cmd", "#OSE:69:1"}, {"res", "1"}};
    EXPECT_EQ(HTTPClient::buildURL("http", "192.168.0.10", std::nullopt, "/cgi-bin/aw_ptz", query),
              "http://192.168.0.10/cgi-bin/aw_ptz?cmd=%23OSE:69:1&res=1");
    EXPECT_EQ(HTTPClient::buildURL("http", "cam.local", 8080, "/cgi-bin/aw_cam", {{"cmd", "OAF:1"}}),
              "http://cam.local:8080/cgi-bin/aw_cam?cmd=OAF:1");
    EXPECT_EQ(HTTPClient::buildURL("http", "[::1]", 80, "/x"), "http://[::1]:80/x");
    EXPECT_EQ(HTTPClient::encodeQueryValue("a b&c=d+e#f/é"), "a%20b%26c%3Dd%2Be%23f/%C3%A9");

    const struct {
        const char* host;
        std::optional<int> port;
    } invalid[] = {{"", std::nullopt}, {"bad host", std::nullopt}, {"fe80::1", std::nullopt},
                   {"cam/../x", std::nullopt}, {"10.0.0.1", 0}, {"10.0.0.1", 70000}, {"10.0.0.1", -1}};
    for (const auto& c : invalid)
        EXPECT_EQ(HTTPClient::buildURL("http", c.host, c.port, "/"), std::nullopt) << c.host;
}

TEST(HTTPClient, AnyStatusIsAReplyAndConnectionsAreReused)
{
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request& r) {
        return r.target.find("missing") != std::string::npos
            ? LoopbackHTTPServer::reply("404 Not Found", "nope", "WWW-Authenticate: Digest realm=\"cam\"\r\n")
            : LoopbackHTTPServer::reply("200 OK", "p1");
    });
    HTTPClient client(testConfig());
    for (int i = 0; i < 5; ++i) {
        auto response = client.perform({url(server)});
        EXPECT_TRUE(response.replied);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "p1");
    }
    auto missing = client.perform({url(server, "/missing")});
    EXPECT_TRUE(missing.replied);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.header("www-authenticate"), "Digest realm=\"cam\"");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].target, "/cgi-bin/aw_ptz?cmd=%23P99&res=1");
    EXPECT_EQ(server.connections(), 1);
    for (const char* header : {"Accept-Encoding: identity", "Connection: keep-alive"})
        EXPECT_NE(std::find(requests[0].headerLines.begin(), requests[0].headerLines.end(), header), requests[0].headerLines.end());
}

TEST(HTTPClient, PostCarriesItsBody)
{
    LoopbackHTTPServer server;
    HTTPClient client(testConfig());
    auto response = client.perform({url(server, "/command/imaging.cgi"), "POST", {"Content-Type: text/plain"}, "Iris=f2.8"});
    EXPECT_TRUE(response.replied);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].body, "Iris=f2.8");
}

TEST(HTTPClient, SilentCameraTimesOutWithinTheRequestLimit)
{
    LoopbackHTTPServer server([](const auto&) { return std::string(); });
    HTTPClient client(testConfig());
    auto started = std::chrono::steady_clock::now();
    auto response = client.perform({url(server)});
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(response.replied);
    EXPECT_TRUE(response.timedOut);
    EXPECT_EQ(response.error, "The request timed out.");
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 1600ms);

    // A shorter per-request limit wins.
    started = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.perform({url(server), "GET", {}, {}, 200ms}).timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 700ms);
}

TEST(HTTPClient, RefusedConnectionFailsFastWithItsSentence)
{
    int port;
    {
        LoopbackHTTPServer closed;
        port = closed.port();
    }
    HTTPClient client(testConfig());
    auto started = std::chrono::steady_clock::now();
    auto response = client.perform({"http://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_FALSE(response.replied);
    EXPECT_FALSE(response.timedOut);
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(response.error, "Could not connect to the server.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
}

TEST(HTTPClient, PerHostLimitQueuesFurtherRequests)
{
    std::atomic<int> inFlight {0}, most {0};
    LoopbackHTTPServer server([&](const auto&) {
        int now = ++inFlight;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(150ms);
        --inFlight;
        return LoopbackHTTPServer::reply("200 OK", "still");
    });
    HTTPClient client(testConfig(2));
    std::vector<std::future<HTTPClient::Response>> replies;
    for (int i = 0; i < 6; ++i)
        replies.push_back(client.start({url(server)}));
    for (auto& reply : replies)
        EXPECT_TRUE(reply.get().replied);
    EXPECT_EQ(most.load(), 2);
    EXPECT_LE(server.connections(), 2);
}

TEST(HTTPClient, OversizedBodyIsRefused)
{
    LoopbackHTTPServer server([](const auto&) { return LoopbackHTTPServer::reply("200 OK", std::string(5000, 'x')); });
    HTTPClient client(testConfig(3, 4096));
    auto response = client.perform({url(server)});
    EXPECT_FALSE(response.replied);
    EXPECT_EQ(response.error, "The reply was larger than 4096 bytes.");
}

TEST(HTTPClient, SharedClientsCarryTheirLimits)
{
    const auto& control = HTTPClient::palomirControl().config();
    EXPECT_EQ(control.requestTimeout, 1000ms);
    EXPECT_EQ(control.resourceTimeout, 2000ms);
    EXPECT_EQ(control.maxConnectionsPerHost, 3);
    const auto& picture = HTTPClient::palomirPicture().config();
    EXPECT_EQ(picture.requestTimeout, 3000ms);
    EXPECT_EQ(picture.resourceTimeout, 4000ms);
    EXPECT_EQ(picture.maxConnectionsPerHost, 2);
    EXPECT_TRUE(picture.headers.empty());
}

} // namespace
