/*
 * Feeds short session descriptions to the RTSP parser and compares the video and audio streams it
 * reports, then tests its helpers for control addresses, fmtp fields, parameter sets, hex and
 * Base64 directly. Descriptions are written as lists of lines, which the two builders below turn
 * into one text with a chosen line ending. Two tests run tables of cases, where a row without a
 * codec means that no stream may come back. The tests share no mutable state, so they can run in
 * any order.
 */
#include "Media/RTSP.h"
#include "Support/Base64.h"

#include <gtest/gtest.h>

using namespace palomir;
using namespace palomir::RTSP;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Has no trailing slash, so a resolved control shows the slash that was added, while a section
// without a control gives this text back unchanged.
constexpr const char* kBase = "rtsp://cam.local/live";

// The ending follows the last line too, so the text finishes with a line break.
std::string joined(const std::vector<const char*>& lines, const char* lineEnd)
{
    std::string text;
    for (const auto* line : lines)
        text += std::string(line) + lineEnd;
    return text;
}

std::string sdp(std::initializer_list<const char*> lines) { return joined(lines, "\r\n"); }

TEST(SDP, VideoWithParameterSetsAndAudioAAC)
{
    // The first control line stands above both media sections and must reach neither stream. The
    // fmtp keys are written in mixed case to show that their case does not matter.
    const auto result = parseSDP(sdp({
        "v=0", "o=- 0 0 IN IP4 127.0.0.1", "s=cam",
        "a=control:ignored-before-media",
        "m=video 0 RTP/AVP 96",
        "a=rtpmap:96 H264/90000",
        "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0IAKeKQ,aM4xEg==; profile-level-id=420029",
        "a=control:trackID=1",
        "m=audio 0 RTP/AVP 97",
        "a=rtpmap:97 MPEG4-GENERIC/48000/2",
        "a=fmtp:97 streamtype=5; SizeLength=13; INDEXLENGTH=3; Config=1190; mode=AAC-hbr",
        "a=control:rtsp://other.local/audio",
    }), kBase);
    ASSERT_TRUE(result.video);
    // The comma separates two Base64 sets, and each becomes its own byte vector. The relative
    // control is appended to the base address.
    EXPECT_EQ(*result.video, (MediaDescription{96, MediaDescription::Codec::h264, 90000, "rtsp://cam.local/live/trackID=1",
                                               {Bytes{0x67, 0x42, 0x00, 0x29, 0xE2, 0x90}, Bytes{0x68, 0xCE, 0x31, 0x12}}}));
    ASSERT_TRUE(result.audio);
    // Config=1190 is read as hex, giving the bytes 0x11 and 0x90. The control is already a full
    // address, so the base plays no part.
    EXPECT_EQ(*result.audio, (AudioMediaDescription{97, AudioMediaDescription::Codec::aac, 48000, 2,
                                                    "rtsp://other.local/audio", Bytes{0x11, 0x90}, 13, 3}));
    EXPECT_TRUE(result.ignored.empty());
}

// One row of the video table. Payload type and clock rate are compared only if a codec is
// expected, so rows without one carry zeros there.
struct VideoCase {
    const char* name;
    std::vector<const char*> lines;
    std::optional<MediaDescription::Codec> codec; // absent: no video
    std::uint8_t payloadType;
    std::int64_t clockRate;
};

TEST(SDP, VideoSectionTable)
{
    using C = MediaDescription::Codec;
    // In the first row the last number of the media line gives payload type 97, yet the codec
    // comes from the last rtpmap line, although that line names 96. An unreadable clock rate keeps
    // the codec and falls back to 90000. Payload type 256 does not fit in eight bits, so that
    // section gives no video. The last row surrounds its lines with ASCII blanks, U+00A0 and
    // U+3000, which must all be trimmed.
    const std::vector<VideoCase> cases = {
        {"last payload type counts", {"m=video 0 RTP/AVP 96 97", "a=rtpmap:97 H265/90000", "a=rtpmap:96 H264/90000"}, C::h264, 97, 90000},
        {"lower-case name", {"m=video 0 RTP/AVP 96", "a=rtpmap:96 h265/90000"}, C::h265, 96, 90000},
        {"HEVC name", {"m=video 0 RTP/AVP 96", "a=rtpmap:96 HEVC/90000"}, C::hevc, 96, 90000},
        {"clock rate not a number", {"m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/fast"}, C::h264, 96, 90000},
        {"other clock rate", {"m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/1000"}, C::h264, 96, 1000},
        {"MP2T", {"m=video 0 RTP/AVP 33", "a=rtpmap:33 MP2T/90000"}, std::nullopt, 0, 0},
        {"JPEG", {"m=video 0 RTP/AVP 26", "a=rtpmap:26 JPEG/90000"}, std::nullopt, 0, 0},
        {"no rtpmap", {"m=video 0 RTP/AVP 96"}, std::nullopt, 0, 0},
        {"rtpmap with one token", {"m=video 0 RTP/AVP 96", "a=rtpmap:H264/90000"}, std::nullopt, 0, 0},
        {"payload type out of range", {"m=video 0 RTP/AVP 256", "a=rtpmap:96 H264/90000"}, std::nullopt, 0, 0},
        {"application section ignored", {"m=application 0 RTP/AVP 96", "a=rtpmap:96 H264/90000"}, std::nullopt, 0, 0},
        {"blanks and LF only", {" \tm=video 0 RTP/AVP 96 \t", "\u00A0a=rtpmap:96 H264/90000\u3000"}, C::h264, 96, 90000},
    };
    for (const auto& c : cases) {
        const auto video = parseSDP(joined(c.lines, "\n"), kBase).video;
        // A fatal check, because the lines below dereference both optionals. A mismatch here ends
        // the whole table, and the row name tells where.
        ASSERT_EQ(video.has_value(), c.codec.has_value()) << c.name;
        if (!video)
            continue;
        EXPECT_EQ(video->codec, *c.codec) << c.name;
        EXPECT_EQ(video->payloadType, c.payloadType) << c.name;
        EXPECT_EQ(video->clockRate, c.clockRate) << c.name;
        // No row has a control line, so the stream address is the base itself.
        EXPECT_EQ(video->control, kBase) << c.name;
    }
}

struct AudioCase {
    const char* name;
    std::vector<const char*> lines;
    std::optional<AudioMediaDescription::Codec> codec;
    std::int64_t clockRate;
    std::int64_t channels;
};

TEST(SDP, AudioSectionTable)
{
    using C = AudioMediaDescription::Codec;
    // Payload types 0 and 8 are static and need no rtpmap, while 97 without one gives no audio. A
    // missing channel count reads as 1, as in the 44100 row.
    const std::vector<AudioCase> cases = {
        {"static PCMU", {"m=audio 0 RTP/AVP 0"}, C::pcmu, 8000, 1},
        {"static PCMA", {"m=audio 0 RTP/AVP 8"}, C::pcma, 8000, 1},
        {"AAC stereo", {"m=audio 0 RTP/AVP 97", "a=rtpmap:97 MPEG4-GENERIC/48000/2"}, C::aac, 48000, 2},
        {"AAC lower case", {"m=audio 0 RTP/AVP 97", "a=rtpmap:97 mpeg4-generic/44100"}, C::aac, 44100, 1},
        {"LATM", {"m=audio 0 RTP/AVP 97", "a=rtpmap:97 MP4A-LATM/44100"}, std::nullopt, 0, 0},
        {"L16", {"m=audio 0 RTP/AVP 97", "a=rtpmap:97 L16/44100/2"}, std::nullopt, 0, 0},
        {"OPUS", {"m=audio 0 RTP/AVP 111", "a=rtpmap:111 OPUS/48000/2"}, std::nullopt, 0, 0},
        {"dynamic without rtpmap", {"m=audio 0 RTP/AVP 97"}, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        const auto audio = parseSDP(joined(c.lines, "\r\n"), kBase).audio;
        ASSERT_EQ(audio.has_value(), c.codec.has_value()) << c.name;
        if (!audio)
            continue;
        EXPECT_EQ(audio->codec, *c.codec) << c.name;
        EXPECT_EQ(audio->clockRate, c.clockRate) << c.name;
        EXPECT_EQ(audio->channelCount, c.channels) << c.name;
        EXPECT_EQ(audio->control, kBase) << c.name;
        // No row has an fmtp line, so 13 and 3 are the defaults.
        EXPECT_EQ(audio->sizeLength, 13) << c.name;
        EXPECT_EQ(audio->indexLength, 3) << c.name;
    }
}

TEST(SDP, AudioConfigThatDoesNotReadIsLost)
{
    // The second fmtp line has an odd number of hex digits. It clears the value read from the
    // first line instead of leaving 1190 in force, and the stream itself stays.
    const auto audio = parseSDP(sdp({"m=audio 0 RTP/AVP 97", "a=rtpmap:97 MPEG4-GENERIC/48000/2",
                                     "a=fmtp:97 config=1190", "a=fmtp:97 config=119"}), kBase).audio;
    ASSERT_TRUE(audio);
    EXPECT_FALSE(audio->audioSpecificConfig);
}

TEST(SDP, ClockRatesAndChannelCountsOutOfRange)
{
    // Beyond the 32-bit time scale: the stream is left out and the reason given for the log.
    auto result = parseSDP(sdp({"m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/4294967296",
                                "m=audio 0 RTP/AVP 0", "a=rtpmap:0 PCMU/2147483648"}), kBase);
    EXPECT_FALSE(result.video);
    EXPECT_FALSE(result.audio);
    // The reasons are compared in order, video before audio. 4294967296 is 2^32, and 2147483648 is
    // 2^31, one more than a signed 32-bit number holds.
    EXPECT_EQ(result.ignored, (std::vector<std::string>{"video clock rate 4294967296 is out of range; video ignored",
                                                        "audio clock rate 2147483648 is out of range; audio ignored"}));

    // A video rate at or below 0 is kept (the depacketiser uses 1); audio needs a real sample rate.
    result = parseSDP(sdp({"m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/0", "m=audio 0 RTP/AVP 0", "a=rtpmap:0 PCMU/-8000"}), kBase);
    ASSERT_TRUE(result.video);
    EXPECT_EQ(result.video->clockRate, 0);
    EXPECT_FALSE(result.audio);

    // The sample rate is valid here, so the zero channel count alone causes the audio to be
    // dropped, with one reason recorded.
    result = parseSDP(sdp({"m=audio 0 RTP/AVP 0", "a=rtpmap:0 PCMU/8000/0"}), kBase);
    EXPECT_FALSE(result.audio);
    EXPECT_EQ(result.ignored.size(), 1u);

    // A rate that overflows 64 bits does not read and leaves the default.
    result = parseSDP(sdp({"m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/99999999999999999999"}), kBase);
    // Unlike 4294967296, which reads as a number and is then refused, this value never becomes a
    // number, so the stream survives with the default.
    ASSERT_TRUE(result.video);
    EXPECT_EQ(result.video->clockRate, 90000);
}

TEST(SDP, EmptyAndUnicodeLineBreaks)
{
    const auto empty = parseSDP("", kBase);
    EXPECT_FALSE(empty.video);
    EXPECT_FALSE(empty.audio);

    // U+2028, U+0085 and a lone CR must each end a line. If the CR did not, the control would run
    // on into the text after it.
    const auto video = parseSDP("m=video 0 RTP/AVP 96\u2028a=rtpmap:96 H264/90000\u0085a=control:1\ra=x", kBase).video;
    ASSERT_TRUE(video);
    EXPECT_EQ(video->control, "rtsp://cam.local/live/1");
}

TEST(SDP, ResolveControl)
{
    // A slash is added only if the base lacks one. An asterisk or an empty control means the base
    // itself, and the scheme is recognised in upper case too. A leading slash does not restart at
    // the server root, so "/abs" after a base ending in a slash leaves two slashes.
    EXPECT_EQ(resolve("trackID=1", "rtsp://h/live"), "rtsp://h/live/trackID=1");
    EXPECT_EQ(resolve("trackID=1", "rtsp://h/live/"), "rtsp://h/live/trackID=1");
    EXPECT_EQ(resolve("*", "rtsp://h/live"), "rtsp://h/live");
    EXPECT_EQ(resolve("", "rtsp://h/live"), "rtsp://h/live");
    EXPECT_EQ(resolve("RTSP://other/x", "rtsp://h/live"), "RTSP://other/x");
    EXPECT_EQ(resolve("/abs", "rtsp://h/live/"), "rtsp://h/live//abs");
}

TEST(SDP, ParameterSetsFromFmtp)
{
    // H.265 order as written; unpadded Base64 is padded; pieces that do not decode are skipped.
    EXPECT_EQ(parameterSets("fmtp:96 sprop-vps=QAE; sprop-sps=QgE=;sprop-pps=RAE,***,; other=QQ=="),
              (std::vector<Bytes>{{0x40, 0x01}, {0x42, 0x01}, {0x44, 0x01}}));
    // Four Base64 characters give three bytes, so these eight give six with no padding needed.
    EXPECT_EQ(parameterSets("fmtp:96 sprop-parameter-sets=Z0IAKeKQ"), (std::vector<Bytes>{{0x67, 0x42, 0x00, 0x29, 0xE2, 0x90}}));
    // A key without an equals sign has no value to decode.
    EXPECT_TRUE(parameterSets("fmtp:96 sprop-parameter-sets").empty());
    EXPECT_TRUE(parameterSets("fmtp:96 sprop-sps=A").empty()); // "A===" is not Base64
}

TEST(SDP, FmtpFieldsAndHex)
{
    // Keys are lower-cased and values keep their case. SizeLength therefore replaces the earlier
    // sizelength, 13 giving way to 16, and the empty field and the one without an equals sign are
    // dropped.
    EXPECT_EQ(fmtpFields("fmtp:97 Mode=AAC-hbr; sizelength=13;;novalue; SizeLength=16"),
              (std::map<std::string, std::string>{{"mode", "AAC-hbr"}, {"sizelength", "16"}}));
    EXPECT_EQ(dataFromHex("11aF"), (Bytes{0x11, 0xAF}));
    // Empty text is a failure here, not an empty result.
    EXPECT_FALSE(dataFromHex(""));
    EXPECT_FALSE(dataFromHex("119"));
    EXPECT_FALSE(dataFromHex("1g"));
    // A sign is refused, although common number parsers would accept it.
    EXPECT_FALSE(dataFromHex("+f"));
}

TEST(Base64, StrictDecoding)
{
    EXPECT_EQ(Base64::decode("aM4xEg=="), (Bytes{0x68, 0xCE, 0x31, 0x12}));
    // Empty input succeeds with no bytes, unlike the hex reader above.
    EXPECT_EQ(Base64::decode(""), Bytes{});
    // Padding is not supplied here, so "aM4" fails although parameterSets pads its own pieces. The
    // entries with a blank or a newline are eight characters long, so a check of the length alone
    // would let them through.
    for (const auto* bad : {"aM4", "aM4x Eg=", "a===", "====", "aM=x", "aM4xEg=\n"})
        EXPECT_FALSE(Base64::decode(bad)) << bad;
}

} // namespace
