/*
 * Starts a real bridge on a loopback port for each test and talks to it as a Stream Deck would,
 * one JSON object to a line. A client pairs with the current code, gets a token and sends
 * commands; the bridge passes these to hooks, whose replies come back on the same connection.
 * Statuses are recorded as text, and pairing delays run on a clock the tests move by hand. Some
 * tests answer from other threads, stop reading or fill every connection place, and some run the
 * Node plug-in as a child process.
 */
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/LineClient.h"
#include "Support/Base64.h"
#include "TestSupport/Sanitizers.h"
#include "TestSupport/StreamDeckLines.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <map>
#include <fcntl.h>
#include <regex>
#include <thread>

// Passed to posix_spawn so that the child runs with the test's own environment.
extern char** environ;

using namespace palomir;
using namespace palomir::test;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Snapshot = StreamDeckBridge::Snapshot;

namespace {

// These texts are compared word for word with what the bridge sends, so a changed wording has to
// be changed here too.
constexpr const char* kTooLargeOrEmpty = "Request was too large or empty.";
constexpr const char* kUnsupported = "Unsupported Stream Deck request.";
constexpr const char* kPairMismatch = "Pairing code did not match.";
constexpr const char* kPairTooSoon = "Too many attempts \u2014 wait a minute";
constexpr const char* kNotPaired = "Pair this Stream Deck with Palomir first.";
// Sent when the hook is absent or the preset is out of range. The text below is for a valid preset
// whose hook gave no picture, or one over the size limit.
constexpr const char* kThumbnailUnavailable = "Preset thumbnail is unavailable.";
constexpr const char* kNoThumbnail = "No stored thumbnail.";

std::string line(const json& object)
{
    // The line feed ends a request. dump writes no line breaks of its own and escapes those inside
    // strings, so one object is exactly one line.
    return object.dump() + "\n";
}

// Without a value the field is left out altogether, which the bridge must tell apart from a value
// of 0.
std::string commandLine(const std::string& token, const std::string& action, std::optional<std::int64_t> value = {})
{
    json fields {{"action", action}};
    if (value)
        fields["value"] = *value;
    return deckCommandLine(token, std::move(fields));
}

// "type" or "type:message", the part of a response the tables compare.
std::string summary(const json& response)
{
    // Comes first because value() throws on anything but an object, and a discarded result is what
    // is left when no valid line arrived.
    if (response.is_discarded())
        return "(nothing)";
    // A message takes precedence over the program number, and the number is added to accepted
    // replies only. A status is thus just "status", whatever its source.
    std::string text = response.value("type", "?");
    if (response.contains("message"))
        text += ":" + response["message"].get<std::string>();
    else if (response.contains("program") && text == "accepted")
        text += ":" + std::to_string(response["program"].get<std::int64_t>());
    return text;
}

// Turns a status into one string, such as "listening port=5000 paired=1", which can be searched
// for and compared. An error is appended only when there is one, so an exact match also shows that
// there was none.
std::string describe(const StreamDeckBridge::Status& status)
{
    return std::string(status.listening ? "listening" : "not-listening") + " port=" + std::to_string(status.port)
        + " paired=" + std::to_string(status.pairedClients) + (status.error ? " error=" + *status.error : "");
}

// Polls the condition until it holds, at most `limit`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the deadline is looked at, so one that already holds succeeds
    // even with a limit of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A child process whose standard output the test reads; killed when it outlives its wait.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments)
    {
        int pipeEnds[2];
        // Both ends close when the child starts its program. The copy made on standard output
        // below lacks that flag and stays open, so the child holds the pipe through standard
        // output alone.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return;
        output_ = UniqueFd(pipeEnds[0]);
        // Closed when the constructor returns. If the parent kept it open, reading would not reach
        // the end of the stream after the child exits.
        UniqueFd writeEnd(pipeEnds[1]);
        std::vector<char*> argv;
        // The pointers go into the caller's strings, which outlive the spawn call. The cast is
        // needed for the argument type; posix_spawn does not write to them.
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
        // The program is taken as a path, with no search through PATH. Failure is a nonzero return
        // value, after which the pid may hold anything, so it is set back to -1.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    // With no time left nothing is read, and a child still running is killed and collected. After
    // an earlier finish the pid is already -1 and this does nothing.
    ~ChildProcess() { finish(0ms); }

    bool started() const { return pid_ > 0; }

    // Everything written to standard output until the child ends it or `limit` passes; then the
    // exit status (-1 when the child had to be killed).
    std::pair<std::string, int> finish(std::chrono::milliseconds limit)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry {output_.get(), POLLIN, 0};
            // The time left is tested before poll because a negative timeout would make it wait
            // forever. The pid is tested first so that a child that did not start is not waited
            // for.
            if (pid_ <= 0 || left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            const ssize_t got = ::read(output_.get(), buffer, sizeof buffer);
            // Zero means that the child closed its output, which is the normal way out; a read
            // error ends the loop too.
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        // Reading and exiting share one deadline, so a child that closes its output but keeps
        // running is still killed on time.
        return {text, reap(deadline)};
    }

private:
    int reap(std::chrono::steady_clock::time_point deadline)
    {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        pid_t ended = 0;
        // waitpid has no timeout of its own, so it is asked without blocking every 5 ms. It is
        // asked at least once, even when the deadline has already passed.
        while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        // After the kill the blocking waitpid returns soon and leaves no zombie. ended stays 0,
        // which is how the result below becomes -1 for a killed child; one ended by another signal
        // gives -1 as well.
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        const bool exited = ended == pid_ && WIFEXITED(status);
        // Makes a second call return at once, so a process id the system has since given to
        // another process is not signalled.
        pid_ = -1;
        return exited ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    UniqueFd output_;
};

// Gives each test a started bridge, its port, a recorder of its statuses and a clock that stands
// still until advance is called. No command or thumbnail hook is installed here, so a test sets
// those it needs.
class StreamDeckBridgeTest : public ::testing::Test {
protected:
    TempHome home;
    SettingsStore settings {home.root() / "settings.json"};
    // Atomic because the bridge may read the clock on its own thread while a test moves it.
    std::atomic<std::int64_t> nowNanoseconds {0};
    Recorder statuses;
    std::atomic<int> clientDisconnects {0};
    std::unique_ptr<StreamDeckBridge> bridge;
    // Written by the status hook on the listener's thread.
    std::atomic<std::uint16_t> port {0};

    void SetUp() override
    {
        bridge = std::make_unique<StreamDeckBridge>(settings, [this] {
            return StreamDeckBridge::Clock::time_point(std::chrono::nanoseconds(nowNanoseconds.load()));
        });
        bridge->setOnStatus([this](const StreamDeckBridge::Status& status) {
            // Only a listening status without error or pairing sets the port, so a later failed
            // start leaves the working one in place.
            if (status.listening && status.pairedClients == 0 && !status.error)
                port = status.port;
            statuses.add(describe(status));
        });
        bridge->setOnClientDisconnected([this] { ++clientDisconnects; });
        // Port 0 lets the system choose. The check that follows does not wait, so the listening
        // status must have been published before start returns.
        bridge->start(0);
        ASSERT_NE(port, 0);
    }

    // The status hook writes to port, which is declared after bridge and would be destroyed before
    // it. Ending the bridge here keeps that hook from running on a dead member.
    void TearDown() override { bridge.reset(); }

    void advance(std::chrono::milliseconds by) { nowNanoseconds += std::chrono::nanoseconds(by).count(); }

    // Replies to every command at once with the request's value as the programme source.
    void answerCommands()
    {
        bridge->setOnCommand([](const StreamDeckProtocol::Request& request, StreamDeckBridge::CommandReply reply) {
            Snapshot snapshot;
            // A request without a value is answered as source 0, so a test can recognise its own
            // request by the number in the reply.
            snapshot.program = request.value.value_or(0);
            reply(snapshot);
        });
    }

    bool waitForStatus(const std::string& status, std::chrono::milliseconds limit = 3s)
    {
        // Searches all statuses recorded so far, so an equal one from earlier counts as well.
        // Tests that need a newer one take the number of events first and wait for the next.
        return statuses.waitFor([&](const auto& list) { return std::find(list.begin(), list.end(), status) != list.end(); },
                                limit);
    }

    // Pairs the client with the current code and gives back its token.
    std::string pair(LineClient& client)
    {
        // The code is read at the moment of pairing, so this also works after a renewal. It must
        // not be called within the retry delay of a failed attempt on the same connection.
        client.send(deckPairLine(bridge->pairingCode()));
        const json response = client.nextResponse();
        EXPECT_EQ(summary(response), "pair:Paired with Palomir.");
        return response.value("token", "");
    }
};

} // namespace

TEST_F(StreamDeckBridgeTest, CutsLinesAndAnswersEachOnce)
{
    answerCommands();
    // Has no line feed and is exactly as long as a line may be, so it waits in the buffer without
    // an answer until the next chunk takes it over the limit.
    const std::string overflow(StreamDeckProtocol::maximumLineBytes, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> chunks; // sent with a pause between them, so each is read alone
        std::vector<std::string> expected;
    };
    // "@" stands for the connection's token.
    const Case cases[] = {
        {"two requests in one chunk", {"cmd1cmd2"}, {"accepted:1", "accepted:2"}},
        {"one request over three chunks", {"{\"version\":1,\"type\"", ":\"command\",\"token\":\"@\",", "\"value\":7}\n"},
         {"accepted:7"}},
        {"blank line between two", {"cmd1\ncmd2"}, {"accepted:1", std::string("error:") + kTooLargeOrEmpty, "accepted:2"}},
        {"carriage return before the line feed", {"{\"version\":1,\"type\":\"command\",\"token\":\"@\",\"value\":3}\r\n"},
         {"accepted:3"}},
        {"not a request", {"{\"version\":1}\nhello\n"},
         {std::string("error:") + kUnsupported, std::string("error:") + kUnsupported}},
        // The chunk that passes the limit is dropped whole, its complete lines included.
        {"buffer past the limit", {overflow, "cmd1cmd2", "cmd3"}, {std::string("error:") + kTooLargeOrEmpty, "accepted:3"}},
    };
    for (const auto& [name, chunks, expected] : cases) {
        SCOPED_TRACE(name);
        // A connection of its own for each row, so bytes left over from one row cannot change the
        // next.
        LineClient client(port);
        const std::string token = pair(client);
        for (const auto& chunk : chunks) {
            std::string bytes = chunk;
            // Rows are written before any token exists, so their placeholders are filled in here.
            // A cmd placeholder becomes a whole line with its line feed, which is why "cmd1cmd2"
            // holds two requests and "cmd1\ncmd2" an empty line between them.
            for (int n = 1; n <= 3; ++n)
                bytes = std::regex_replace(bytes, std::regex("cmd" + std::to_string(n)), commandLine(token, "program", n));
            bytes = std::regex_replace(bytes, std::regex("@"), token);
            ASSERT_TRUE(client.send(bytes));
            // Without the pause TCP may deliver several chunks in one read, and neither the split
            // request nor the overflow would be tested.
            std::this_thread::sleep_for(50ms);
        }
        for (const auto& want : expected)
            EXPECT_EQ(summary(client.nextResponse()), want);
        // Nothing else was answered: the next line is the answer to this probe.
        client.send(commandLine(token, "program", 99));
        EXPECT_EQ(summary(client.nextResponse()), "accepted:99");
    }
}

TEST_F(StreamDeckBridgeTest, TokenCountsOnlyOnAConnectionThatPaired)
{
    answerCommands();
    LineClient first(port);
    LineClient second(port);
    const std::string firstToken = pair(first);
    // 64 hexadecimal digits, which is 32 bytes.
    ASSERT_EQ(firstToken.size(), 64u);
    EXPECT_TRUE(std::regex_match(firstToken, std::regex("[0-9A-F]{64}")));

    const std::string refused = std::string("error:") + kNotPaired;
    // The token is valid but this connection has not paired, so it is refused just as a missing
    // token is.
    second.send(commandLine(firstToken, "program", 1));
    EXPECT_EQ(summary(second.nextResponse()), refused);
    first.send(line({{"version", 1}, {"type", "command"}, {"action", "cut"}}));
    EXPECT_EQ(summary(first.nextResponse()), refused);
    // The other way round: a paired connection with a well-formed token that was not issued to it.
    first.send(commandLine(std::string(64, 'A'), "program", 1));
    EXPECT_EQ(summary(first.nextResponse()), refused);

    const std::string secondToken = pair(second);
    EXPECT_NE(secondToken, firstToken);
    // Once both connections have paired, either token works on either of them. A token is looked
    // up among all those issued, while pairing is a property of the connection.
    second.send(commandLine(firstToken, "program", 2));
    EXPECT_EQ(summary(second.nextResponse()), "accepted:2");
    first.send(commandLine(secondToken, "program", 3));
    EXPECT_EQ(summary(first.nextResponse()), "accepted:3");

    // Pairing again issues another token; the earlier one stays valid.
    const std::string again = pair(first);
    EXPECT_NE(again, firstToken);
    first.send(commandLine(firstToken, "program", 4));
    EXPECT_EQ(summary(first.nextResponse()), "accepted:4");
    // Three tokens have been issued by now, but the count is of connections.
    EXPECT_TRUE(waitForStatus("listening port=" + std::to_string(port) + " paired=2"));
}

TEST_F(StreamDeckBridgeTest, RenewedCodeForgetsEveryTokenAndPairing)
{
    answerCommands();
    LineClient client(port);
    const std::string token = pair(client);
    const std::string oldCode = bridge->pairingCode();

    bridge->renewPairingCode();
    const std::string newCode = bridge->pairingCode();
    EXPECT_TRUE(std::regex_match(newCode, std::regex("[0-9]{6}")));
    // The new code is stored as part of the renewal, so a later bridge on the same settings finds
    // it.
    EXPECT_EQ(settings.string(StreamDeckBridge::kPairingCodeKey), newCode);
    EXPECT_TRUE(waitForStatus("listening port=" + std::to_string(port) + " paired=0"));

    client.send(commandLine(token, "status"));
    EXPECT_EQ(summary(client.nextResponse()), std::string("error:") + kNotPaired);
    // The new code is random and could equal the old one, in which case sending the old code would
    // pair and not fail.
    if (oldCode != newCode) {
        client.send(deckPairLine(oldCode));
        EXPECT_EQ(summary(client.nextResponse()), std::string("pair:") + kPairMismatch);
        // The mismatch just provoked starts this connection's retry delay, and the right code
        // below would be refused until it has passed.
        advance(1100ms);
    }
    const std::string fresh = pair(client);
    // The connection is paired once more, so this refusal can only come from the old token, which
    // pairing again does not revive.
    client.send(commandLine(token, "status"));
    EXPECT_EQ(summary(client.nextResponse()), std::string("error:") + kNotPaired);
    client.send(commandLine(fresh, "program", 5));
    EXPECT_EQ(summary(client.nextResponse()), "accepted:5");
}

TEST_F(StreamDeckBridgeTest, PresetThumbnailsAndMissingHooks)
{
    LineClient client(port);
    const std::string token = pair(client);

    // No hooks installed yet.
    client.send(commandLine(token, "preset-thumbnail", 18));
    EXPECT_EQ(summary(client.nextResponse()), std::string("thumbnail:") + kThumbnailUnavailable);
    client.send(commandLine(token, "cut"));
    EXPECT_EQ(summary(client.nextResponse()), "error:Stream Deck control is unavailable.");

    // Each preset answers a different stored picture.
    std::vector<std::int64_t> asked;
    bridge->setOnPresetThumbnail([&](std::int64_t preset, StreamDeckBridge::ThumbnailReply reply) {
        // Noted before the reply is given, so the list is complete once the last answer has
        // arrived.
        asked.push_back(preset);
        switch (preset) {
        case 18: reply(std::vector<std::uint8_t> {0xFF, 0xD8, 'a', 'b', 'c'}); break;
        case 17: reply(std::nullopt); break;
        case 16: reply(std::vector<std::uint8_t>(StreamDeckBridge::kMaximumThumbnailBytes, 0)); break;
        case 15: reply(std::vector<std::uint8_t>(StreamDeckBridge::kMaximumThumbnailBytes + 1, 0)); break;
        default: reply(std::vector<std::uint8_t>()); break;
        }
    });
    struct Case {
        std::optional<std::int64_t> value;
        std::string expected;
    };
    // 0, 19 and a missing value are refused before the hook, which is why they are absent from
    // asked. An empty picture still succeeds, with empty text. The bytes FF D8 61 62 63 encode to
    // "/9hhYmM=". 349528 is 4 * 87382, as base64 writes four characters for every three bytes
    // begun.
    const Case cases[] = {
        {0, std::string("thumbnail:") + kThumbnailUnavailable},
        {19, std::string("thumbnail:") + kThumbnailUnavailable},
        {std::nullopt, std::string("thumbnail:") + kThumbnailUnavailable},
        {18, "thumbnail /9hhYmM="},
        {17, std::string("thumbnail:") + kNoThumbnail},
        {16, "thumbnail length 349528"},
        {15, std::string("thumbnail:") + kNoThumbnail},
        {1, "thumbnail "},
    };
    for (const auto& [value, expected] : cases) {
        client.send(commandLine(token, "preset-thumbnail", value));
        const json response = client.nextResponse();
        std::string got = summary(response);
        // Refusals keep only their message. Pictures add their text, or just its length when it is
        // over 100 characters, so that a failure stays readable.
        if (response.value("ok", false)) {
            const auto base64 = response["thumbnailBase64"].get<std::string>();
            got += base64.size() > 100 ? " length " + std::to_string(base64.size()) : " " + base64;
        }
        EXPECT_EQ(got, expected) << (value ? std::to_string(*value) : "no value");
    }
    EXPECT_EQ(asked, (std::vector<std::int64_t> {18, 17, 16, 15, 1}));
}

TEST_F(StreamDeckBridgeTest, ClosingAPairedConnectionEndsDriving)
{
    const std::string unpairedCount = "listening port=" + std::to_string(port) + " paired=0";
    const auto before = statuses.events().size();
    {
        LineClient unpaired(port);
        unpaired.send("\n"); // answered, so the bridge has seen the connection
        ASSERT_TRUE(unpaired.nextLine());
    }
    // The close of an unpaired connection is published too, though it leaves the paired count as
    // it was.
    ASSERT_TRUE(statuses.waitForCount(before + 1));
    EXPECT_EQ(statuses.events().back(), unpairedCount);
    // Absence cannot be waited for, so this gives a wrong call of the disconnect hook time to
    // show.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(clientDisconnects.load(), 0);

    {
        LineClient paired(port);
        pair(paired);
        ASSERT_TRUE(waitForStatus("listening port=" + std::to_string(port) + " paired=1"));
    }
    EXPECT_TRUE(eventually([&] { return clientDisconnects.load() == 1; }));
    // Read as soon as the hook has been counted, so the bridge must publish the lower count before
    // it calls the hook.
    EXPECT_EQ(statuses.events().back(), unpairedCount);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(clientDisconnects.load(), 1);
}

TEST_F(StreamDeckBridgeTest, StatusesReportTheRealListener)
{
    const std::string here = "port=" + std::to_string(port);
    bridge->renewPairingCode();
    EXPECT_TRUE(waitForStatus("listening " + here + " paired=0"));
    bridge->stop();
    // A stopped bridge still names the port it had and only the listening flag changes.
    EXPECT_TRUE(waitForStatus("not-listening " + here + " paired=0"));
    // The same text has been recorded already, so the test waits for one more event and looks at
    // the last.
    const auto before = statuses.events().size();
    bridge->renewPairingCode();
    ASSERT_TRUE(statuses.waitForCount(before + 1));
    EXPECT_EQ(statuses.events().back(), "not-listening " + here + " paired=0");

    // A port another listener holds is reported with the socket's own sentence.
    auto holder = listeningTCP(1);
    ASSERT_TRUE(holder);
    const std::uint16_t busy = localPort(holder.get());
    bridge->start(busy);
    const std::string busyText = std::to_string(busy);
    // back() needs a list that is not empty, which the statuses above ensure. The .* in the
    // pattern stands for the system's own reason, which varies.
    EXPECT_TRUE(statuses.waitFor([&](const auto& list) {
        return std::regex_match(list.back(), std::regex("not-listening port=" + busyText + " paired=0 error=Stream Deck "
                                                        "bridge could not listen on " + busyText + ": Could not listen on port "
                                                        + busyText + ": .*\\. Another application may already be using it\\."));
    })) << statuses.events().back();
}

TEST_F(StreamDeckBridgeTest, StoredPairingCodeIsKeptOnlyWhenSixNumericCharacters)
{
    struct Case {
        json stored;
        bool kept;
    };
    // Characters are counted, not bytes: the six Arabic-Indic digits take twelve bytes in UTF-8
    // and are kept. The number 123456 is replaced because it is not a string.
    const Case cases[] = {
        {"012345", true},
        {"\u0661\u0662\u0663\u0664\u0665\u0666", true}, // Arabic-Indic digits are numeric too
        {"12345", false},
        {"1234567", false},
        {"12a456", false},
        {"", false},
        {123456, false},
    };
    for (const auto& [stored, kept] : cases) {
        SCOPED_TRACE(stored.dump());
        SettingsStore store(home.root() / "codes.json");
        store.setJSON(StreamDeckBridge::kPairingCodeKey, stored);
        // The code is settled in the constructor; this bridge is never started. A stored code that
        // does not qualify is replaced by six ASCII digits, and the replacement is written back to
        // the store.
        StreamDeckBridge made(store);
        if (kept) {
            EXPECT_EQ(made.pairingCode(), stored.get<std::string>());
        } else {
            EXPECT_TRUE(std::regex_match(made.pairingCode(), std::regex("[0-9]{6}")));
            EXPECT_EQ(store.string(StreamDeckBridge::kPairingCodeKey), made.pairingCode());
        }
    }
}

TEST_F(StreamDeckBridgeTest, FailedPairsAreSpacedAndLimited)
{
    const std::string mismatch = std::string("pair:") + kPairMismatch;
    const std::string tooSoon = std::string("pair:") + kPairTooSoon;
    const std::string code = bridge->pairingCode();
    // Picks a code sure to differ from the real one, which could itself be 000000.
    const std::string wrong = code == "000000" ? "000001" : "000000";

    LineClient client(port);
    client.send(deckPairLine(wrong));
    EXPECT_EQ(summary(client.nextResponse()), mismatch);
    advance(500ms);
    client.send(deckPairLine(code)); // right, but too soon after a failure: not even checked, nor called wrong
    EXPECT_EQ(summary(client.nextResponse()), tooSoon);
    // Now 1100 ms after the failure but only 600 ms after the refusal. The attempt is checked
    // again, so a refusal for being too soon does not restart the delay.
    advance(600ms);
    // A missing code is treated as a wrong one: it gets the same answer and starts the delay.
    client.send(line({{"version", 1}, {"type", "pair"}})); // absent code
    EXPECT_EQ(summary(client.nextResponse()), mismatch);
    advance(1100ms);
    pair(client);

    LineClient guesser(port);
    for (int attempt = 1; attempt <= StreamDeckBridge::kMaximumFailedPairs; ++attempt) {
        // Steps past the retry delay so that every guess is really checked. The last one permitted
        // still gets its answer, and then the connection is closed.
        advance(2s);
        guesser.send(deckPairLine(wrong));
        EXPECT_EQ(summary(guesser.nextResponse()), mismatch) << attempt;
    }
    EXPECT_TRUE(guesser.waitForEnd());
}

TEST_F(StreamDeckBridgeTest, PairingRefusalsHoldUpOnlyTheirOwnConnection)
{
    answerCommands();
    const std::string mismatch = std::string("pair:") + kPairMismatch;
    const std::string tooSoon = std::string("pair:") + kPairTooSoon;
    const std::string code = bridge->pairingCode();
    const std::string wrong = code == "000000" ? "000001" : "000000";

    // A mistyped code on one connection does not refuse the plug-in's right one on its own.
    LineClient guesser(port);
    LineClient plugin(port);
    guesser.send(deckPairLine(wrong));
    EXPECT_EQ(summary(guesser.nextResponse()), mismatch);
    // The clock has not moved since the other connection's failure, so this pairs only because the
    // delay belongs to each connection.
    const std::string token = pair(plugin);
    // Counts from 2 because the mismatch above was the first. Attempts refused as too soon count
    // towards the limit as well, even with the right code.
    for (int attempt = 2; attempt <= StreamDeckBridge::kMaximumFailedPairs; ++attempt) {
        guesser.send(deckPairLine(code)); // within its own second: not even checked
        EXPECT_EQ(summary(guesser.nextResponse()), tooSoon) << attempt;
    }
    EXPECT_TRUE(guesser.waitForEnd());
    plugin.send(commandLine(token, "program", 3));
    EXPECT_EQ(summary(plugin.nextResponse()), "accepted:3");

    // Renewing the code forgets the pairing; each connection keeps its own delay.
    bridge->renewPairingCode();
    LineClient mistyping(port);
    mistyping.send(deckPairLine(code)); // the old code
    EXPECT_EQ(summary(mistyping.nextResponse()), mismatch);
    mistyping.send(deckPairLine(bridge->pairingCode()));
    EXPECT_EQ(summary(mistyping.nextResponse()), tooSoon);
    // This connection has no failure behind it, so the new code is accepted at once while the
    // other is still waiting.
    pair(plugin);
    // Moves the clock by exactly the delay, which is enough: an attempt at that very moment is
    // checked.
    advance(std::chrono::duration_cast<std::chrono::milliseconds>(StreamDeckBridge::kPairRetryDelay));
    pair(mistyping);
}

// Local processes spend whatever they like on wrong codes, each on its own connections; the real
// plug-in that comes after them pairs with its right code at once.
TEST_F(StreamDeckBridgeTest, GuessesOnOtherConnectionsNeverRefuseThePluginsCode)
{
    // A failed search for the program leaves NOTFOUND in the path, so the test stops here with a
    // clear message.
    ASSERT_TRUE(std::string(PALOMIR_NODE).find("NOTFOUND") == std::string::npos) << "node is needed for this test";
    std::atomic<bool> commanded = false;
    bridge->setOnCommand([&](const StreamDeckProtocol::Request&, StreamDeckBridge::CommandReply reply) {
        // The flag is set after the reply, so the status published once it is seen follows the
        // reply the plug-in is waiting for.
        reply(Snapshot {});
        commanded = true;
    });
    const std::string code = bridge->pairingCode();
    const std::string mismatch = std::string("pair:") + kPairMismatch;
    for (int guess = 0; guess < 30; ++guess) {
        // Each guess has a new connection, so each is checked and called wrong and none is refused
        // as too soon.
        LineClient guesser(port);
        char wrong[8];
        // Adds 1 to 30 to the code, so no guess can equal it; 999999 wraps to 000000. The zeros in
        // front are kept, and eight bytes hold the six digits and the terminator.
        std::snprintf(wrong, sizeof wrong, "%06d", (std::stoi(code) + 1 + guess) % 1'000'000);
        guesser.send(deckPairLine(wrong));
        EXPECT_EQ(summary(guesser.nextResponse()), mismatch) << guess;
    }

    ChildProcess plugin({PALOMIR_NODE, PALOMIR_PLUGIN_SCRIPT, std::to_string(port), code, "1"});
    ASSERT_TRUE(plugin.started());
    ASSERT_TRUE(eventually([&] { return commanded.load(); }, 10s));
    bridge->publish(Snapshot {});
    const auto [output, exitCode] = plugin.finish(10s);
    EXPECT_EQ(exitCode, 0) << output;
    // Parsing without exceptions gives a discarded value for bad output, so the check below can
    // show the output itself.
    const json seen = json::parse(output, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << output;
    EXPECT_EQ(seen["pair"]["message"], "Paired with Palomir.");
}

// The application answers commands on its main thread, later than the listener's thread answers
// what it refuses itself; the plug-in still reads its replies in the order it asked.
TEST_F(StreamDeckBridgeTest, RepliesLeaveInRequestOrderWhicheverThreadAnswers)
{
    struct Work {
        StreamDeckProtocol::Request request;
        StreamDeckBridge::CommandReply reply;
    };
    std::mutex workLock;
    std::condition_variable workChanged;
    std::deque<Work> work;
    bool finished = false;
    bridge->setOnCommand([&](const StreamDeckProtocol::Request& request, StreamDeckBridge::CommandReply reply) {
        // The hook only queues the request and returns, which leaves the listener's thread free to
        // refuse later lines while earlier ones are still unanswered.
        std::lock_guard guard(workLock);
        work.push_back({request, std::move(reply)});
        workChanged.notify_one();
    });
    // Like the application: after a pause, publish the new state, then reply. A command for
    // source 0 is dropped unanswered, which must not hold up the replies after it.
    std::thread host([&] {
        std::unique_lock guard(workLock);
        // The comma runs the wait and then tests the queue, so the loop ends only when it is
        // empty. Work queued before finished was set is still done.
        while (workChanged.wait(guard, [&] { return finished || !work.empty(); }), !work.empty()) {
            Work next = std::move(work.front());
            work.pop_front();
            // Unlocked during the pause so that the hook can queue further commands meanwhile.
            guard.unlock();
            std::this_thread::sleep_for(30ms);
            Snapshot snapshot;
            snapshot.program = next.request.value.value_or(0);
            if (snapshot.program != 0) {
                bridge->publish(snapshot);
                next.reply(snapshot);
            }
            // Lets go of the reply, answered or not, before the lock is taken back, so whatever
            // its release sets off runs without workLock held.
            next = {};
            guard.lock();
        }
    });

    LineClient client(port);
    const std::string token = pair(client);
    // The additional line feed makes an empty line between 7 and 8, and preset 0 is out of range.
    // The bridge refuses both itself, long before the host's 30 ms pause is over, and still has to
    // hold them back until their turn.
    client.send(commandLine(token, "program", 7) + "\n" + commandLine(token, "program", 8)
                + commandLine(token, "preset-thumbnail", 0));
    client.send(commandLine(token, "program", 0) + commandLine(token, "program", 9));
    std::vector<std::string> received;
    // Eight lines: three statuses, three accepted commands and two refusals. Source 0 adds none.
    // Each status comes before its own accepted reply because the host publishes first.
    for (int n = 0; n < 8; ++n)
        received.push_back(summary(client.nextResponse()));
    {
        std::lock_guard guard(workLock);
        finished = true;
        workChanged.notify_one();
    }
    host.join();
    EXPECT_EQ(received, (std::vector<std::string> {"status", "accepted:7", std::string("error:") + kTooLargeOrEmpty,
                                                   "status", "accepted:8",
                                                   std::string("thumbnail:") + kThumbnailUnavailable, "status",
                                                   "accepted:9"}));
}

TEST_F(StreamDeckBridgeTest, HTTPRequestsAreClosedUnanswered)
{
    answerCommands();
    // A valid pairing line with the right code. A bridge that skipped the HTTP header lines and
    // read on would pair, and the statuses would show it.
    const std::string body = deckPairLine(bridge->pairingCode());
    const std::vector<std::vector<std::string>> requests = {
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: "
         + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"GE", "T /?x HTTP/1.1\r\n\r\n" + body},
        {"OPTIONS * HTTP/1.1\r\n\r\n"},
    };
    for (const auto& chunks : requests) {
        SCOPED_TRACE(chunks.front());
        LineClient client(port);
        for (const auto& chunk : chunks) {
            client.send(chunk);
            std::this_thread::sleep_for(50ms);
        }
        // Waits for a line that must not come, since even an error message would be an answer to
        // the HTTP sender. The connection has to end as well.
        EXPECT_FALSE(client.nextLine(500ms));
        EXPECT_TRUE(client.waitForEnd());
    }
    // Looks through every status of the test, because a pairing undone by the close would no
    // longer show in the last one.
    for (const auto& status : statuses.events())
        EXPECT_EQ(status.find("paired=1"), std::string::npos) << status;

    // A word that only starts like a method is a request like any other.
    LineClient client(port);
    client.send("GETS\n");
    EXPECT_EQ(summary(client.nextResponse()), std::string("error:") + kUnsupported);
}

TEST_F(StreamDeckBridgeTest, StatusLinesAndRepliesFromOtherThreadsStayWhole)
{
    constexpr int kLines = 10'000;
    // Large thumbnails keep writers waiting on a full socket, where two unguarded writers could
    // splice their lines.
    constexpr int kThumbnails = 20;
    // 10,000 / 20 is 500, so a picture goes out at replies 0, 500 and so on up to 9,500, which
    // makes 20.
    constexpr int kLinesPerThumbnail = kLines / kThumbnails;
    std::mutex keptLock;
    StreamDeckBridge::CommandReply commandReply;
    StreamDeckBridge::ThumbnailReply thumbnailReply;
    // The reply is kept and called again and again later, from a thread that is not the
    // listener's. Each call has to produce a line of its own.
    bridge->setOnCommand([&](const StreamDeckProtocol::Request&, StreamDeckBridge::CommandReply reply) {
        std::lock_guard guard(keptLock);
        commandReply = std::move(reply);
    });
    bridge->setOnPresetThumbnail([&](std::int64_t, StreamDeckBridge::ThumbnailReply reply) {
        std::lock_guard guard(keptLock);
        thumbnailReply = std::move(reply);
    });
    LineClient client(port);
    LineClient unpaired(port);
    const std::string token = pair(client);
    client.send(commandLine(token, "status") + commandLine(token, "preset-thumbnail", 1));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(keptLock);
        return commandReply && thumbnailReply;
    }));

    // Statuses and replies carry different marks: program 2 with 1.25 seconds, and preview 3 with
    // automatic iris. A line mixed from both matches neither and is counted as something else.
    Snapshot published;
    published.program = 2;
    published.transitionSeconds = 1.25;
    Snapshot replied;
    replied.preview = 3;
    replied.autoIris = true;
    // 50,000 bytes become 66,668 characters of base64, so each of these lines is far longer than
    // the others.
    const std::vector<std::uint8_t> picture(50'000, 0xAB);
    std::thread publisher([&] {
        for (int i = 1; i <= kLines; ++i) {
            Snapshot next = published;
            next.preview = i;
            bridge->publish(next);
        }
    });
    std::thread replier([&] {
        std::lock_guard guard(keptLock);
        for (int i = 0; i < kLines; ++i) {
            commandReply(replied);
            if (i % kLinesPerThumbnail == 0)
                thumbnailReply(picture);
        }
    });

    // Every reply arrives; a status may be superseded by a newer one while the client lags, so the
    // statuses arrive in order and end with the last one published.
    const std::string expectedPicture = Base64::encode(picture);
    std::map<std::string, int> counts;
    std::vector<std::int64_t> statusOrder;
    // Runs until all replies and the last status have come. Looking up a count creates its entry,
    // and "broken" and "other" appear only when such a line was seen, so the comparison below also
    // proves that there were none.
    while (counts["accepted"] < kLines || counts["thumbnail"] < kThumbnails
           || statusOrder.empty() || statusOrder.back() != kLines) {
        const json response = client.nextResponse(10s);
        if (!response.is_object()) {
            ++counts["broken"];
            break;
        }
        if (response["type"] == "status" && response["program"] == 2 && response["transitionSeconds"] == 1.25)
            statusOrder.push_back(response["preview"].get<std::int64_t>());
        else if (response["type"] == "accepted" && response["preview"] == 3 && response["autoIris"] == true)
            ++counts["accepted"];
        else if (response["type"] == "thumbnail" && response["thumbnailBase64"] == expectedPicture)
            ++counts["thumbnail"];
        else
            ++counts["other"];
    }
    client.close(); // lets the writers finish even when a line was broken
    publisher.join();
    replier.join();
    EXPECT_EQ(counts, (std::map<std::string, int> {{"accepted", kLines}, {"thumbnail", kThumbnails}}));
    // Finds neighbours where the second is not greater than the first. Finding none means that the
    // numbers rise throughout, with gaps allowed but no repeats.
    EXPECT_TRUE(std::adjacent_find(statusOrder.begin(), statusOrder.end(), std::greater_equal<>()) == statusOrder.end());

    // Status lines go to paired connections only.
    unpaired.send("\n");
    EXPECT_EQ(summary(unpaired.nextResponse()), std::string("error:") + kTooLargeOrEmpty);
}

TEST_F(StreamDeckBridgeTest, APeerThatStopsReadingHoldsUpNobody)
{
    // Far more reply bytes than the stalled socket takes, yet fewer than a connection may queue.
    constexpr int kThumbnails = 20;
    constexpr std::int64_t kStatuses = 1000;
    std::mutex keptLock;
    StreamDeckBridge::ThumbnailReply thumbnailReply;
    bridge->setOnPresetThumbnail([&](std::int64_t, StreamDeckBridge::ThumbnailReply reply) {
        std::lock_guard guard(keptLock);
        thumbnailReply = std::move(reply);
    });
    // A small receive buffer fills soon when nobody reads, after which the bridge can send this
    // peer nothing more.
    constexpr int kSmallReceiveBuffer = 4096;
    LineClient stalled(port, kSmallReceiveBuffer);
    LineClient reading(port);
    const std::string token = pair(stalled);
    pair(reading);
    stalled.send(commandLine(token, "preset-thumbnail", 1));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(keptLock);
        return bool(thumbnailReply);
    }));

    // The largest picture permitted. At 349,528 characters each, twenty of them come to nearly 7
    // million bytes for the stalled connection.
    const std::vector<std::uint8_t> picture(StreamDeckBridge::kMaximumThumbnailBytes, 0x5A);
    std::atomic<int> handedOn = 0;
    auto main = std::async(std::launch::async, [&] {
        std::lock_guard guard(keptLock);
        // All pictures are handed over before the first status, so the stalled peer can later read
        // twenty thumbnails and then statuses.
        for (int i = 0; i < kThumbnails; ++i, ++handedOn)
            thumbnailReply(picture);
        for (std::int64_t program = 1; program <= kStatuses; ++program, ++handedOn) {
            Snapshot snapshot;
            snapshot.program = program;
            bridge->publish(snapshot);
        }
    });
    // A reply or publication held by the stalled peer would stop the count for good; a busy
    // machine only slows it.
#if defined(PALOMIR_UNDER_TSAN)
    constexpr auto kStillness = 30s; // what takes milliseconds runs many times slower under ThreadSanitizer
#else
    constexpr auto kStillness = 3s;
#endif
    bool returned = true;
    // Measures progress, not total time: each round waits for kStillness and fails only if
    // handedOn did not move during it.
    for (int seen = handedOn; main.wait_for(kStillness) != std::future_status::ready; seen = handedOn) {
        if (handedOn == seen) {
            returned = false;
            stalled.close(); // frees a sender held by the stalled peer, so the wait below ends
            break;
        }
    }
    // The thread must have ended before an assertion can leave the test, because it uses variables
    // that live here.
    main.wait();
    ASSERT_TRUE(returned) << "replying or publishing waited for a peer that stopped reading";

    // Collects the source numbers of the statuses up to the last one published and skips other
    // lines. It stops early when no line arrives within 5 s.
    auto lastProgram = [](LineClient& client) {
        std::vector<std::int64_t> programs;
        while (programs.empty() || programs.back() != kStatuses) {
            const json response = client.nextResponse(5s);
            if (!response.is_object())
                break;
            if (response["type"] == "status")
                programs.push_back(response["program"].get<std::int64_t>());
        }
        return programs;
    };
    const auto seenByReader = lastProgram(reading);
    ASSERT_FALSE(seenByReader.empty());
    EXPECT_EQ(seenByReader.back(), kStatuses);

    // Reading again, the stalled peer gets every reply, then the newest statuses in order.
    for (int i = 0; i < kThumbnails; ++i) {
        const json response = stalled.nextResponse(5s);
        EXPECT_EQ(response.value("type", ""), "thumbnail") << i;
        EXPECT_EQ(response.value("thumbnailBase64", "").size(), Base64::encode(picture).size()) << i;
    }
    const auto seenByStalled = lastProgram(stalled);
    ASSERT_FALSE(seenByStalled.empty());
    EXPECT_EQ(seenByStalled.back(), kStatuses);
    EXPECT_TRUE(std::is_sorted(seenByStalled.begin(), seenByStalled.end()));
    // The statuses kept for a lagging connection have an upper limit. Older ones give way to
    // newer, so the last is still the final one published.
    EXPECT_LE(seenByStalled.size(), StreamDeckBridge::kMaximumQueuedStatuses);
}

TEST_F(StreamDeckBridgeTest, NodePluginPairsCommandsAndFollowsStatus)
{
    ASSERT_TRUE(std::string(PALOMIR_NODE).find("NOTFOUND") == std::string::npos) << "node is needed for this test";
    std::atomic<bool> commanded = false;
    std::string action;
    bridge->setOnCommand([&](const StreamDeckProtocol::Request& request, StreamDeckBridge::CommandReply reply) {
        // Written before the atomic flag is set and read only after the flag has been seen, so the
        // string needs no lock.
        action = request.action.value_or("");
        // The values differ between neighbouring fields, so fields swapped on the way to JSON
        // would show in the comparison below.
        reply(Snapshot {4, 2, true, false, true, false, true, 2.5});
        commanded = true;
    });
    constexpr int kStatusLines = 5;
    // The last argument is the number of statuses the script collects before it prints its result
    // and exits.
    ChildProcess plugin({PALOMIR_NODE, PALOMIR_PLUGIN_SCRIPT, std::to_string(port), bridge->pairingCode(),
                         std::to_string(kStatusLines)});
    ASSERT_TRUE(plugin.started());
    ASSERT_TRUE(eventually([&] { return commanded.load(); }, 10s));
    for (int program = 1; program <= kStatusLines; ++program) {
        Snapshot snapshot;
        snapshot.program = program;
        bridge->publish(snapshot);
    }

    const auto [output, exitCode] = plugin.finish(10s);
    EXPECT_EQ(exitCode, 0) << output;
    const json seen = json::parse(output, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << output;
    EXPECT_EQ(action, "cut");
    EXPECT_EQ(seen["pair"]["message"], "Paired with Palomir.");
    EXPECT_EQ(seen["accepted"], json::parse(R"({"version":1,"type":"accepted","ok":true,"program":4,"preview":2,)"
                                            R"("recording":true,"streaming":false,"fadeToBlack":true,"autoFocus":false,)"
                                            R"("autoIris":true,"transitionSeconds":2.5})"));
    // All five are expected, in the order they were published, even though they follow each other
    // without a pause.
    EXPECT_EQ(seen["statuses"], json::parse("[1,2,3,4,5]"));
}

// Local processes holding every connection place idle cannot lock the plug-in out until the idle
// limit: the plug-in that comes next takes the place of the oldest unpaired one, and a plug-in
// that paired before keeps its own.
TEST_F(StreamDeckBridgeTest, IdleConnectionsFillingEveryPlaceMakeWayForThePlugin)
{
    ASSERT_TRUE(std::string(PALOMIR_NODE).find("NOTFOUND") == std::string::npos) << "node is needed for this test";
    std::atomic<int> commands = 0;
    bridge->setOnCommand([&](const StreamDeckProtocol::Request& request, StreamDeckBridge::CommandReply reply) {
        Snapshot snapshot;
        snapshot.program = request.value.value_or(0);
        reply(snapshot);
        ++commands;
    });
    // Connected first, so it is older than all the idle ones. If age alone decided who makes way,
    // this connection would be the one closed.
    LineClient paired(port);
    const auto token = pair(paired);
    std::vector<std::unique_ptr<LineClient>> idle;
    // The 1 is the paired connection, so together they fill exactly the number of places the
    // server has.
    while (idle.size() + 1 < PalomirTCPServer::kMaxConnections) {
        idle.push_back(std::make_unique<LineClient>(port));
        ASSERT_TRUE(idle.back()->connected());
    }
    // Every place is taken once the last idle connection has been seen.
    ASSERT_TRUE(idle.back()->send("\n"));
    ASSERT_TRUE(idle.back()->nextLine(10s));

    ChildProcess plugin({PALOMIR_NODE, PALOMIR_PLUGIN_SCRIPT, std::to_string(port), bridge->pairingCode(), "1"});
    ASSERT_TRUE(plugin.started());
    EXPECT_TRUE(idle.front()->waitForEnd(10s)) << "the oldest unpaired connection made way";
    // Paired and answered, the plug-in waits for a status.
    ASSERT_TRUE(eventually([&] { return commands.load() == 1; }, 10s));
    bridge->publish(Snapshot {});
    const auto [output, exitCode] = plugin.finish(10s);
    EXPECT_EQ(exitCode, 0) << output;

    ASSERT_TRUE(paired.send(commandLine(token, "cut", 7)));
    json response = paired.nextResponse();
    // The status published for the plug-in went to this connection too and may be waiting ahead of
    // the reply.
    while (response.value("type", "") == "status")
        response = paired.nextResponse();
    // The 7 sent with the command comes back, so the connection is still open and its pairing
    // still holds.
    EXPECT_EQ(summary(response), "accepted:7");
}
