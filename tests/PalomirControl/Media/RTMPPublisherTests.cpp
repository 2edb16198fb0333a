/*
 * Drives the publisher through connections to a scripted server and checks both ends: the states
 * reported to the callback and the bytes the server received. Each scenario sets the server's
 * behaviour, starts a publisher, waits for a state and then inspects the recorded messages. States
 * and messages arrive from other threads, so the tests wait for a condition before they read a
 * snapshot. The log is declared before the publisher because the callback points into it and must
 * stay valid until the publisher is gone.
 */
#include "Media/RTMPPublisher.h"

#include "ScriptedRTMPServer.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/StandardErrorCapture.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace palomir;
using namespace palomir::test;
using State = RTMPPublisher::State;

namespace {

// A distinctive text, so that it can be searched for in message payloads, where it must appear,
// and in the trace, where it must not.
constexpr const char* kStreamKey = "live_8841_secretkey";
// Keeps the timeout test quick while staying well below the five seconds that test waits for the
// failure.
constexpr std::chrono::milliseconds kShortAnswerLimit {300};

// Every state the publisher reported, in order.
class StateLog {
public:
    // The returned function captures this log, so the log has to outlive any publisher that holds
    // it.
    RTMPPublisher::OnState callback()
    {
        return [this](const State& state) {
            std::lock_guard guard(lock_);
            states_.push_back(state);
        };
    }
    // Returns a copy, so a test can walk the list while further states are being added.
    std::vector<State> states() const
    {
        std::lock_guard guard(lock_);
        return states_;
    }
    std::optional<State> last() const
    {
        std::lock_guard guard(lock_);
        return states_.empty() ? std::nullopt : std::optional(states_.back());
    }
    // Applies the condition to the newest state only and counts an empty log as not done. A state
    // that was followed by another before the check is still found through states().
    bool waitFor(const std::function<bool(const State&)>& done, std::chrono::milliseconds limit = std::chrono::seconds(3)) const
    {
        return palomir::test::waitFor([&] { auto state = last(); return state && done(*state); }, limit);
    }

private:
    mutable std::mutex lock_;
    std::vector<State> states_;
};

bool isFailed(const State& state) { return state.kind == State::Kind::failed; }
bool isPublishing(const State& state) { return state.kind == State::Kind::publishing; }

// Gives the first message with that command, or null. The pointer leads into the caller's vector,
// so pass a named copy that stays alive, not the temporary that messages() returns.
const ReceivedMessage* find(const std::vector<ReceivedMessage>& messages, const std::string& command)
{
    for (const auto& received : messages)
        if (received.command == command)
            return &received;
    return nullptr;
}

bool contains(const RTMP::Bytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Needs at least four bytes and does not check for them. For example 00 26 25 A0 gives 2,500,000.
std::uint32_t bigEndian32(const RTMP::Bytes& bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

// Accepted addresses show the rules: the scheme ignores case, a missing port becomes 1935,
// brackets around an IPv6 host are removed, the query is dropped, and an application path may be
// empty or contain slashes. An empty host, port 0 and a port above 65535 are refused.
TEST(RTMPPublisher, DestinationAddresses)
{
    using Address = RTMPPublisher::Destination::Address;
    struct Case {
        const char* url;
        std::optional<Address> expected;
    };
    const Case cases[] = {
        {"rtmp://example.test/live", Address {"example.test", 1935, "live"}},
        {"RTMPT://example.test:1940/a/b", Address {"example.test", 1940, "a/b"}},
        {"rtmp://example.test/live/x?token=1", Address {"example.test", 1935, "live/x"}},
        {"rtmp://[::1]:1936/app", Address {"::1", 1936, "app"}},
        {"rtmp://example.test", Address {"example.test", 1935, ""}},
        {"rtmps://example.test/live", std::nullopt},
        {"http://example.test/live", std::nullopt},
        {"rtmp:///live", std::nullopt},
        {"rtmp://example.test:70000/live", std::nullopt},
        {"rtmp://example.test:0/live", std::nullopt},
        {"example.test/live", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ((RTMPPublisher::Destination {c.url, "key"}.parsed()), c.expected) << c.url;
}

TEST(RTMPPublisher, PublishesThroughTheWholeExchangeAndStops)
{
    RTMPServerBehaviour behaviour;
    // The answer is 1 + 1536 + 1536 = 3073 bytes, so it arrives as 1000, 1000, 1000 and 73 bytes,
    // with no cut on a boundary between its parts. The publisher must therefore gather bytes
    // across reads.
    behaviour.handshakePiece = 1000; // S0, S1 and S2 in four pieces
    behaviour.windowSize = 0;        // so every received chunk is acknowledged
    ScriptedRTMPServer server(behaviour);
    // Taken after the server exists and before the publisher does, so the comparison at the end is
    // about the publisher's threads.
    const auto threadsBefore = threadCount();
    StandardErrorCapture trace;
    // Lives outside the inner block, so the publisher is destroyed first and the full list of
    // states can be checked afterwards.
    StateLog log;
    {
        RTMPPublisher publisher;
        const RTMP::Bytes frame {0, 0, 0, 2, 0x65, 0x88};
        // Before start there is no connection, so the frame is refused.
        EXPECT_FALSE(publisher.send(frame, 0, true));

        publisher.start({server.url("/live"), kStreamKey}, log.callback());
        ASSERT_TRUE(log.waitFor(isPublishing)) << log.last()->description();
        EXPECT_TRUE(publisher.isPublishing());

        EXPECT_EQ(server.commands(), (std::vector<std::string> {"connect", "releaseStream", "FCPublish", "createStream", "publish"}));
        // One snapshot serves the checks below, since the pointers from find lead into it.
        const auto messages = server.messages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[0].message.type, 5); // window acknowledgement size first
        EXPECT_EQ(bigEndian32(messages[0].message.payload), RTMPPublisher::kDefaultWindowSize);
        EXPECT_EQ(server.clientChunkSize(), RTMP::preferredChunkSize);
        // One version byte plus the 1536 bytes of C1.
        EXPECT_EQ(server.c0c1().size(), 1537u);
        EXPECT_EQ(server.c0c1()[0], RTMP::version);
        // The handshake asks the client to echo the server's random block unchanged.
        EXPECT_EQ(server.c2(), server.s1());
        EXPECT_TRUE(contains(find(messages, "connect")->message.payload, server.url("/live")));
        EXPECT_TRUE(contains(find(messages, "releaseStream")->message.payload, kStreamKey));
        const auto* publish = find(messages, "publish");
        // The same stream number must appear in publish, in the media messages and as the value of
        // deleteStream, so the publisher has to carry it through the whole session.
        EXPECT_EQ(publish->message.messageStreamID, 7u);
        EXPECT_TRUE(contains(publish->message.payload, kStreamKey));
        EXPECT_TRUE(contains(publish->message.payload, "live"));

        EXPECT_TRUE(publisher.sendVideoHeader(RTMP::Bytes {1, 0x42, 0xC0, 0x1E}));
        // 20,000,000 is above 0xFFFFFF (16,777,215), the limit of the three-byte timestamp field,
        // so these frames exercise the extended timestamp as well.
        EXPECT_TRUE(publisher.send(frame, 20'000'000, true));
        EXPECT_TRUE(publisher.send(frame, 20'000'040, false));
        EXPECT_TRUE(publisher.sendAudioHeader(RTMP::Bytes {0x12, 0x10}));
        EXPECT_TRUE(publisher.send(RTMP::Bytes {0x21, 0x10}, 20'000'010));
        // send returning true does not mean that the server has parsed the message yet. The five
        // expected are three video messages (type 9) and two audio messages (type 8), headers
        // included.
        ASSERT_TRUE(server.waitFor([](const ScriptedRTMPServer& s) {
            const auto all = s.messages();
            return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.message.type == 8 || r.message.type == 9; }) == 5;
        }));
        struct Media {
            std::uint8_t type;
            std::uint32_t timestamp;
            RTMP::Bytes payload;
        };
        std::vector<Media> media;
        std::vector<std::uint32_t> acknowledged;
        for (const auto& received : server.messages()) {
            if (received.message.type == 8 || received.message.type == 9) {
                EXPECT_EQ(received.message.messageStreamID, 7u);
                media.push_back({received.message.type, received.message.timestamp, received.message.payload});
            } else if (received.message.type == 3) {
                // A type 3 message is an acknowledgement, and its payload is a running count of
                // bytes received.
                acknowledged.push_back(bigEndian32(received.message.payload));
            }
        }
        ASSERT_EQ(media.size(), 5u);
        // 0x17 joins frame type 1 (key frame) with codec 7 (AVC). The 0 after it marks a decoder
        // configuration, three zero bytes give the composition offset, and the caller's bytes
        // follow unchanged.
        EXPECT_EQ(media[0].payload, (RTMP::Bytes {0x17, 0, 0, 0, 0, 1, 0x42, 0xC0, 0x1E}));
        // The same layout with 1 in the second byte, which marks coded frames rather than a
        // configuration.
        EXPECT_EQ(media[1].payload, (RTMP::Bytes {0x17, 1, 0, 0, 0, 0, 0, 0, 2, 0x65, 0x88}));
        EXPECT_EQ(media[1].timestamp, 20'000'000u);
        // Frame type 2 in the upper half marks a frame that is not a key frame.
        EXPECT_EQ(media[2].payload[0], 0x27);
        // 0xAF stands for AAC with the fixed rate, size and stereo bits that FLV uses for it. The
        // next byte tells the configuration (0) from raw audio (1).
        EXPECT_EQ(media[3].payload, (RTMP::Bytes {0xAF, 0, 0x12, 0x10}));
        EXPECT_EQ(media[4].payload, (RTMP::Bytes {0xAF, 1, 0x21, 0x10}));
        // Acknowledgements count every byte received, the handshake included.
        ASSERT_FALSE(acknowledged.empty());
        // Works only because a window size of 0 makes the publisher acknowledge each chunk; with a
        // larger window the last count could lag behind the bytes sent.
        EXPECT_EQ(acknowledged.back(), server.bytesSent());

        publisher.stop();
        // The state is read straight after the call, so stop must have reached idle by the time it
        // returns.
        EXPECT_EQ(publisher.state(), State::idle());
        ASSERT_TRUE(server.waitFor([](const ScriptedRTMPServer& s) { return s.clientClosed(); }));
        const auto afterStop = server.messages();
        const auto* deleteStream = find(afterStop, "deleteStream");
        // Ends the test here if the message is missing, since the next line dereferences the
        // pointer.
        ASSERT_NE(deleteStream, nullptr);
        EXPECT_EQ(deleteStream->values, std::vector<double> {7});
        EXPECT_EQ(server.commands().back(), "deleteStream");
        EXPECT_FALSE(publisher.send(frame, 0, true));

        publisher.stop(); // idle already: no second report
    }
    // Comparing the whole list also proves that the second stop and the refused sends added no
    // report.
    EXPECT_EQ(log.states(), (std::vector<State> {State::connecting(), State::publishing(), State::idle()}));
    // Threads may take a moment to disappear after the publisher is destroyed, so the count is
    // polled. Fewer than before is accepted too.
    EXPECT_TRUE(waitFor([&] { return threadCount() <= threadsBefore; }, std::chrono::seconds(3)));
    const auto text = trace.text();
    // Shows that the trace was really captured; without this, the missing key in the next check
    // would prove nothing.
    EXPECT_NE(text.find("[rtmp] "), std::string::npos);
    EXPECT_EQ(text.find(kStreamKey), std::string::npos);
}

// Each server breaks off at a different step, and the publisher must turn that into one exact
// sentence. The behaviour is changed through cases.back(), right after the entry is added, so each
// change applies to that entry alone.
TEST(RTMPPublisher, ServersThatRefuseOrMisbehaveFailWithASentence)
{
    struct Case {
        const char* name;
        RTMPServerBehaviour behaviour;
        std::string sentence;
    };
    std::vector<Case> cases;
    // The version the server sent is quoted in the message, so the 6 here must match the value set
    // on the next line.
    cases.push_back({"wrong version", {}, "The server answered with RTMP version 6, which Palomir does not speak."});
    cases.back().behaviour.version = 6;
    cases.push_back({"connect rejected", {}, "The streaming server rejected the connection. Check the address and stream key."});
    cases.back().behaviour.rejectConnect = true;
    // The server's status code is put into the sentence in parentheses, so this text depends on
    // the publishCode set below.
    cases.push_back({"bad stream key", {}, "The streaming server refused the stream (NetStream.Publish.BadName). Check the address and stream key."});
    cases.back().behaviour.publishLevel = "error";
    cases.back().behaviour.publishCode = "NetStream.Publish.BadName";
    cases.push_back({"huge message", {}, "The streaming server sent an implausibly large message."});
    cases.back().behaviour.hugeMessage = true;
    cases.push_back({"closed instead of answering", {}, "The streaming server closed the connection."});
    cases.back().behaviour.closeOnPublish = true;

    for (const auto& c : cases) {
        ScriptedRTMPServer server(c.behaviour);
        StateLog log;
        RTMPPublisher publisher;
        publisher.start({server.url(), kStreamKey}, log.callback());
        ASSERT_TRUE(log.waitFor(isFailed)) << c.name;
        EXPECT_EQ(publisher.state(), State::failed(c.sentence)) << c.name;
        // Even an attempt that fails early first reports that it is connecting.
        EXPECT_EQ(log.states().front(), State::connecting()) << c.name;
        EXPECT_FALSE(publisher.send(RTMP::Bytes {1}, 0)) << c.name;
    }
}

// Silence and an unhelpful status must both run into the answer limit and give the same sentence.
TEST(RTMPPublisher, AServerThatNeverConfirmsFailsAfterTheAnswerLimit)
{
    struct Case {
        const char* name;
        RTMPServerBehaviour behaviour;
    };
    std::vector<Case> cases;
    cases.push_back({"no handshake answer", {}});
    cases.back().behaviour.answerHandshake = false;
    // Any status but the start of publishing leaves the publisher waiting, media refused.
    cases.push_back({"other status", {}});
    cases.back().behaviour.publishCode = "NetStream.Publish.Idle";

    for (const auto& c : cases) {
        ScriptedRTMPServer server(c.behaviour);
        StateLog log;
        RTMPPublisher publisher(kShortAnswerLimit);
        // Read before start, so the measured time covers the whole wait. Only a lower limit is
        // checked, which a slow machine cannot break.
        const auto started = std::chrono::steady_clock::now();
        publisher.start({server.url(), kStreamKey}, log.callback());
        // The exchange is still open at this point, so the header is refused rather than queued.
        EXPECT_FALSE(publisher.sendVideoHeader(RTMP::Bytes {1})) << c.name;
        ASSERT_TRUE(log.waitFor(isFailed, std::chrono::seconds(5))) << c.name;
        EXPECT_GE(std::chrono::steady_clock::now() - started, kShortAnswerLimit) << c.name;
        EXPECT_EQ(publisher.state(), State::failed("The streaming server did not answer in time.")) << c.name;
        // Connecting and failed, with nothing reported in between or twice.
        EXPECT_EQ(log.states().size(), 2u) << c.name;
    }
}

// There is no waiting here: both failures are read straight after start, so start must report a
// bad address and a refused connection before it returns.
TEST(RTMPPublisher, AddressesThatCannotBeReached)
{
    StateLog log;
    RTMPPublisher publisher;
    publisher.start({"rtmps://127.0.0.1/live", kStreamKey}, log.callback());
    EXPECT_EQ(log.states(), (std::vector<State> {State::connecting(), State::failed("That is not a valid RTMP address.")}));

    publisher.start({"rtmp://127.0.0.1:" + std::to_string(closedPort()) + "/live", kStreamKey}, log.callback());
    const auto state = publisher.state();
    ASSERT_TRUE(isFailed(state));
    // Only the beginning is compared, because the port number differs from run to run.
    EXPECT_TRUE(state.message.starts_with("Could not reach the streaming server: Could not connect to 127.0.0.1:")) << state.message;
    // The second start first stopped the failed attempt.
    EXPECT_EQ(log.states()[2], State::idle());
}

// The second start replaces a connection that may still be in its handshake. The old connection's
// end must not be taken for the end of the new one.
TEST(RTMPPublisher, ARestartIsNotEndedByTheReplacedConnection)
{
    ScriptedRTMPServer server;
    StateLog log;
    RTMPPublisher publisher;
    publisher.start({server.url(), kStreamKey}, log.callback());
    publisher.start({server.url(), kStreamKey}, log.callback());
    ASSERT_TRUE(log.waitFor(isPublishing));
    // A notice that should not come cannot be waited for, so the test gives it a fixed time to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // time for a stale close notice
    EXPECT_TRUE(publisher.isPublishing());
    EXPECT_EQ(server.connections(), 2);
    const auto states = log.states();
    // The single idle comes from the second start stopping the first attempt. A second one would
    // mean the new session had been ended.
    EXPECT_EQ(std::count(states.begin(), states.end(), State::idle()), 1);
    EXPECT_EQ(std::count_if(states.begin(), states.end(), isFailed), 0);
}
