#include "Camera/PanasonicAWTransport.h"
#include "Net/HTTPClient.h"
#include "TestSupport/NetTestSupport.h"
#include "PanelCommandPrinting.h"
#include "Panels/AW/AWPanelMessage.h"
#include "Panels/AW/PanelListener.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include "Support/FileUtil.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using palomir::AWPanelMessage;
using palomir::PanelListener;
using palomir::PTZAxis;
using palomir::UniqueFd;
using Command = PanelListener::Command;
using namespace std::chrono_literals;
namespace test = palomir::test;

namespace {

// A TCP socket listening on `address` at a free port: the panel's event port, or a port held
// against the listener.
class HeldPort {
public:
    explicit HeldPort(const char* address = "127.0.0.1") : fd_(test::listeningTCP(8, address))
    {
        if (!fd_)
            ADD_FAILURE() << "could not listen";
        port_ = test::localPort(fd_.get());
    }

    std::uint16_t port() const { return port_; }

    // The next connection made to this port, waiting at most `limit`; none when nobody came.
    UniqueFd accept(std::chrono::milliseconds limit = 2s) { return test::acceptWithin(fd_.get(), limit); }

private:
    UniqueFd fd_;
    std::uint16_t port_ = 0;
};

std::uint16_t freePort()
{
    return HeldPort("0.0.0.0").port();
}

struct Reply {
    std::string statusLine;
    std::map<std::string, std::string> headers;
    std::string body;
};

Reply parseReply(const std::string& raw)
{
    Reply reply;
    auto headEnd = raw.find("\r\n\r\n");
    std::string head = raw.substr(0, headEnd);
    reply.body = headEnd == std::string::npos ? "" : raw.substr(headEnd + 4);
    auto lineEnd = head.find("\r\n");
    reply.statusLine = head.substr(0, lineEnd);
    while (lineEnd != std::string::npos) {
        auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        auto line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        auto colon = line.find(": ");
        if (colon != std::string::npos)
            reply.headers[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return reply;
}

// One request through the curl command-line client; `arguments` follow the URL.
Reply curl(std::uint16_t port, const std::string& target, const std::string& arguments = "")
{
    const std::string command = "curl -s -i -g --max-time 3 'http://127.0.0.1:" + std::to_string(port) + target
        + "' " + arguments + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, got);
        ::pclose(pipe);
    }
    return parseReply(output);
}

// Raw bytes on a fresh connection; the whole reply, which must end with the listener closing.
Reply rawExchange(std::uint16_t port, std::string_view request)
{
    auto fd = test::connectTCP(port);
    EXPECT_TRUE(fd);
    EXPECT_TRUE(test::sendAll(fd.get(), request));
    auto raw = test::receive(fd.get(), 1 << 20);
    EXPECT_TRUE(test::waitForEnd(fd.get(), 100ms)) << "the connection stays open after " << request;
    return parseReply(raw);
}

// Standard error goes to a file while this lives.
class CapturedStandardError {
public:
    explicit CapturedStandardError(std::filesystem::path file) : file_(std::move(file)), saved_(::dup(STDERR_FILENO))
    {
        UniqueFd fd(::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ::dup2(fd.get(), STDERR_FILENO);
    }
    ~CapturedStandardError() { ::dup2(saved_.get(), STDERR_FILENO); }

    // Waits at most `limit` for a line containing `needle`.
    bool waitForLine(const std::string& needle, std::chrono::milliseconds limit = 3s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            if (text().find(needle) != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::string text() const { return palomir::FileUtil::readFile(file_).value_or(""); }

private:
    std::filesystem::path file_;
    UniqueFd saved_;
};

class PanelListenerTest : public ::testing::Test {
protected:
    void SetUp() override { port = startOnFreePort(); }

    // A port found free can be taken by a test running beside this one before the listener binds
    // it; another is tried then, so the listener answering is always this test's own.
    std::uint16_t startOnFreePort()
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const std::uint16_t candidate = freePort();
            start(candidate);
            if (!listener.currentStatus().error)
                return candidate;
        }
        ADD_FAILURE() << "no free port could be held";
        return 0;
    }

    void start(std::uint16_t onPort)
    {
        listener.start(
            onPort,
            [this](const Command& command) {
                if (onCommandHook)
                    onCommandHook(command);
                std::lock_guard guard(lock);
                commands.push_back(command);
            },
            [this](const PanelListener::Status& status) {
                std::lock_guard guard(lock);
                published.push_back(status);
            });
    }

    std::vector<Command> receivedCommands()
    {
        std::lock_guard guard(lock);
        return commands;
    }

    PanelListener::Status lastPublished()
    {
        std::lock_guard guard(lock);
        return published.empty() ? PanelListener::Status {} : published.back();
    }

    std::string sessionPage() { return curl(port, "/cgi-bin/man_session").body; }

    // Connections back are made off the request path: the session page follows once they are.
    bool sessionsBecome(std::size_t count)
    {
        const auto expected = "Event session:" + std::to_string(count);
        return test::waitFor([&] { return sessionPage() == expected; }, 3s);
    }

    // A registration from `from`, a loopback address of this host.
    std::string registration(const std::string& query, const std::string& from = "127.0.0.1")
    {
        return curl(port, "/cgi-bin/event?" + query, "--interface " + from).statusLine;
    }

    test::TempHome home;
    std::uint16_t port = 0;
    std::mutex lock;
    std::vector<Command> commands;
    std::vector<PanelListener::Status> published;
    std::function<void(const Command&)> onCommandHook;
    PanelListener listener; // last: it goes first, while what its callbacks touch still lives
};

TEST_F(PanelListenerTest, AnswersEveryRequestOnceAsTheCameraWouldAndCloses)
{
    struct Case {
        std::string request;   // a target for curl, or the raw bytes
        bool raw;
        std::string body;
        std::optional<Command> command;
        std::optional<std::string> counted; // the command text when the request counts as a command
    };
    const std::vector<Case> cases = {
        {"/cgi-bin/aw_ptz?cmd=%23O&res=1", false, "p1", std::nullopt, "#O"},
        {"/cgi-bin/aw_ptz?cmd=%23P80&res=1", false, "p80", Command::Drive {PTZAxis::pan, 30.0 / 49}, "#P80"},
        {"/cgi-bin/aw_cam?cmd=QID&res=1", false, "OID:AW-UE150", std::nullopt, "QID"},
        {"/cgi-bin/aw_cam?cmd=XSF:1&res=1", false, "XSF:1", Command::Unhandled {"XSF:1"}, "XSF:1"},
        {"/cgi-bin/aw_ptz?res=1", false, "", std::nullopt, std::nullopt},
        {"/any/path?cmd=%23R03", false, "r03", Command::RecallPreset {3}, "#R03"},
        {"/cgi-bin/aw_ptz?cmd=&res=1", false, "", Command::Unhandled {""}, ""},
        {"/live/camdata.html", false, AWPanelMessage::camdataBody(AWPanelMessage::CameraState {}), std::nullopt, std::nullopt},
        {"PUT /cgi-bin/aw_ptz?cmd=%23P80 HTTP/1.1\r\nHost: a\r\n\r\n", true, "", std::nullopt, std::nullopt},
        {"get /cgi-bin/aw_ptz?cmd=%23P80 HTTP/1.1\r\nHost: a\r\n\r\n", true, "", std::nullopt, std::nullopt},
        {"GET\r\n\r\n", true, "", std::nullopt, std::nullopt},
        {"\xFF\xFE\xFD\r\n\r\n", true, "", std::nullopt, std::nullopt},
        {"GET /?cmd=%23D11 HTTP/1.1\r\n\r\nGET /?cmd=%23T80 HTTP/1.1\r\n\r\n", true, "d11", Command::AutoFocus {true}, "#D11"},
        {"POST /cgi-bin/aw_cam?cmd=QSV HTTP/1.1\r\n", true, "OSV:V03.20", std::nullopt, "QSV"}, // headers never come
    };
    for (const auto& [request, raw, body, command, counted] : cases) {
        SCOPED_TRACE(request);
        const auto before = listener.currentStatus();
        const auto commandsBefore = receivedCommands().size();
        Reply reply = raw ? rawExchange(port, request) : curl(port, request);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(reply.headers["Content-Type"], "text/plain");
        EXPECT_EQ(reply.headers["Content-Length"], std::to_string(body.size()));
        EXPECT_EQ(reply.headers["Connection"], "close");
        EXPECT_EQ(reply.body, body);

        auto after = listener.currentStatus();
        after.panelAddress = before.panelAddress; // set by the first connection
        if (counted) {
            EXPECT_EQ(after.commandsReceived, before.commandsReceived + 1);
            EXPECT_EQ(after.lastCommand, counted);
            EXPECT_EQ(lastPublished(), listener.currentStatus());
        } else {
            EXPECT_EQ(after, before);
        }
        auto all = receivedCommands();
        std::vector<Command> fresh(all.begin() + static_cast<std::ptrdiff_t>(commandsBefore), all.end());
        EXPECT_EQ(fresh, command ? std::vector<Command> {*command} : std::vector<Command> {});
    }
    EXPECT_EQ(listener.currentStatus().panelAddress, "127.0.0.1");
}

TEST_F(PanelListenerTest, TheCamerasOwnHTTPClientIsAnsweredLikeACamera)
{
    // The control client asks for keep-alive; every answer still closes, and the client copes.
    auto& client = palomir::HTTPClient::palomirControl();
    const std::vector<std::tuple<std::string, std::string, Command>> cases = {
        {"#PTS9901", "pTS9901", Command::DrivePanTilt {1.0, -1.0}},
        {"#R05", "r05", Command::RecallPreset {5}},
        {"#Z25", "z25", Command::Drive {PTZAxis::zoom, -25.0 / 49}},
        {"#D10", "d10", Command::AutoFocus {false}},
    };
    std::vector<Command> expected;
    for (const auto& [text, answer, command] : cases) {
        auto url = palomir::HTTPClient::buildURL("http", "127.0.0.1", port, "/cgi-bin/aw_ptz", {{"cmd", text}, {"res", "1"}});
        ASSERT_TRUE(url);
        auto response = client.perform({*url});
        EXPECT_EQ(response.status, 200) << text << " " << response.error;
        EXPECT_EQ(response.body, answer);
        expected.push_back(command);
    }
    EXPECT_EQ(receivedCommands(), expected);
}

TEST_F(PanelListenerTest, TheAWCameraTransportDrivesTheListenerAsItWouldACamera)
{
    // Two independent ends of one protocol: whatever the transport sends, the listener must read
    // as the same movement, and the transport must take the listener's answers.
    const palomir::PanasonicAWTransport transport(palomir::HTTPClient::palomirControl());
    palomir::Camera camera;
    camera.host = "127.0.0.1";
    camera.port = port;
    using Transport = palomir::PanasonicAWTransport;
    const std::vector<std::tuple<std::string, std::function<void(const Transport&)>, Command>> cases = {
        {"pan right half", [&](const Transport& t) { t.drive(PTZAxis::pan, 0.5, camera); }, Command::Drive {PTZAxis::pan, 25.0 / 49}},
        {"tilt down full", [&](const Transport& t) { t.drive(PTZAxis::tilt, -1, camera); }, Command::Drive {PTZAxis::tilt, -1}},
        {"zoom tele", [&](const Transport& t) { t.drive(PTZAxis::zoom, 0.3, camera); }, Command::Drive {PTZAxis::zoom, 15.0 / 49}},
        {"focus near", [&](const Transport& t) { t.drive(PTZAxis::focus, -0.5, camera); }, Command::Drive {PTZAxis::focus, -25.0 / 49}},
        {"pan and tilt", [&](const Transport& t) { t.drivePanTilt(1, -0.5, camera); }, Command::DrivePanTilt {1, -25.0 / 49}},
        {"stop", [&](const Transport& t) { t.drivePanTilt(0, 0, camera); }, Command::DrivePanTilt {0, 0}},
        {"recall preset", [&](const Transport& t) { t.recallPreset(5, camera); }, Command::RecallPreset {5}},
        {"store preset", [&](const Transport& t) { t.storePreset(99, camera); }, Command::StorePreset {99}},
    };
    std::vector<Command> expected;
    for (const auto& [name, act, command] : cases) {
        EXPECT_NO_THROW(act(transport)) << name;
        expected.push_back(command);
    }
    EXPECT_TRUE(test::waitFor([&] { return receivedCommands().size() >= expected.size(); }, 3s));
    EXPECT_EQ(receivedCommands(), expected);
    EXPECT_TRUE(transport.probe(camera, std::chrono::seconds(2)));
}

TEST_F(PanelListenerTest, LensAutomationShowsInTheNextAnswersOnly)
{
    listener.setLensAutomation(false, false);
    EXPECT_EQ(curl(port, "/cgi-bin/aw_cam?cmd=QAF&res=1").body, "OAF:0");
    EXPECT_EQ(curl(port, "/cgi-bin/aw_ptz?cmd=%23D1&res=1").body, "d10");
    auto page = curl(port, "/live/camdata.html").body;
    EXPECT_NE(page.find("\r\nd10\r\nd30\r\n"), std::string::npos) << page;
    EXPECT_TRUE(receivedCommands().empty());

    listener.setLensAutomation(false, true);
    EXPECT_EQ(listener.inquiryAnswer("#D3"), "d31");
    EXPECT_EQ(listener.camdataBody(), "p1\r\nOID:AW-UE150\r\nCGI_TIME:0\r\nTITLE:AW-UE150\r\nd10\r\nd31\r\nd60\r\n");
}

// The executor can be held for seconds (a notification connect to a panel that does not answer);
// a lens toggle from the main thread must not wait for it, and still shows once it is free.
TEST_F(PanelListenerTest, LensAutomationNeverWaitsForABusyExecutor)
{
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    onCommandHook = [&entered, released](const Command&) {
        entered.set_value();
        released.wait();
    };
    auto pan = std::async(std::launch::async, [this] { return curl(port, "/cgi-bin/aw_ptz?cmd=%23P80&res=1"); });
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

    auto toggled = std::async(std::launch::async, [this] { listener.setLensAutomation(false, true); });
    const bool returnedAtOnce = toggled.wait_for(10s) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(returnedAtOnce) << "the toggle waited for the executor";
    EXPECT_EQ(pan.get().body, "p80");
    EXPECT_EQ(listener.inquiryAnswer("#D1"), "d10");
    EXPECT_EQ(listener.inquiryAnswer("#D3"), "d31");
}

TEST_F(PanelListenerTest, StatusFollowsStartAndStopAndKeepsItsCounts)
{
    auto listening = listener.currentStatus();
    EXPECT_TRUE(listening.listening);
    EXPECT_EQ(listening.port, port);
    EXPECT_FALSE(listening.error);
    EXPECT_EQ(lastPublished(), listening);

    curl(port, "/cgi-bin/aw_ptz?cmd=%23P50&res=1");
    listener.stop();
    auto stopped = listener.currentStatus();
    EXPECT_FALSE(stopped.listening);
    EXPECT_EQ(stopped.port, port);
    EXPECT_EQ(stopped.commandsReceived, 1);
    EXPECT_EQ(stopped.lastCommand, "#P50");
    EXPECT_EQ(stopped.panelAddress, "127.0.0.1");
    EXPECT_EQ(lastPublished(), stopped);
    EXPECT_FALSE(test::connectTCP(port));

    start(port);
    EXPECT_EQ(curl(port, "/cgi-bin/aw_cam?cmd=QID").body, "OID:AW-UE150");
    EXPECT_EQ(listener.currentStatus().commandsReceived, 2);
}

TEST_F(PanelListenerTest, AChunkOfAnEarlierServerLifeIsDropped)
{
    // The first command restarts the listener while a second request, read by the old server,
    // is still waiting for the listener.
    std::promise<std::uint16_t> restarted;
    UniqueFd late;
    onCommandHook = [&](const Command&) {
        if (late)
            return;
        late = test::connectTCP(port);
        test::sendAll(late.get(), "GET /?cmd=%23T80 HTTP/1.1\r\n\r\n");
        std::this_thread::sleep_for(300ms); // lets the old server read and queue it
        listener.stop();
        restarted.set_value(startOnFreePort());
    };
    auto first = test::connectTCP(port);
    test::sendAll(first.get(), "GET /?cmd=%23P80 HTTP/1.1\r\n\r\n");
    // The stop ends both connections before the listener starts again.
    ASSERT_TRUE(test::waitForEnd(first.get()));
    auto restart = restarted.get_future();
    ASSERT_EQ(restart.wait_for(5s), std::future_status::ready);
    const std::uint16_t restartPort = restart.get();
    ASSERT_TRUE(late);
    EXPECT_EQ(test::receive(late.get(), 1 << 16), "");

    EXPECT_EQ(curl(restartPort, "/?cmd=QID").body, "OID:AW-UE150"); // everything queued has run
    EXPECT_EQ(receivedCommands(), (std::vector<Command> {Command::Drive {PTZAxis::pan, 30.0 / 49}}));
    EXPECT_EQ(listener.currentStatus().commandsReceived, 2);
    EXPECT_EQ(listener.currentStatus().port, restartPort);
}

TEST_F(PanelListenerTest, EventRegistrationConnectsBackToThePanelUntilStopped)
{
    HeldPort panel;
    const std::string query = "connect=start&my_port=" + std::to_string(panel.port());
    EXPECT_EQ(sessionPage(), "Event session:0");
    EXPECT_EQ(registration(query), "HTTP/1.1 204 No Content");
    auto first = panel.accept();
    ASSERT_TRUE(first);
    EXPECT_TRUE(sessionsBecome(1));

    EXPECT_EQ(registration(query), "HTTP/1.1 204 No Content");
    auto second = panel.accept();
    ASSERT_TRUE(second);
    EXPECT_TRUE(test::waitForEnd(first.get())) << "the replaced connection stays open";
    EXPECT_TRUE(sessionsBecome(1));

    EXPECT_EQ(registration("connect=stop&my_port=" + std::to_string(panel.port())), "HTTP/1.1 204 No Content");
    EXPECT_TRUE(test::waitForEnd(second.get()));
    EXPECT_EQ(sessionPage(), "Event session:0");
    EXPECT_EQ(listener.currentStatus().commandsReceived, 0);
}

TEST_F(PanelListenerTest, OnlyAUsablePortTextRegisters)
{
    HeldPort panel;
    const std::string p = std::to_string(panel.port());
    const std::vector<std::pair<std::string, bool>> cases = {
        {"connect=start", false},
        {"connect=start&my_port=", false},
        {"connect=start&my_port=abc", false},
        {"connect=start&my_port=65536", false},
        {"connect=start&my_port=-" + p, false},
        {"connect=start&my_port=" + p + "x", false},
        {"connect=begin&my_port=" + p, false},
        {"my_port=" + p, false},
        {"connect=start&my_port=%2B" + p, true}, // a leading plus sign is allowed
    };
    for (const auto& [query, connects] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(registration(query), "HTTP/1.1 204 No Content");
        EXPECT_EQ(static_cast<bool>(panel.accept(connects ? 2000ms : 0ms)), connects);
        EXPECT_TRUE(sessionsBecome(connects ? 1 : 0));
    }
    listener.stop();
    start(port);
    EXPECT_EQ(sessionPage(), "Event session:0");
}

TEST_F(PanelListenerTest, TraceFollowsRegistrationsAndTheirConnections)
{
    ::setenv("PALOMIR_TRACE", "", 1);
    CapturedStandardError captured(home.root() / "stderr.txt");
    HeldPort panel;
    const std::string key = "127.0.0.1:" + std::to_string(panel.port());
    const std::string closedKey = "127.0.0.1:" + std::to_string(freePort());

    registration("connect=start&my_port=" + std::to_string(panel.port()));
    auto notification = panel.accept();
    ASSERT_TRUE(notification);
    test::sendAll(notification.get(), "ab\n");
    EXPECT_TRUE(captured.waitForLine("[panel] notification connection " + key + " received 3 bytes: 61 62 0A\n"));
    notification.reset();
    EXPECT_TRUE(captured.waitForLine("[panel] notification connection to " + key + " closed: locally\n"));
    registration("connect=start&my_port=" + closedKey.substr(closedKey.find(':') + 1));
    // Made off the request path, the connection back fails after the registration is answered.
    EXPECT_TRUE(captured.waitForLine("[panel] notification connection to " + closedKey + " failed: "));
    registration("connect=stop");
    rawExchange(port, "GET /x?res=1\nforged HTTP/1.1\r\n\r\n"); // a peer's line feed stays escaped
    ::unsetenv("PALOMIR_TRACE");

    const std::string text = captured.text();
    for (const std::string& line : std::vector<std::string> {
             "[panel] event connect=start " + key + " -> 204 (1 registered)\n",
             "[panel] notification connection to " + closedKey + " failed: Could not connect to " + closedKey + ": ",
             "[panel] event connect=start " + closedKey + " -> 204 (1 registered)\n",
             "[panel] event connect=stop 127.0.0.1:? -> 204 (1 registered)\n",
             "[panel] no cmd= in target /x?res=1\\nforged -> empty reply\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

// A panel's event port on one loopback address: the port a registration from there names.
struct RegisteringPanel {
    std::string address;
    HeldPort eventPort {address.c_str()};
    UniqueFd notification;
};

TEST_F(PanelListenerTest, RegistrationsAreCappedPerHostAndInAllSoNoneCanExhaustThreads)
{
    // Two hosts' worth of registrations beyond each host's share, then every place.
    std::vector<std::unique_ptr<RegisteringPanel>> panels;
    const auto registerFrom = [&](const std::string& address) -> RegisteringPanel& {
        auto& panel = *panels.emplace_back(std::make_unique<RegisteringPanel>(RegisteringPanel {address}));
        EXPECT_EQ(registration("connect=start&my_port=" + std::to_string(panel.eventPort.port()), address),
                  "HTTP/1.1 204 No Content");
        return panel;
    };
    for (std::size_t i = 0; i < PanelListener::kMaxRegistrationsPerHost; ++i) {
        auto& panel = registerFrom("127.0.0.1");
        panel.notification = panel.eventPort.accept();
        ASSERT_TRUE(panel.notification);
    }
    ASSERT_TRUE(sessionsBecome(PanelListener::kMaxRegistrationsPerHost));

    // Past its share, a host's oldest registration gives way: a panel registering again after a
    // restart, under a new port, is never shut out by its own earlier registrations.
    auto& again = registerFrom("127.0.0.1");
    again.notification = again.eventPort.accept();
    ASSERT_TRUE(again.notification);
    EXPECT_TRUE(test::waitForEnd(panels.front()->notification.get()));
    EXPECT_TRUE(sessionsBecome(PanelListener::kMaxRegistrationsPerHost));

    // Other hosts fill every place; beyond that nothing is made, and no thread started.
    for (int host = 2; panels.size() - 1 < PanelListener::kMaxRegistrations; ++host) {
        for (std::size_t i = 0; i < PanelListener::kMaxRegistrationsPerHost; ++i) {
            auto& panel = registerFrom("127.0.0." + std::to_string(host));
            panel.notification = panel.eventPort.accept();
            ASSERT_TRUE(panel.notification) << panel.address;
        }
    }
    ASSERT_TRUE(sessionsBecome(PanelListener::kMaxRegistrations));
    const auto threads = test::threadCount();
    auto& refused = registerFrom("127.0.0.9");
    EXPECT_FALSE(refused.eventPort.accept(300ms));
    EXPECT_EQ(sessionPage(), "Event session:" + std::to_string(PanelListener::kMaxRegistrations));
    EXPECT_EQ(test::threadCount(), threads);

    // A registration under a key already held still replaces it.
    auto& held = *panels[1];
    EXPECT_EQ(registration("connect=start&my_port=" + std::to_string(held.eventPort.port()), held.address),
              "HTTP/1.1 204 No Content");
    EXPECT_TRUE(held.eventPort.accept());
    EXPECT_TRUE(sessionsBecome(PanelListener::kMaxRegistrations));
}

// A loopback TCP port that takes no connection: its listener's queue is full, so the kernel drops
// every SYN to it and a connect there waits until its own time-out, as towards a firewalled host.
class UnansweringPort {
public:
    UnansweringPort() : listener_(test::listeningTCP(0))
    {
        port_ = test::localPort(listener_.get());
        // One connection fills a queue of backlog 0; a second proves it: it is left hanging.
        for (int i = 0; i < 2; ++i)
            fillers_.push_back(test::startConnectTCP(port_));
    }
    std::uint16_t port() const { return port_; }

private:
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::vector<UniqueFd> fillers_;
};

// One host asks for registrations towards ports that never answer, fifty a second; a real panel's
// command is answered at once all the while, and a panel on another host still registers.
TEST_F(PanelListenerTest, RegistrationsThatNeverConnectHoldUpNoCommand)
{
    const std::vector<UnansweringPort> targets(3);
    const auto threads = test::threadCount();
    std::atomic<bool> stopping = false;
    std::atomic<int> sent = 0;
    std::thread flood([&] {
        for (auto next = std::chrono::steady_clock::now(); !stopping; next += 20ms) {
            const auto& target = targets[static_cast<std::size_t>(sent.load()) % targets.size()];
            auto fd = test::connectTCP(port);
            test::sendAll(fd.get(),
                          "GET /cgi-bin/event?connect=start&my_port=" + std::to_string(target.port())
                              + " HTTP/1.1\r\n\r\n");
            ++sent;
            std::this_thread::sleep_until(next + 20ms);
        }
    });
    std::this_thread::sleep_for(1500ms);

    const auto asked = std::chrono::steady_clock::now();
    const auto reply = curl(port, "/cgi-bin/aw_ptz?cmd=%23O1&res=1");
    const auto answerTime = std::chrono::steady_clock::now() - asked;
    std::printf("under %d registrations a second, #O1 was answered in %.0f ms\n", 50,
                std::chrono::duration<double, std::milli>(answerTime).count());
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.body, "p1");
    EXPECT_LT(answerTime, 1s);
    // Its attempts hold no more than the host's share of threads (the flood's own thread aside).
    EXPECT_LE(test::threadCount(), threads + PanelListener::kMaxRegistrationsPerHost + 1);

    RegisteringPanel other {"127.0.0.2"};
    EXPECT_EQ(registration("connect=start&my_port=" + std::to_string(other.eventPort.port()), other.address),
              "HTTP/1.1 204 No Content");
    EXPECT_TRUE(other.eventPort.accept());
    EXPECT_TRUE(sessionsBecome(1));
    stopping = true;
    flood.join();
    EXPECT_GT(sent.load(), 50);
}

TEST_F(PanelListenerTest, IdleConnectionsFillingEveryPlaceCannotLockAPanelOut)
{
    std::vector<UniqueFd> idle;
    // One at a time, each taken before the next: a flooded backlog costs a SYN retry.
    for (int i = 0; i < 64; ++i) {
        idle.push_back(test::connectTCP(port));
        ASSERT_TRUE(test::waitFor([&] { return test::acceptQueueEmpty(port); }, 3s));
    }

    auto reply = curl(port, "/cgi-bin/aw_ptz?cmd=%23O&res=1");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.body, "p1");
    // The first to come, idle the longest, gave way.
    EXPECT_TRUE(test::waitForEnd(idle.front().get()));
    EXPECT_EQ(test::logLinesContaining("tcp-server-at-capacity label=aw-panel limit=64 dropped-idle=127.0.0.1:"
                                       + std::to_string(test::localPort(idle.front().get()))),
              1u);
}

TEST_F(PanelListenerTest, PortZeroIsRefusedWithoutOpeningAnything)
{
    listener.stop();
    start(0);
    auto status = listener.currentStatus();
    EXPECT_FALSE(status.listening);
    EXPECT_EQ(status.error, "0 is not a usable port number.");
    EXPECT_EQ(lastPublished(), status);
    EXPECT_EQ(test::logLinesContaining("aw-panel-listener"), 0u);
}

TEST_F(PanelListenerTest, AHeldPortIsReportedWithTheSocketsSentenceAndLogged)
{
    HeldPort other("0.0.0.0");
    const std::string p = std::to_string(other.port());
    start(other.port());
    auto status = listener.currentStatus();
    EXPECT_FALSE(status.listening);
    ASSERT_TRUE(status.error);
    EXPECT_TRUE(status.error->starts_with("Could not open port " + p + ": Could not listen on port " + p + ": "))
        << *status.error;
    EXPECT_TRUE(status.error->ends_with(". Another application may already be using it.")) << *status.error;
    EXPECT_EQ(lastPublished(), status);
    EXPECT_EQ(test::logLinesContaining("aw-panel-listener-bind-failed port=" + p + " error=Could not listen on port " + p),
              1u);

    start(port);
    EXPECT_TRUE(listener.currentStatus().listening);
    EXPECT_FALSE(listener.currentStatus().error);
}

} // namespace
