/*
 * Feeds camera-side RTSP byte streams to the reader and checks what it reports, when it stops and
 * how many bytes it keeps back. Builder functions assemble the streams, a recording visitor turns
 * each callback into a line of text, and the tests compare those lines with the expected ones.
 * Reading halts at each reply, so a test must call resume before later items appear. The cases
 * cover arbitrary splits, pausing, payloads read in place and the limit on held bytes.
 */
#include "Media/RTSPInterleavedReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palomir {
namespace {

std::vector<std::uint8_t> asBytes(std::string_view text) { return {text.begin(), text.end()}; }

// The length goes out high byte first: 300 becomes 0x01, 0x2C. It must fit 16 bits, or the header
// would disagree with the payload that follows.
std::vector<std::uint8_t> interleavedFrame(std::uint8_t channel, std::size_t length, std::uint8_t fill)
{
    std::vector<std::uint8_t> out {'$', channel, std::uint8_t(length >> 8), std::uint8_t(length)};
    // Only bytes past the four header ones take the fill, so length 0 leaves a bare header.
    out.resize(4 + length, fill);
    return out;
}

// What the reader made of the bytes, one line per item.
struct ReadItems final : RTSPInterleavedReader::Visitor {
    std::vector<std::string> items;
    // Where each packet's payload lay, to tell a read in place from a copy.
    std::vector<const std::uint8_t*> payloads;

    void packet(std::uint8_t channel, std::span<const std::uint8_t> payload) override
    {
        // Shows the size and the first and last payload bytes, so a payload shifted by one byte
        // into a neighbouring message shows up. An empty payload gives "--", since front() and
        // back() need at least one byte.
        items.push_back("packet " + std::to_string(channel) + " " + std::to_string(payload.size()) + " "
                        + (payload.empty() ? std::string("-") : std::string(1, char(payload.front())))
                        + (payload.empty() ? std::string("-") : std::string(1, char(payload.back()))));
        payloads.push_back(payload.data());
    }
    void reply(RTSPReply reply) override
    {
        items.push_back("reply " + std::to_string(reply.status) + " " + reply.body.value_or("-"));
    }
    void skipped() override { items.push_back("skipped"); }
};

// Reads the pieces in order, resuming after each reply as the client does once it acted on it.
std::vector<std::string> readInPieces(const std::vector<std::span<const std::uint8_t>>& pieces, std::size_t& held)
{
    // The 1 MiB limit is far above the stream's size, so it plays no part here.
    RTSPInterleavedReader reader(1 << 20);
    ReadItems recorder;
    for (const auto piece : pieces) {
        EXPECT_TRUE(reader.read(piece, recorder));
        // One piece can hold several replies, and each pauses the reader again, hence a loop
        // rather than a single resume.
        while (reader.isPaused())
            EXPECT_TRUE(reader.resume(recorder));
    }
    held = reader.heldBytes();
    return recorder.items;
}

// A camera's side of a connection: packets on the video, sound and report channels and on one no
// SETUP named, replies with and without a body, a request the camera sent, an empty packet.
std::vector<std::uint8_t> cameraSide()
{
    std::vector<std::uint8_t> stream;
    const auto add = [&](const std::vector<std::uint8_t>& more) { stream.insert(stream.end(), more.begin(), more.end()); };
    add(asBytes("RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 12\r\n\r\n"));
    add(interleavedFrame(0, 300, 'v'));
    add(interleavedFrame(1, 28, 'r'));
    add(interleavedFrame(2, 17, 'a'));
    add(interleavedFrame(9, 5, 'x'));
    add(asBytes("ANNOUNCE rtsp://cam/ RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 4\r\n\r\nv=0\n"));
    add(interleavedFrame(0, 0, 0));
    add(asBytes("RTSP/1.0 200 OK\r\nCSeq: 5\r\nContent-Length: 2\r\n\r\nok"));
    add(interleavedFrame(0, 1, 'e'));
    return stream;
}

// The camera's request leaves one "skipped", and its four-byte body must not surface as an item of
// its own.
const std::vector<std::string> kCameraSideItems {
    "reply 200 -", "packet 0 300 vv", "packet 1 28 rr", "packet 2 17 aa", "packet 9 5 xx",
    "skipped", "packet 0 0 --", "reply 200 ok", "packet 0 1 ee",
};

TEST(RTSPInterleavedReader, SplitAtEveryByteTheStreamReadsAlike)
{
    const auto stream = cameraSide();
    const std::span<const std::uint8_t> all(stream);
    std::size_t held = 0;
    EXPECT_EQ(readInPieces({all}, held), kCameraSideItems);
    EXPECT_EQ(held, 0u);
    // Both pieces are non-empty at every cut, which falls in turn inside packet headers, payloads,
    // reply heads and bodies.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        ASSERT_EQ(readInPieces({all.first(cut), all.subspan(cut)}, held), kCameraSideItems) << "cut at " << cut;
        ASSERT_EQ(held, 0u) << "cut at " << cut;
    }
    std::vector<std::span<const std::uint8_t>> single;
    for (std::size_t at = 0; at < stream.size(); ++at)
        single.push_back(all.subspan(at, 1));
    EXPECT_EQ(readInPieces(single, held), kCameraSideItems);
    EXPECT_EQ(held, 0u);
}

TEST(RTSPInterleavedReader, AReplyPausesTheReadingUntilResumed)
{
    const auto stream = cameraSide();
    RTSPInterleavedReader reader(1 << 20);
    ReadItems recorder;
    ASSERT_TRUE(reader.read(stream, recorder));
    EXPECT_EQ(recorder.items, (std::vector<std::string> {"reply 200 -"}));
    EXPECT_TRUE(reader.isPaused());
    // This packet arrives behind unread bytes of the stream, so it must come out last: the first
    // resume ends at the second reply, the next reads "packet 0 1 ee" and then this one.
    const auto rest = interleavedFrame(0, 2, 'z');
    ASSERT_TRUE(reader.read(rest, recorder)) << "arrivals while paused wait";
    EXPECT_EQ(recorder.items.size(), 1u);
    ASSERT_TRUE(reader.resume(recorder));
    EXPECT_EQ(recorder.items.back(), "reply 200 ok") << "up to the next reply";
    ASSERT_TRUE(reader.resume(recorder));
    EXPECT_EQ(recorder.items.back(), "packet 0 2 zz");
    EXPECT_EQ(reader.heldBytes(), 0u);
}

TEST(RTSPInterleavedReader, WholePacketsAreReadWhereTheyArrivedAndOnlyATailIsHeld)
{
    std::vector<std::uint8_t> arrival;
    for (std::uint8_t channel = 0; channel < 4; ++channel) {
        const auto packet = interleavedFrame(channel, 1000, 'p');
        arrival.insert(arrival.end(), packet.begin(), packet.end());
    }
    const auto next = interleavedFrame(0, 1000, 'q');
    // Ten bytes are the 4-byte header and 6 of the 1000 payload bytes, so the fifth packet can't
    // be reported yet.
    arrival.insert(arrival.end(), next.begin(), next.begin() + 10);
    RTSPInterleavedReader reader(1 << 20);
    ReadItems recorder;
    ASSERT_TRUE(reader.read(arrival, recorder));
    ASSERT_EQ(recorder.items.size(), 4u);
    // Checked before the second read, because the packet completed there is split across two
    // buffers and can't lie wholly in this one.
    for (const auto* payload : recorder.payloads)
        EXPECT_TRUE(payload >= arrival.data() && payload < arrival.data() + arrival.size()) << "read in place";
    EXPECT_EQ(reader.heldBytes(), 10u);
    ASSERT_TRUE(reader.read(std::span(next).subspan(10), recorder));
    EXPECT_EQ(recorder.items.back(), "packet 0 1000 qq");
    EXPECT_EQ(reader.heldBytes(), 0u);
}

// Bytes that can never be read, and lengths no camera sends, end in false once past the limit
// and never earlier; nothing is read from them meanwhile.
TEST(RTSPInterleavedReader, WhatCanNeverCompleteStopsAtTheLimit)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> head;
    };
    // The filler 'a' holds no line end, so it can't finish the open head. The largest packet needs
    // 4 + 65535 bytes, far beyond the 4096 allowed.
    const std::vector<Case> cases {
        {"a reply head that never ends", asBytes("RTSP/1.0 200 OK\r\nX: ")},
        {"a body longer than anything sent", asBytes("RTSP/1.0 200 OK\r\nContent-Length: 99999999999999\r\n\r\n")},
        {"noise that is no message", asBytes("\x01\x02garbage")},
        {"a packet of the largest length", {'$', 200, 0xFF, 0xFF}},
    };
    constexpr std::size_t kLimit = 4096;
    for (const auto& [what, head] : cases) {
        RTSPInterleavedReader reader(kLimit);
        ReadItems recorder;
        ASSERT_TRUE(reader.read(head, recorder)) << what;
        // Tops the head up to exactly 4096 bytes, 4092 for the packet case. A head longer than the
        // limit would wrap this unsigned subtraction.
        const std::vector<std::uint8_t> filler(kLimit - head.size(), 'a');
        EXPECT_TRUE(reader.read(filler, recorder)) << what << ": exactly the limit is held";
        // Byte 4097 is the first one over the limit.
        EXPECT_FALSE(reader.read(std::vector<std::uint8_t>(1, 'a'), recorder)) << what;
        EXPECT_TRUE(recorder.items.empty()) << what;
    }
}

} // namespace
} // namespace palomir
