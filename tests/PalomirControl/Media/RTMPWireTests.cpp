/*
 * Checks the RTMP byte format without a network, by comparing encoded messages with bytes written
 * out by hand and by feeding the readers good and broken input. The first tests cover chunk
 * splitting, control messages, AMF0 values, the connect command and the handshake. The later ones
 * build input with the same encoders and parse it back, so an encoder fault can also show up
 * there. Readers that take a position must advance it only on success, which callers rely on when
 * they try one value after another.
 */
#include "Media/RTMP.h"

#include "Concat.h"

#include <gtest/gtest.h>

using namespace palomir;
using palomir::test::concat;
using namespace palomir::RTMP;

namespace {

// The range must lie inside the bytes; nothing here checks it, which is why sizes are often
// asserted before slicing.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

} // namespace

// With a chunk size of 128, the 300 bytes are split into 128 + 128 + 44. One 12-byte header and
// two one-byte continuations bring the total to 314.
TEST(RTMPWire, ChunksSplitAtTheChunkSizeWithOneByteContinuations)
{
    Bytes payload(300);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    Bytes out = chunk(payload, MessageType::amf0Command, ChunkStream::command, 1, 0, 128);
    ASSERT_EQ(out.size(), 12u + 300 + 2);
    // The first byte is format 0 with chunk stream 3, followed by a three-byte timestamp. The
    // length 00 01 2C is 300 and 20 is the message type. The stream number 1 is the one field
    // stored with its low byte first.
    EXPECT_EQ(slice(out, 0, 12), (Bytes {0x03, 0, 0, 0, 0x00, 0x01, 0x2C, 20, 0x01, 0, 0, 0}));
    EXPECT_EQ(slice(out, 12, 128), slice(payload, 0, 128));
    // Offset 12 + 128 = 140. 0xC3 is format 3 in the top two bits with chunk stream 3 below,
    // meaning that the previous header still applies.
    EXPECT_EQ(out[140], 0xC3);
    EXPECT_EQ(slice(out, 141, 128), slice(payload, 128, 128));
    EXPECT_EQ(out[269], 0xC3);
    EXPECT_EQ(slice(out, 270, 44), slice(payload, 256, 44));

    // An empty payload still yields a full header, so the message is not lost.
    EXPECT_EQ(chunk({}, MessageType::audio, ChunkStream::audio, 0, 5, 128),
              (Bytes {0x04, 0, 0, 5, 0, 0, 0, 8, 0, 0, 0, 0}));
}

// 0x1000000 does not fit in three bytes, so the field holds FF FF FF and the real value follows
// the header, making it 16 bytes long.
TEST(RTMPWire, LargeTimestampsRepeatTheExtendedField)
{
    Bytes payload(200, 0xAB);
    Bytes out = chunk(payload, MessageType::video, ChunkStream::video, 0, 0x1000000, 128);
    EXPECT_EQ(slice(out, 0, 16), (Bytes {0x06, 0xFF, 0xFF, 0xFF, 0, 0, 200, 9, 0, 0, 0, 0, 0x01, 0, 0, 0}));
    // The continuation byte at offset 144 is followed by the four timestamp bytes again. A reader
    // that expects them would otherwise take payload bytes for a timestamp.
    EXPECT_EQ(slice(out, 16 + 128, 5), (Bytes {0xC6, 0x01, 0, 0, 0}));
    EXPECT_EQ(out.size(), 16u + 200 + 5);
}

TEST(RTMPWire, ControlMessagesAndAMF0Values)
{
    // The payload is 4096 as four bytes, 00 00 10 00, sent on chunk stream 2, which RTMP reserves
    // for control messages.
    EXPECT_EQ(setChunkSize(4096), (Bytes {0x02, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00}));
    // The top bit of this field must be zero, so the largest input comes out as 0x7FFFFFFF.
    EXPECT_EQ(slice(setChunkSize(0xFFFFFFFF), 12, 4), (Bytes {0x7F, 0xFF, 0xFF, 0xFF}));
    // Index 7 is the message type byte in the 12-byte header.
    EXPECT_EQ(acknowledgement(7)[7], 3);
    EXPECT_EQ(windowAcknowledgementSize(2500000)[7], 5);

    // An object ends with an empty key (00 00) and the marker 09, so an empty one is just its own
    // marker and that ending.
    EXPECT_EQ(AMF0Value::object({}).encoded(), (Bytes {0x03, 0x00, 0x00, 0x09}));
    EXPECT_EQ(AMF0Value::null().encoded(), (Bytes {0x05}));
    EXPECT_EQ(AMF0Value::boolean(true).encoded(), (Bytes {0x01, 0x01}));
    // Numbers are eight-byte doubles with the high byte first; 1.0 is 3F F0 and six zeros.
    EXPECT_EQ(AMF0Value::number(1).encoded(), (Bytes {0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(AMF0Value::ecmaArray({{"a", AMF0Value::string("b")}}).encoded(),
              (Bytes {0x08, 0, 0, 0, 1, 0, 1, 'a', 0x02, 0, 1, 'b', 0, 0, 0x09}));
    // 70000 is more than a two-byte length can hold, so the long form is used: marker 0C and the
    // four-byte length 00 01 11 70.
    Bytes longString = AMF0Value::string(std::string(70000, 'x')).encoded();
    EXPECT_EQ(slice(longString, 0, 5), (Bytes {0x0C, 0, 0x01, 0x11, 0x70}));
}

TEST(RTMPWire, ConnectCommandCarriesTheNineProperties)
{
    Bytes out = connectCommand("live", "rtmp://host/live", 4096);
    // Cutting off 12 bytes leaves the bare payload only if the command fits in one chunk, which
    // the chunk size of 4096 provides for; continuation bytes would otherwise sit in the middle.
    Bytes payload = slice(out, 12, out.size() - 12);
    auto parsed = parseCommand(payload);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "connect");
    EXPECT_EQ(parsed->transaction, 1);
    // The properties sit inside an object, which the parser steps over, so no top-level number
    // remains.
    EXPECT_TRUE(parsed->values.empty());
    std::string text(payload.begin(), payload.end());
    // Each search starts where the previous key was found, so the loop checks the order of the
    // keys as well as their presence.
    std::size_t last = 0;
    for (const char* key : {"app", "type", "flashVer", "tcUrl", "fpad", "capabilities", "audioCodecs", "videoCodecs", "videoFunction"}) {
        std::size_t at = text.find(key, last);
        ASSERT_NE(at, std::string::npos) << key;
        last = at;
    }
    EXPECT_NE(text.find("FMLE/3.0 (compatible; Palomir)"), std::string::npos);
    // Bytes 4 to 6 are the header's length field, high byte first.
    EXPECT_EQ(payload.size(), static_cast<std::size_t>(out[4] << 16 | out[5] << 8 | out[6]));
}

TEST(RTMPWire, HandshakeBytes)
{
    Bytes random(10, 0x55);
    Bytes c0c1 = handshakeC0C1(0x01020304, random);
    ASSERT_EQ(c0c1.size(), 1537u);
    // Version 3, the time in four bytes, then four zeros; the random part starts at offset 9.
    EXPECT_EQ(slice(c0c1, 0, 9), (Bytes {3, 1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(slice(c0c1, 9, 10), random);
    // Random input that is too short is filled up with zeros: 1537 - 19 = 1518 of them. Input that
    // is too long is cut, as the next check shows.
    EXPECT_EQ(slice(c0c1, 19, 1518), Bytes(1518, 0));
    EXPECT_EQ(handshakeC0C1(0, Bytes(5000, 1)).size(), 1537u);

    Bytes s1(2000, 7);
    // The reply takes at most the first 1536 bytes of S1, and shorter input is returned without
    // padding.
    EXPECT_EQ(handshakeC2(s1), Bytes(1536, 7));
    EXPECT_EQ(handshakeC2(Bytes(3, 7)), Bytes(3, 7));
}

TEST(RTMPWire, ParseCommandKeepsOnlyTheNumbers)
{
    auto result = concat({AMF0Value::string("_result").encoded(), AMF0Value::number(4).encoded(),
                          AMF0Value::null().encoded(), AMF0Value::number(1).encoded()});
    auto parsed = parseCommand(result);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "_result");
    EXPECT_EQ(parsed->transaction, 4);
    EXPECT_EQ(parsed->values, std::vector<double> {1});

    // The 2 lies inside a nested array, so it is skipped, while the top-level 9 is kept. The last
    // two bytes are a number cut short: they end the parsing without discarding what was read
    // before.
    auto status = concat({AMF0Value::string("onStatus").encoded(), AMF0Value::number(0).encoded(),
                          AMF0Value::null().encoded(),
                          AMF0Value::object({{"level", AMF0Value::string("error")}, {"n", AMF0Value::ecmaArray({{"x", AMF0Value::number(2)}})}}).encoded(),
                          AMF0Value::boolean(true).encoded(), AMF0Value::number(9).encoded(), Bytes {0x00, 1}});
    parsed = parseCommand(status);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->values, std::vector<double> {9});

    // The first value must be the name as a string, and a transaction number must follow it.
    EXPECT_FALSE(parseCommand(concat({AMF0Value::number(1).encoded(), AMF0Value::string("x").encoded()})));
    EXPECT_FALSE(parseCommand(AMF0Value::string("onStatus").encoded()));
}

TEST(RTMPWire, ReadersRefuseTruncatedOrHostileInputAndKeepThePosition)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Whole and well-formed, but nested past the depth limit.
    AMF0Value nesting = AMF0Value::object({});
    // Wraps the empty object kMaxObjectDepth + 1 times, so the only reason to refuse it is its
    // depth.
    for (int i = 0; i <= kMaxObjectDepth; ++i)
        nesting = AMF0Value::object({{"k", nesting}});
    Bytes deep = nesting.encoded();
    const Case cases[] = {
        {"missing end marker", {0x03, 0, 1, 'a', 0x05}},
        {"end without 0x09", {0x03, 0, 0, 0x05}},
        {"key past the end", {0x03, 0, 9, 'a'}},
        {"long string past the end", {0x03, 0, 1, 'a', 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}},
        {"unknown marker", {0x03, 0, 1, 'a', 0x11, 0, 0, 9}},
        {"ecma array count cut", {0x08, 0, 0}},
        {"nested too deep", deep},
    };
    // Each case starts at position 0 and must leave it there, even when the fault appears after
    // some values were already read.
    for (const auto& c : cases) {
        std::size_t position = 0;
        EXPECT_FALSE(skipAMF0Object(c.bytes, position)) << c.name;
        EXPECT_EQ(position, 0u) << c.name;
    }

    Bytes nested = AMF0Value::object({{"a", AMF0Value::ecmaArray({{"b", AMF0Value::null()}})}, {"c", AMF0Value::boolean(false)}}).encoded();
    // An extra byte after the object proves that the reader stops at the object's end instead of
    // using up the input.
    nested.push_back(0x42);
    std::size_t position = 0;
    EXPECT_TRUE(skipAMF0Object(nested, position));
    EXPECT_EQ(position, nested.size() - 1);

    // Declares five characters but holds two.
    Bytes shortString {0x02, 0, 5, 'a', 'b'};
    position = 0;
    EXPECT_FALSE(readAMF0String(shortString, position));
    // A number takes nine bytes with its marker and only three are present. The position is still
    // 0 from the failed string read.
    EXPECT_FALSE(readAMF0Number(Bytes {0x00, 1, 2}, position));
    EXPECT_EQ(position, 0u);
    Bytes invalid {0x02, 0, 2, 0xFF, 'a'};
    // The invalid byte FF is replaced by the three-byte replacement character. The position counts
    // input bytes, 3 + 2 = 5, not the length of the resulting text.
    EXPECT_EQ(readAMF0String(invalid, position), "\xEF\xBF\xBD" "a");
    EXPECT_EQ(position, 5u);
    Bytes longForm {0x0C, 0, 0, 0, 2, 'o', 'k'};
    position = 0;
    EXPECT_EQ(readAMF0String(longForm, position), "ok");
}

TEST(RTMPWire, IdentifiersOutsideTheEnumerationsGiveNoValue)
{
    EXPECT_EQ(messageType(20), MessageType::amf0Command);
    EXPECT_FALSE(messageType(7));
    EXPECT_FALSE(messageType(0));
    EXPECT_EQ(chunkStream(6), ChunkStream::video);
    EXPECT_FALSE(chunkStream(5));
}

TEST(RTMPWire, ParseStatusReadsTheInformationObject)
{
    // The code inside the nested object must not be mistaken for the outer one, and a description
    // that is not a string is left empty.
    auto status = concat({AMF0Value::string("onStatus").encoded(), AMF0Value::number(0).encoded(), AMF0Value::null().encoded(),
                          AMF0Value::object({{"level", AMF0Value::string("error")},
                                             {"nested", AMF0Value::object({{"code", AMF0Value::string("not this one")}})},
                                             {"code", AMF0Value::string("NetStream.Publish.BadName")},
                                             {"description", AMF0Value::number(3)}})
                              .encoded()});
    auto parsed = parseStatus(status);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->level, "error");
    EXPECT_EQ(parsed->code, "NetStream.Publish.BadName");
    EXPECT_EQ(parsed->description, "");

    // No object after the null, or one cut short: nothing to go by.
    EXPECT_FALSE(parseStatus(concat({AMF0Value::string("onStatus").encoded(), AMF0Value::number(0).encoded(), AMF0Value::null().encoded()})));
    // Removes the object's closing 09. The level and code are still complete in the bytes, but the
    // status is refused as a whole.
    status.pop_back();
    EXPECT_FALSE(parseStatus(status));
}
