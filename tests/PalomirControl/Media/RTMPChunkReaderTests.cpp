/*
 * Feeds RTMP chunk streams to RTMPChunkReader and checks the messages it puts together. Bytes go
 * in through append in pieces of any size, and next is called until it has no complete message
 * left; the reader keeps unfinished messages, the last header of each chunk stream and the current
 * chunk size in between. Input comes partly from the RTMP writer functions and partly from headers
 * written by hand, for forms and faults that need exact bytes. Once the reader has met an error it
 * hands out nothing more.
 */
#include "Media/RTMPChunkReader.h"

#include "Concat.h"

#include <gtest/gtest.h>

using namespace palomir;
using palomir::test::concat;
using RTMP::Bytes;

namespace {

// Bytes count up from the seed and wrap at 256: size 300 with seed 1 ends in 44. Since
// neighbouring bytes differ, a lost or misplaced piece shows up in the comparison.
Bytes payloadOf(std::size_t size, std::uint8_t seed)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(seed + i);
    return out;
}

// Stops at the first time no complete message is ready. The reader keeps its partial state, so
// this can be called again after more bytes are appended.
std::vector<RTMPChunkReader::Message> readAll(RTMPChunkReader& reader)
{
    std::vector<RTMPChunkReader::Message> out;
    while (auto message = reader.next())
        out.push_back(std::move(*message));
    return out;
}

// Uses a fresh reader that is gone afterwards, so tests that look at error() or the chunk size
// keep their own.
std::vector<RTMPChunkReader::Message> readAll(const Bytes& bytes)
{
    RTMPChunkReader reader;
    reader.append(bytes);
    return readAll(reader);
}

} // namespace

TEST(RTMPChunkReader, ReadsMessagesLongerThanTheChunkSizeWholeAndByteByByte)
{
    // At 128 bytes a chunk, 300 bytes travel as 128, 128 and 44, with a continuation header before
    // the second and third that must not end up in the payload.
    const Bytes payload = payloadOf(300, 1);
    const Bytes wire = concat({RTMP::chunk(payload, RTMP::MessageType::amf0Command, RTMP::ChunkStream::command, 1, 42, 128),
                               RTMP::chunk(Bytes {9}, RTMP::MessageType::audio, RTMP::ChunkStream::audio, 1, 43, 128)});

    auto whole = readAll(wire);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0].payload, payload);
    EXPECT_EQ(whole[0].type, 20);
    EXPECT_EQ(whole[0].chunkStream, 3u);
    EXPECT_EQ(whole[0].messageStreamID, 1u);
    EXPECT_EQ(whole[0].timestamp, 42u);
    EXPECT_EQ(whole[1].payload, Bytes {9});

    RTMPChunkReader reader;
    std::vector<RTMPChunkReader::Message> pieces;
    // Every possible split is met this way, including those inside a header, and the result must
    // be the same as for one large append.
    for (std::uint8_t byte : wire) {
        reader.append(Bytes {byte});
        for (auto& message : readAll(reader))
            pieces.push_back(std::move(message));
    }
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].payload, payload);
    // Nothing may be left over once the last message is complete.
    EXPECT_EQ(reader.bufferedBytes(), 0u);
}

TEST(RTMPChunkReader, FollowsTheServersChunkSizeAndInterleavedStreams)
{
    const Bytes big = payloadOf(5000, 7);
    const Bytes first = RTMP::chunk(payloadOf(200, 3), RTMP::MessageType::amf0Command, RTMP::ChunkStream::command, 0, 0, 128);
    const Bytes second = RTMP::chunk(payloadOf(10, 5), RTMP::MessageType::userControl, RTMP::ChunkStream::control, 0, 0, 128);
    // The command's first chunk, the whole control message, then the command's rest.
    Bytes wire = concat({Bytes(first.begin(), first.begin() + 12 + 128), second, Bytes(first.begin() + 12 + 128, first.end()),
                         RTMP::setChunkSize(4096),
                         RTMP::chunk(big, RTMP::MessageType::video, RTMP::ChunkStream::video, 1, 0, 4096)});

    RTMPChunkReader reader;
    reader.append(wire);
    auto messages = readAll(reader);
    ASSERT_EQ(messages.size(), 3u); // Set Chunk Size is applied, not handed on
    // Messages come out in the order they are completed: the control message was finished while
    // the command still lacked 72 bytes.
    EXPECT_EQ(messages[0].type, 4);
    EXPECT_EQ(messages[0].payload, payloadOf(10, 5));
    EXPECT_EQ(messages[1].payload, payloadOf(200, 3));
    // The video is cut as 4096 and 904 bytes, so a reader still at 128 would take payload for
    // headers.
    EXPECT_EQ(messages[2].payload, big);
    EXPECT_EQ(reader.chunkSize(), 4096u);
    EXPECT_FALSE(reader.error());
}

TEST(RTMPChunkReader, CompressedHeadersCarryOnFromTheStreamsLastHeader)
{
    // Format 0 at 1000 on chunk stream 5, then format 1 (+33, new length and type), format 2
    // (+40), and format 3 starting two more messages that repeat the last delta.
    const Bytes wire {
        0x05, 0x00, 0x03, 0xE8, 0, 0, 2, 8, 7, 0, 0, 0, 'a', 'b',
        0x45, 0x00, 0x00, 33, 0, 0, 1, 9, 'c',
        0x85, 0x00, 0x00, 40, 'd',
        0xC5, 'e',
        0xC5, 'f',
    };
    const auto messages = readAll(wire);
    struct Expected {
        std::uint32_t timestamp;
        std::uint8_t type;
        Bytes payload;
    };
    // The times add up as 1000 + 33 = 1033, + 40 = 1073, then 1113 and 1153. Length and type come
    // from the format 1 header for the last four messages.
    const Expected expected[] = {{1000, 8, {'a', 'b'}}, {1033, 9, {'c'}}, {1073, 9, {'d'}}, {1113, 9, {'e'}}, {1153, 9, {'f'}}};
    ASSERT_EQ(messages.size(), std::size(expected));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].timestamp, expected[i].timestamp) << i;
        EXPECT_EQ(messages[i].type, expected[i].type) << i;
        EXPECT_EQ(messages[i].payload, expected[i].payload) << i;
        // Only the format 0 header carries this ID, low byte first, and the later messages inherit
        // it.
        EXPECT_EQ(messages[i].messageStreamID, 7u) << i;
    }
}

TEST(RTMPChunkReader, ExtendedTimestampsAndLongBasicHeaders)
{
    const Bytes payload = payloadOf(300, 9);
    // 20,000,000 is above 0xFFFFFF, the most a 3-byte timestamp can hold, so the time moves to the
    // extended field. The 300 bytes also put continuation chunks behind such a header.
    auto extended = readAll(RTMP::chunk(payload, RTMP::MessageType::video, RTMP::ChunkStream::video, 1, 20'000'000, 128));
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_EQ(extended[0].timestamp, 20'000'000u);
    EXPECT_EQ(extended[0].payload, payload);

    // Chunk stream 64 + 10 in the two-byte form, 64 + 2 + 3 * 256 in the three-byte form.
    const Bytes wire {
        0x00, 10, 0, 0, 1, 0, 0, 1, 20, 0, 0, 0, 0, 'x',
        0x01, 2, 3, 0, 0, 2, 0, 0, 1, 20, 0, 0, 0, 0, 'y',
        0xC1, 2, 3, 'z',
    };
    auto messages = readAll(wire);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].chunkStream, 74u);
    EXPECT_EQ(messages[1].chunkStream, 834u);
    EXPECT_EQ(messages[2].chunkStream, 834u);
    EXPECT_EQ(messages[2].payload, Bytes {'z'});
    // Format 3 starts a new message here right after a format 0 header, whose timestamp 2 then
    // serves as the delta: 2 + 2 = 4.
    EXPECT_EQ(messages[2].timestamp, 4u);
}

TEST(RTMPChunkReader, AbortDropsTheUnfinishedMessage)
{
    const Bytes message = RTMP::chunk(payloadOf(200, 1), RTMP::MessageType::amf0Command, RTMP::ChunkStream::command, 0, 0, 128);
    const Bytes abort = RTMP::chunk(Bytes {0, 0, 0, 3}, RTMP::MessageType::abort, RTMP::ChunkStream::control, 0, 0, 128);
    // The first 140 bytes are the header and one chunk, leaving 72 bytes open on stream 3, which
    // the abort names. The same message is then sent whole; had the old part been kept, the two
    // would mix.
    const auto messages = readAll(concat({Bytes(message.begin(), message.begin() + 140), abort, message}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].payload, payloadOf(200, 1));
}

TEST(RTMPChunkReader, RefusesWhatItCannotReadAndThenReadsNothing)
{
    // One byte below the limit; this is the accepted case at the end of the test.
    const Bytes nearLimit = RTMP::chunk(Bytes(RTMPChunkReader::kMaxMessageBytes - 1), RTMP::MessageType::video, RTMP::ChunkStream::video, 1, 0, 4096);
    Bytes tooManyStreams;
    // Opens one stream more than allowed, each with a header for an empty message. The counter is
    // a byte, so the loop ends only while the limit is below 255.
    for (std::uint8_t id = 0; id <= RTMPChunkReader::kMaxChunkStreams; ++id)
        tooManyStreams.insert(tooManyStreams.end(), {0x00, id, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0});
    // Two streams each gathering most of a megabyte.
    Bytes gathering;
    for (std::uint8_t id : {10, 11}) {
        // Each header announces 0x0C0000 = 786,432 bytes but 600,000 follow, so both messages stay
        // unfinished. Either would be accepted alone; the 1,200,000 bytes together are too many.
        gathering.insert(gathering.end(), {0x00, id, 0, 0, 0, 0x0C, 0, 0, 9, 0, 0, 0, 0});
        gathering.resize(gathering.size() + 600'000);
    }
    struct Case {
        const char* name;
        Bytes wire;
        RTMPChunkReader::Error error;
    };
    const Case cases[] = {
        {"a one-megabyte message, refused from its header", {0x03, 0, 0, 0, 0x10, 0, 0, 20, 0, 0, 0, 0}, RTMPChunkReader::Error::tooLarge},
        {"format 1 on a stream never opened", {0x43, 0, 0, 0, 0, 0, 1, 20, 'x'}, RTMPChunkReader::Error::malformed},
        {"format 3 on a stream never opened", {0xC3, 'x'}, RTMPChunkReader::Error::malformed},
        {"chunk size 0", RTMP::setChunkSize(0), RTMPChunkReader::Error::malformed},
        {"too many chunk streams", tooManyStreams, RTMPChunkReader::Error::malformed},
        {"unfinished messages past the limit together", concat({RTMP::setChunkSize(600'000), gathering}), RTMPChunkReader::Error::tooLarge},
    };
    for (const auto& c : cases) {
        RTMPChunkReader reader;
        // A valid audio message follows each faulty input, so the reader has something to find if
        // it were to carry on.
        reader.append(concat({c.wire, RTMP::chunk(Bytes {1}, RTMP::MessageType::audio, RTMP::ChunkStream::audio, 0, 0, 128)}));
        readAll(reader);
        EXPECT_EQ(reader.error(), c.error) << c.name;
        // Fresh valid bytes do not revive the reader: the error stays for good.
        reader.append(RTMP::chunk(Bytes {1}, RTMP::MessageType::audio, RTMP::ChunkStream::audio, 0, 0, 128));
        EXPECT_FALSE(reader.next()) << c.name;
    }

    RTMPChunkReader reader;
    // The chunk size has to be announced first, because the message was cut into chunks of 4096
    // and a new reader expects 128.
    reader.append(concat({RTMP::setChunkSize(4096), nearLimit}));
    auto messages = readAll(reader);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].payload.size(), RTMPChunkReader::kMaxMessageBytes - 1);
    EXPECT_FALSE(reader.error());
}
