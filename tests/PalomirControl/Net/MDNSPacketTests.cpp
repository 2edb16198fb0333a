/*
 * Checks how mDNS packets are written and read, byte by byte. The helpers build datagrams with a
 * 12-byte header, so a name under test starts at offset 12 and pointer targets can be worked out
 * by hand. Single names go through readName, whole datagrams through parse, which is expected to
 * return the usable records or nothing. Many cases sit on both sides of a limit: pointer jumps,
 * name length, record total.
 */
#include "TestSupport/MDNSPackets.h"
#include "Net/PalomirMDNSPacket.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace palomir;
using namespace palomir::test;
using Packet = PalomirMDNSPacket;
using Name = Packet::Name;

namespace {

// Each count goes into the low byte of a 16-bit field whose high byte is fixed at zero, so a count
// above 255 would be cut. The 0x84 sets the response and authoritative flags.
Bytes header(std::uint16_t questions, std::uint16_t answers)
{
    return {0, 0, 0x84, 0, 0, static_cast<std::uint8_t>(questions), 0, static_cast<std::uint8_t>(answers), 0, 0, 0, 0};
}

// A datagram whose bytes from offset 12 are `body`, for reading names at known offsets.
Bytes withBody(const Bytes& body)
{
    Bytes out = header(0, 0);
    const std::size_t headerBytes = out.size();
    out.resize(headerBytes + body.size());
    std::copy(body.begin(), body.end(), out.begin() + std::ptrdiff_t(headerBytes));
    return out;
}

// `count` compression pointers in a chain ending at the name "cam.local" at offset 12.
Bytes pointerChain(int count)
{
    // The name takes 4 + 6 + 1 = 11 bytes, so the first pointer lands at 23 and pointer n at 23 +
    // 2 * (n - 1). Each one points at the pointer before it, and reading from the last follows all
    // of them.
    Bytes body = MDNSPacketBuilder::name({"cam", "local"});
    std::size_t previous = 12;
    for (int i = 0; i < count; ++i) {
        const std::size_t here = 12 + body.size();
        // The two top bits mark a pointer and the other 14 hold the offset. The shift binds
        // tighter than the OR, so 12 becomes C0 0C and 23 becomes C0 17.
        body.push_back(static_cast<std::uint8_t>(0xC0 | previous >> 8));
        body.push_back(static_cast<std::uint8_t>(previous & 0xFF));
        previous = here;
    }
    return withBody(body);
}

// A name with labels of the given sizes (all 'a'), written flat at offset 12.
Bytes flatName(const std::vector<std::size_t>& sizes)
{
    // The encoded length is the sum of the sizes, plus one length byte per label, plus the closing
    // zero. Sizes are not checked, and above 63 the length byte would no longer mean a plain
    // label.
    Bytes body;
    for (auto size : sizes) {
        body.push_back(static_cast<std::uint8_t>(size));
        body.insert(body.end(), size, 'a');
    }
    body.push_back(0);
    return withBody(body);
}

TEST(MDNSPacket, EncodesOnePTRQuestionWithoutCompression)
{
    // The header announces one question and nothing else. After the name come type 12 (PTR) and
    // class 1 (IN).
    const Bytes expected = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                            6, '_', 'o', 'n', 'v', 'i', 'f', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0,
                            0, 12, 0, 1};
    EXPECT_EQ(Packet::encodeQuery("_onvif._tcp.local"), expected);
}

TEST(MDNSPacket, EncodesNamesDroppingEmptyAndOverlongPieces)
{
    // 63 bytes is the longest label that a length byte can announce. A longer piece is left out
    // whole rather than cut, and the pieces around it stay.
    const std::string longest(63, 'x'), tooLong(64, 'y');
    struct Case {
        std::string text;
        Bytes wire;
    } cases[] = {
        {"", {0}},
        {".a..b.", {1, 'a', 1, 'b', 0}},
        {longest + ".local", [&] {
             // Braces make a single byte of value 63; parentheses would make 63 bytes.
             Bytes b {63};
             b.insert(b.end(), longest.begin(), longest.end());
             for (auto c : std::string("\5local"))
                 b.push_back(c);
             b.push_back(0);
             return b;
         }()},
        {"_" + tooLong + "._tcp.local", {4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Packet::encodeName(c.text), c.wire) << c.text;
}

TEST(MDNSPacket, ReadsCompressedNamesWithinTheLimits)
{
    // The length limit counts length bytes and the final zero: 63 + 63 + 63 + 61 is 250, plus 4
    // and 1 gives 255, which is accepted, and one more byte is refused. In the same way 127
    // one-byte labels take 255 octets and 128 take 257. Length bytes 64 to 191 are neither labels
    // nor pointers. A pointer may lead forward, and an invalid UTF-8 byte becomes U+FFFD without
    // failing the name.
    struct Case {
        const char* what;
        Bytes datagram;
        std::size_t offset;
        std::optional<Name> name;
    } cases[] = {
        {"flat", withBody(MDNSPacketBuilder::name({"cam", "local"})), 12, Name {"cam", "local"}},
        {"root", withBody({0}), 12, Name {}},
        {"16 chained pointers", pointerChain(16), 12 + 11 + 2 * 15, Name {"cam", "local"}},
        {"17 chained pointers", pointerChain(17), 12 + 11 + 2 * 16, std::nullopt},
        {"pointer loop", withBody({0xC0, 12}), 12, std::nullopt},
        {"forward pointer", withBody({0xC0, 14, 3, 'c', 'a', 'm', 0}), 12, Name {"cam"}},
        {"pointer past the end", withBody({0xC0, 200}), 12, std::nullopt},
        {"pointer missing its second byte", withBody({1, 'a', 0xC0}), 12, std::nullopt},
        {"label type 64", withBody({64, 'a', 0}), 12, std::nullopt},
        {"label type 191", withBody({191, 'a', 0}), 12, std::nullopt},
        {"label past the end", withBody({5, 'a', 'b'}), 12, std::nullopt},
        {"no terminating zero", withBody({1, 'a'}), 12, std::nullopt},
        {"offset past the end", withBody({0}), 13, std::nullopt},
        {"255 octets", flatName({63, 63, 63, 61}), 12,
         Name {std::string(63, 'a'), std::string(63, 'a'), std::string(63, 'a'), std::string(61, 'a')}},
        {"256 octets", flatName({63, 63, 63, 62}), 12, std::nullopt},
        {"127 one-byte labels", flatName(std::vector<std::size_t>(127, 1)), 12, Name(127, "a")},
        {"128 one-byte labels", flatName(std::vector<std::size_t>(128, 1)), 12, std::nullopt},
        {"invalid UTF-8", withBody({3, 'a', 0xFF, 'b', 0}), 12, Name {"a\xEF\xBF\xBD" "b"}},
        {"dot inside a label", withBody({7, 'C', 'a', 'm', ' ', '1', '.', '2', 0}), 12, Name {"Cam 1.2"}},
    };
    for (const auto& c : cases) {
        auto read = Packet::readName(c.datagram, c.offset);
        // Stops on a mismatch, so inside the following check c.name is known to hold a value.
        ASSERT_EQ(read.has_value(), c.name.has_value()) << c.what;
        if (read) {
            EXPECT_EQ(read->name, *c.name) << c.what;
        }
    }
}

TEST(MDNSPacket, LengthLimitCountsLabelsReachedThroughPointers)
{
    // 200 octets flat at 12, then a name of one 60-byte label pointing at it: 261 octets in all.
    Bytes body;
    // Four labels of 1 + 49 bytes and the zero fill offsets 12 to 212, which puts the second name
    // at 213, or 12 + 201. That name takes only 63 bytes where it stands, so it can be refused
    // only if the labels behind its pointer are counted too.
    for (int i = 0; i < 4; ++i) {
        body.push_back(49);
        body.insert(body.end(), 49, 'a');
    }
    body.push_back(0);
    body.push_back(60);
    body.insert(body.end(), 60, 'b');
    body.insert(body.end(), {0xC0, 12});
    const Bytes datagram = withBody(body);
    EXPECT_TRUE(Packet::readName(datagram, 12));
    EXPECT_FALSE(Packet::readName(datagram, 12 + 201));
}

TEST(MDNSPacket, OffsetAfterANameIsTheOneAfterItsFirstPointer)
{
    Bytes body = MDNSPacketBuilder::name({"local"});
    // "local" fills offsets 12 to 18 and this name starts at 19. Its label and pointer take six
    // bytes, so reading goes on at 25, where 0xEE stands, and not after the "local" that the
    // pointer led to.
    body.insert(body.end(), {3, 'c', 'a', 'm', 0xC0, 12, 0xEE});
    auto read = Packet::readName(withBody(body), 12 + 7);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, (Name {"cam", "local"}));
    EXPECT_EQ(read->next, 12u + 7 + 6);
    EXPECT_EQ(Packet::readName(withBody(body), 12)->next, 12u + 7);
}

TEST(MDNSPacket, ParsesTheRecordsAServiceIsMadeOf)
{
    auto records = Packet::parse(mdnsResponse("Cam 1.2", "_onvif._tcp", "cam-a.local", 8080, "192.168.0.10"));
    ASSERT_TRUE(records);
    // Names are compared label by label, so the dot in "Cam 1.2" must not split it.
    const Name instance {"Cam 1.2", "_onvif", "_tcp", "local"};
    const std::vector<Packet::Record> expected {
        {Name {"_onvif", "_tcp", "local"}, Packet::Pointer {instance}},
        {instance, Packet::Service {Name {"cam-a", "local"}, 8080}},
        {Name {"cam-a", "local"}, Packet::Address {"192.168.0.10"}},
    };
    EXPECT_EQ(*records, expected);
}

TEST(MDNSPacket, ParseSkipsWhatItCannotUseAndKeepsWhatCameBeforeAFault)
{
    const Bytes cam = MDNSPacketBuilder::name({"cam", "local"});
    const Bytes a = MDNSPacketBuilder::aData("10.0.0.7");
    const Packet::Record address {Name {"cam", "local"}, Packet::Address {"10.0.0.7"}};
    Bytes truncated = MDNSPacketBuilder().answer(cam, 1, a).answer(cam, 1, a).bytes();
    // Takes the last two address bytes from the second record; the first one is still whole.
    truncated.resize(truncated.size() - 2);
    // C0 FF points to offset 255, past the end of this short datagram. Only this record is lost,
    // since its announced length still tells where the next one starts.
    Bytes badPointer = MDNSPacketBuilder().answer(cam, 12, {0xC0, 0xFF}).answer(cam, 1, a).bytes();
    // Six bytes hold priority, weight and port, leaving nothing for the target name.
    Bytes badSRV = MDNSPacketBuilder().answer(cam, 33, {0, 0, 0, 0, 0, 80}).answer(cam, 1, a).bytes();

    struct Case {
        const char* what;
        Bytes datagram;
        std::optional<std::vector<Packet::Record>> records;
    } cases[] = {
        {"short header", Bytes(11, 0), std::nullopt},
        {"a query: no records", Packet::encodeQuery("_ndi._tcp.local"), std::nullopt},
        {"A, AAAA, TXT and a 6-byte A", MDNSPacketBuilder().answer(cam, 1, a).answer(cam, 28, Bytes(16, 1))
                                            .answer(cam, 16, {3, 'a', '=', 'b'}).answer(cam, 1, Bytes(6, 1)).bytes(),
         std::vector {address}},
        {"questions skipped", MDNSPacketBuilder().question(cam).question(cam, 33).answer(cam, 1, a).bytes(),
         std::vector {address}},
        {"question cut short", [&] { Bytes b = MDNSPacketBuilder().question(cam).answer(cam, 1, a).bytes();
                                     // Keeps three of the four type and class bytes that follow
                                     // the question's name. The fault comes before any record, so
                                     // there is nothing to keep.
                                     b.resize(12 + cam.size() + 3); return b; }(), std::nullopt},
        {"record data cut short", truncated, std::vector {address}},
        {"unreadable PTR target skipped", badPointer, std::vector {address}},
        {"SRV without a target skipped", badSRV, std::vector {address}},
        {"only unusable records", MDNSPacketBuilder().answer(cam, 16, {0}).bytes(), std::nullopt},
        {"announced count above what is there", MDNSPacketBuilder().answer(cam, 1, a).counts(1, 0, 5).bytes(),
         std::vector {address}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Packet::parse(c.datagram), c.records) << c.what;
}

TEST(MDNSPacket, RecordTotalAboveTheLimitIgnoresTheDatagram)
{
    const Bytes cam = MDNSPacketBuilder::name({"cam", "local"});
    auto packetOf = [&](int total) {
        MDNSPacketBuilder builder;
        for (int i = 0; i < total; ++i)
            builder.answer(cam, 1, MDNSPacketBuilder::aData("10.0.0.1"));
        return builder.bytes();
    };
    // 511 is the highest total accepted. The last check below announces 200 + 200 + 112 = 512 but
    // carries one good record, so the refusal must come from the announced counts and not from the
    // records read.
    EXPECT_EQ(Packet::parse(packetOf(511))->size(), 511u);
    EXPECT_FALSE(Packet::parse(packetOf(512)));
    // The total spans all three sections.
    EXPECT_FALSE(Packet::parse(MDNSPacketBuilder().answer(cam, 1, MDNSPacketBuilder::aData("10.0.0.1"))
                                   .counts(200, 200, 112).bytes()));
}

TEST(MDNSPacket, NextRecordStartsAfterTheAnnouncedData)
{
    // An SRV record announcing 7 bytes, one short of its target: the next record is read where
    // the announced data ends, not where the target would.
    const Bytes cam = MDNSPacketBuilder::name({"cam", "local"});
    Bytes datagram = MDNSPacketBuilder().answer(cam, 33, {0, 0, 0, 0, 0, 80, 3, 'c', 'a', 'm', 0})
                         .answer(cam, 1, MDNSPacketBuilder::aData("10.0.0.2")).bytes();
    // Type, class and time to live take eight bytes after the name, so this is the high byte of
    // the data length and the next one is the low byte.
    const std::size_t lengthAt = 12 + cam.size() + 8;
    datagram[lengthAt + 1] = 7;
    // Removes 'c', 'a', 'm' and the zero, leaving the six fixed bytes and the label length 3. The
    // next record follows directly. A target read on past the announced end would take its label
    // from that record's name and then meet 'm' (109), which is no valid length.
    datagram.erase(datagram.begin() + static_cast<long>(lengthAt) + 2 + 7, datagram.begin() + static_cast<long>(lengthAt) + 2 + 11);
    auto records = Packet::parse(datagram);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0].kind, Packet::RecordKind(Packet::Address {"10.0.0.2"}));
}

TEST(MDNSPacket, LabelsOfADottedName)
{
    EXPECT_EQ(Packet::labels("_ndi._tcp.local"), (Name {"_ndi", "_tcp", "local"}));
    EXPECT_EQ(Packet::labels("..a..b.."), (Name {"a", "b"}));
    EXPECT_EQ(Packet::labels(""), Name {});
}

} // namespace
