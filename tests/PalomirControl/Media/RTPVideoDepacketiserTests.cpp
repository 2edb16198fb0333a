#include "Media/RTPVideoDepacketiser.h"
#include "Media/RTSP.h"

#include <gtest/gtest.h>

using namespace palomir;
using Bytes = std::vector<std::uint8_t>;
using Codec = RTSP::MediaDescription::Codec;

namespace {

Bytes hex(std::string_view text) { return *RTSP::dataFromHex(text); }

// Parameter sets of real encoder output: H.264 at 640x360 and 352x198, H.265 at 352x198.
const Bytes kSPS640 = hex("6764001eacd940a02ff970110000030001000003003c0f162d96");
const Bytes kSPS352 = hex("6764000dacd94161bf9b0110000003001000000303c0f1429960");
const Bytes kPPS = hex("68ef8fcb");
const Bytes kVPS = hex("40010c01ffff01600000030090000003000003003c959409");
const Bytes kHEVCSPS = hex("42010101600000030090000003000003003ca00b080d1f36595952930bc05a020000030002000003003c10");
const Bytes kHEVCPPS = hex("4401c073c189");

const Bytes kIDR = {0x65, 0x88, 0x84};
const Bytes kSlice = {0x41, 0x9A, 0x02};

RTSP::RTPPacket packet(std::uint32_t timestamp, bool marker, Bytes payload)
{
    return {96, 0, timestamp, marker, std::move(payload)};
}

Bytes prefixed(std::initializer_list<Bytes> units)
{
    Bytes out;
    for (const auto& unit : units) {
        const auto n = unit.size();
        out.insert(out.end(), {Bytes::value_type(n >> 24), Bytes::value_type(n >> 16), Bytes::value_type(n >> 8), Bytes::value_type(n)});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

Bytes stap(std::initializer_list<Bytes> units, std::size_t headerBytes = 1, std::uint8_t type = 24)
{
    Bytes out(headerBytes, 0);
    out[0] = headerBytes == 1 ? type : static_cast<std::uint8_t>(type << 1);
    if (headerBytes == 2)
        out[1] = 1;
    for (const auto& unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

RTPVideoDepacketiser h264() { return RTPVideoDepacketiser(Codec::h264, 90000, {kSPS352, kPPS}); }

TEST(RTPVideoDepacketiser, MarkerClosesUnitOfSingleNalPackets)
{
    auto d = h264();
    ASSERT_TRUE(d.formatDescription());
    EXPECT_FALSE(d.append(packet(3000, false, kIDR)));
    EXPECT_FALSE(d.append(packet(3000, false, {0x06, 0x05})));
    const auto unit = d.append(packet(3000, true, {0x09, 0xF0})) // delimiter never kept
                          .value_or(RTPVideoDepacketiser::AccessUnit{});
    EXPECT_EQ(unit.frame.data, prefixed({kIDR, {0x06, 0x05}}));
    EXPECT_TRUE(unit.sample.data.empty()) << "the bytes are in the frame only";
    EXPECT_TRUE(unit.isKeyframe);
    EXPECT_TRUE(unit.sample.isKeyframe);
    EXPECT_EQ(unit.frame.timestamp, 3000u);
    EXPECT_EQ(unit.frame.parameterSets, (std::vector<Bytes>{kSPS352, kPPS}));
    EXPECT_FALSE(unit.frame.isHEVC);
    EXPECT_EQ(unit.sample.presentationTime, 3000);
    EXPECT_EQ(unit.sample.timeScale, 90000);
    EXPECT_EQ(unit.sample.format, d.formatDescription());
    EXPECT_EQ(unit.sample.format->width, 352);
    EXPECT_EQ(unit.sample.format->height, 198);
}

TEST(RTPVideoDepacketiser, TimestampChangeClosesUnitWithoutMarker)
{
    auto d = h264();
    EXPECT_FALSE(d.append(packet(100, false, kIDR)));
    auto unit = d.append(packet(200, false, kSlice));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.timestamp, 100u);
    EXPECT_EQ(unit->frame.data, prefixed({kIDR}));
    EXPECT_FALSE(d.append(packet(200, false, kSlice)));

    // A marker packet of a new timestamp returns the older unit; its own waits for the next change.
    unit = d.append(packet(300, true, kSlice));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.timestamp, 200u);
    EXPECT_FALSE(unit->isKeyframe);
    unit = d.append(packet(400, false, kSlice));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.timestamp, 300u);
}

TEST(RTPVideoDepacketiser, InBandParameterSetsAfterUnitsWithoutFormat)
{
    RTPVideoDepacketiser d(Codec::h264, 90000, {});
    EXPECT_FALSE(d.formatDescription());
    EXPECT_FALSE(d.append(packet(100, false, kSlice)));
    // The older unit cannot be finished, so the marker packet's own unit comes out at once... also
    // without format here, so nothing; both are counted.
    EXPECT_FALSE(d.append(packet(200, true, kSlice)));
    EXPECT_EQ(d.framesWithoutFormat(), 2);

    // STAP-A with SPS, PPS and an IDR slice: the sets are stored, only the slice is kept; a unit
    // size of 0 ends the aggregate.
    auto aggregate = stap({kSPS352, kPPS, kIDR});
    aggregate.insert(aggregate.end(), {0x00, 0x00, 0x65, 0x00});
    const auto unit = d.append(packet(300, true, aggregate));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.data, prefixed({kIDR}));
    EXPECT_TRUE(d.formatDescription());
    EXPECT_EQ(d.framesWithoutFormat(), 2);
}

TEST(RTPVideoDepacketiser, MarkerPacketFinishedAtOnceWhenOlderUnitGaveNothing)
{
    RTPVideoDepacketiser d(Codec::h264, 90000, {});
    EXPECT_FALSE(d.append(packet(100, false, kSlice)));
    const auto unit = d.append(packet(200, true, stap({kSPS352, kPPS, kIDR})));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.timestamp, 200u);
    EXPECT_EQ(d.framesWithoutFormat(), 1);
}

TEST(RTPVideoDepacketiser, AggregateRunningPastPayloadKeepsEarlierUnits)
{
    auto d = h264();
    auto aggregate = stap({kIDR});
    aggregate.insert(aggregate.end(), {0x00, 0x09, 0x41});
    const auto unit = d.append(packet(1, true, aggregate));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.data, prefixed({kIDR}));
}

TEST(RTPVideoDepacketiser, FragmentationUnitsH264)
{
    auto d = h264();
    // Indicator: F=0, NRI=3, type 28. FU headers: start+IDR, middle, end.
    EXPECT_FALSE(d.append(packet(1, false, {0x7C, 0x85, 0xA1})));
    EXPECT_FALSE(d.append(packet(1, false, {0x7C, 0x05, 0xA2})));
    auto unit = d.append(packet(1, true, {0x7C, 0x45, 0xA3}));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.data, prefixed({{0x65, 0xA1, 0xA2, 0xA3}}));
    EXPECT_TRUE(unit->isKeyframe);

    // Middle and end without a start are dropped; a second start discards the unfinished unit.
    EXPECT_FALSE(d.append(packet(2, false, {0x7C, 0x05, 0xB1})));
    EXPECT_FALSE(d.append(packet(2, false, {0x7C, 0x45, 0xB2})));
    EXPECT_FALSE(d.append(packet(2, false, {0x5C, 0x81, 0xC1})));
    EXPECT_FALSE(d.append(packet(2, false, {0x5C, 0x81, 0xD1})));
    EXPECT_FALSE(d.append(packet(2, false, {0x5C, 0x01}))); // too short
    unit = d.append(packet(2, true, {0x5C, 0x41, 0xD2}));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.data, prefixed({{0x41, 0xD1, 0xD2}}));
}

// A fragment is rebuilt where it lies in the unit: a NAL unit arriving while it is open goes in
// front of it, one still open when its unit ends goes on into the next, and a parameter set sent
// in fragments is taken in and left out of the unit.
TEST(RTPVideoDepacketiser, FragmentRebuiltInPlace)
{
    auto d = h264();
    EXPECT_FALSE(d.append(packet(1, false, {0x7C, 0x85, 0xA1})));
    EXPECT_FALSE(d.append(packet(1, false, kSlice)));
    EXPECT_FALSE(d.append(packet(1, false, {0x7C, 0x05, 0xA2})));
    auto unit = d.append(packet(2, false, {0x7C, 0x05, 0xA3}));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.data, prefixed({kSlice}));
    unit = d.append(packet(2, true, {0x7C, 0x45, 0xA4}));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.data, prefixed({{0x65, 0xA1, 0xA2, 0xA3, 0xA4}}));
    EXPECT_TRUE(unit->isKeyframe);

    const auto fragment = [](std::uint8_t fuHeader, std::span<const std::uint8_t> body) {
        Bytes payload {0x7C, fuHeader};
        payload.insert(payload.end(), body.begin(), body.end());
        return payload;
    };
    const std::span sps(kSPS640);
    EXPECT_FALSE(d.append(packet(3, false, fragment(0x87, sps.subspan(1, 10)))));
    EXPECT_FALSE(d.append(packet(3, false, fragment(0x47, sps.subspan(11)))));
    EXPECT_EQ(d.formatDescription()->width, 640);
    unit = d.append(packet(3, true, kIDR));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.data, prefixed({kIDR}));
}

TEST(RTPVideoDepacketiser, HEVCPacketsAndKeyframeTypes)
{
    RTPVideoDepacketiser d(Codec::h265, 90000, {kVPS, kHEVCSPS, kHEVCPPS});
    ASSERT_TRUE(d.formatDescription());
    EXPECT_EQ(d.formatDescription()->width, 352);
    EXPECT_EQ(d.formatDescription()->height, 198);

    // FU (type 49) start/end of a CRA picture (type 21), then an aggregate with a delimiter.
    EXPECT_FALSE(d.append(packet(1, false, {0x62, 0x01, 0x95, 0xE1})));
    EXPECT_FALSE(d.append(packet(1, false, {0x62, 0x01, 0x55, 0xE2})));
    auto unit = d.append(packet(1, true, stap({{0x46, 0x01, 0x50}, {0x02, 0x01, 0xE3}}, 2, 48)));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.data, prefixed({{0x2A, 0x01, 0xE1, 0xE2}, {0x02, 0x01, 0xE3}}));
    EXPECT_TRUE(unit->isKeyframe);
    EXPECT_TRUE(unit->frame.isHEVC);
    EXPECT_EQ(unit->frame.parameterSets, (std::vector<Bytes>{kVPS, kHEVCSPS, kHEVCPPS}));

    const std::pair<std::uint8_t, bool> types[] = {{16, true}, {17, true}, {18, true}, {19, true}, {20, true},
                                                   {21, true}, {22, false}, {23, false}, {1, false}};
    for (const auto& [type, key] : types) {
        unit = d.append(packet(10 + type, true, {static_cast<std::uint8_t>(type << 1), 0x01, 0xAA}));
        ASSERT_TRUE(unit) << int(type);
        EXPECT_EQ(unit->isKeyframe, key) << int(type);
    }
}

TEST(RTPVideoDepacketiser, HEVCWithoutVPSNeverGetsFormat)
{
    RTPVideoDepacketiser d(Codec::hevc, 90000, {kHEVCSPS, kHEVCPPS});
    for (std::uint32_t ts = 1; ts <= 3; ++ts)
        EXPECT_FALSE(d.append(packet(ts, true, {0x26, 0x01, 0xAA})));
    EXPECT_FALSE(d.formatDescription());
    EXPECT_EQ(d.framesWithoutFormat(), 3);
}

TEST(RTPVideoDepacketiser, ClockRateHeldToTimeScale)
{
    for (const auto& [given, used] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {-5, 1}, {90000, 90000}, {INT64_MAX, INT32_MAX}}) {
        RTPVideoDepacketiser d(Codec::h264, given, {kSPS352, kPPS});
        EXPECT_EQ(d.clockRate(), used);
        const auto unit = d.append(packet(0xFFFFFFFF, true, kIDR));
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->sample.timeScale, used);
        EXPECT_EQ(unit->sample.presentationTime, 0xFFFFFFFFll);
    }
}

TEST(RTPVideoDepacketiser, NewParameterSetsMakeNewFormat)
{
    auto d = h264();
    const auto first = d.formatDescription();
    d.append(packet(1, true, stap({kSPS352, kPPS, kIDR}))); // same bytes again: same format
    EXPECT_EQ(d.formatDescription(), first);

    const auto unit = d.append(packet(2, true, stap({kSPS640, kPPS, kIDR})));
    ASSERT_TRUE(unit);
    EXPECT_NE(unit->sample.format, first);
    EXPECT_EQ(unit->sample.format->width, 640);
    EXPECT_EQ(unit->sample.format->height, 360);
    EXPECT_EQ(unit->frame.parameterSets, (std::vector<Bytes>{kSPS640, kPPS}));

    // Sets that make no format drop the units (counted) until usable sets arrive.
    EXPECT_FALSE(d.append(packet(3, true, stap({{0x67, 0x64}, kIDR}))));
    EXPECT_FALSE(d.formatDescription());
    EXPECT_EQ(d.framesWithoutFormat(), 1);
    EXPECT_TRUE(d.append(packet(4, true, stap({kSPS352, kIDR}))));
}

TEST(RTPVideoDepacketiser, OversizedUnitIsDroppedWhole)
{
    auto d = h264();
    const Bytes chunk(1 << 20, 0x41);
    std::size_t sent = 0;
    std::uint32_t timestamp = 7;
    // A camera that never ends its fragment: memory stays bounded and the unit is counted once.
    d.append(packet(timestamp, false, {0x7C, 0x81, 0x00}));
    while (sent <= RTPVideoDepacketiser::kMaxAccessUnitBytes + chunk.size()) {
        Bytes body = {0x7C, 0x01};
        body.insert(body.end(), chunk.begin(), chunk.end());
        EXPECT_FALSE(d.append(packet(timestamp, false, body)));
        sent += chunk.size();
    }
    EXPECT_EQ(d.oversizedUnitsDropped(), 1);
    // The tail of the dropped unit never comes out as a damaged picture; the next unit does.
    EXPECT_FALSE(d.append(packet(timestamp, true, {0x7C, 0x41, 0x01})));
    const auto unit = d.append(packet(timestamp + 1, true, kIDR));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->frame.data, prefixed({kIDR}));

    // The same with single NAL units and no marker.
    auto plain = h264();
    const Bytes nal(1 << 20, 0x41);
    for (sent = 0; sent <= RTPVideoDepacketiser::kMaxAccessUnitBytes; sent += nal.size())
        EXPECT_FALSE(plain.append(packet(9, false, nal)));
    EXPECT_EQ(plain.oversizedUnitsDropped(), 1);
    EXPECT_FALSE(plain.append(packet(10, false, kIDR)));
    EXPECT_TRUE(plain.append(packet(11, false, kIDR)));
}

} // namespace
