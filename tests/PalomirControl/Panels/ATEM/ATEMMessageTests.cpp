/*
 * Pins the exact bytes that ATEMMessage builds for a panel, the way it cuts a received byte stream
 * into frames and the command it reads from each. Outgoing checks go through payload(), which
 * gives a code and its data, or through frame(), which adds the length header; inbound checks take
 * split() and parseCommand() separately. The last test adds up the frames of the whole
 * InitialState dump, because its total size and the place where it breaks into packets follow from
 * these layouts. Expected values are written out as bytes, so a change of field width, byte order
 * or clamping shows up here.
 */
#include "Panels/ATEM/ATEMMessage.h"
#include "Panels/ATEM/InitialState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace palomir;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes frameOf(const ATEMMessage& message)
{
    return ATEMMessage::frame(message.payload().code, message.payload().data);
}

Bytes frameOf(std::string_view code, const Bytes& data)
{
    return ATEMMessage::frame(code, data);
}

// Drops every zero byte, not only the trailing ones, so a fixed-width name field compares equal to
// its text without padding.
std::string printable(const Bytes& field)
{
    std::string text;
    for (auto b : field)
        if (b != 0)
            text.push_back(static_cast<char>(b));
    return text;
}

TEST(ATEMMessage, FramesPadDataToWholeWords)
{
    // A frame is a two-byte big-endian length that counts the header too, two zero bytes, the four
    // code characters and the data. Four data bytes give 8 + 4 = 12, or 0x0C.
    EXPECT_EQ(frameOf(ATEMMessage::programInput(3)),
              (Bytes{0x00, 0x0C, 0x00, 0x00, 'P', 'r', 'g', 'I', 0x00, 0x00, 0x00, 0x03}));
    // Keys are numbered from 1 in the call and from 0 in the bytes, so key 2 is written as 0x01.
    EXPECT_EQ(frameOf(ATEMMessage::downstreamKeyState(2, true)),
              (Bytes{0x00, 0x10, 0x00, 0x00, 'D', 's', 'k', 'S', 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // Without data the frame is the bare header, and its length of 8 is also the smallest that
    // split() accepts.
    EXPECT_EQ(frameOf(ATEMMessage::raw("Abcd", {})), (Bytes{0x00, 0x08, 0x00, 0x00, 'A', 'b', 'c', 'd'}));
}

TEST(ATEMMessage, PayloadsByteForByte)
{
    struct Case {
        ATEMMessage message;
        std::string code;
        Bytes data;
    };
    // The less obvious rows: a transition position is scaled to 0..9999 and truncated, so 0.5
    // gives 4999.5 and then 4999, or 0x1387. Positions outside 0..1 are held at the ends (1.2
    // gives 9999, or 0x270F), and NaN becomes 0 instead of reaching an integer conversion. A tally
    // channel count has one byte, so 300 is held at 255. Keyer 4 is written as index 3, as with
    // the downstream keys. The tallyByIndex data starts with a two-byte count of the flags after
    // it.
    const Case cases[] = {
        {ATEMMessage::protocolVersion(2, 30), "_ver", {0x00, 0x02, 0x00, 0x1E}},
        {ATEMMessage::tallyChannelConfig(20), "_TlC", {0x00, 0x01, 0x00, 0x00, 20, 0x00, 0x00, 0x00}},
        {ATEMMessage::tallyChannelConfig(300), "_TlC", {0x00, 0x01, 0x00, 0x00, 255, 0x00, 0x00, 0x00}},
        {ATEMMessage::programInput(0x1234), "PrgI", {0x00, 0x00, 0x12, 0x34}},
        {ATEMMessage::previewInput(7), "PrvI", {0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00}},
        {ATEMMessage::transitionPosition(0.5, true), "TrPs", {0x00, 0x01, 0x00, 0x00, 0x13, 0x87}},
        {ATEMMessage::transitionPosition(1.2, false), "TrPs", {0x00, 0x00, 0x00, 0x00, 0x27, 0x0F}},
        {ATEMMessage::transitionPosition(-0.1, false), "TrPs", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {ATEMMessage::transitionPosition(std::nan(""), false), "TrPs", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {ATEMMessage::downstreamKeyProperties(3), "DskP",
         {0x02, 0x00, 0x19, 0x00, 0x01, 0xF4, 0x02, 0xBC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {ATEMMessage::fadeToBlackState(true), "FtbS", {0x00, 0x01, 0x00, 0x00}},
        {ATEMMessage::keyerOnAir(4, true), "KeOn", {0x00, 0x03, 0x01, 0x00}},
        {ATEMMessage::tallyByIndex(Bytes{1, 2}), "TlIn", {0x00, 0x02, 0x01, 0x02}},
        {ATEMMessage::transitionSettings(), "TrSS", {0x00, 0x00, 0x01, 0x00, 0x01, 0x00}},
        {ATEMMessage::initiationComplete(), "InCm", {0x01, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.message.payload().code, c.code);
        EXPECT_EQ(c.message.payload().data, c.data);
    }

    // The product name field is always 44 bytes, and the last one stays zero however long the name
    // is: 60 characters are cut to 43.
    auto product = ATEMMessage::productIdentifier(std::string(60, 'x')).payload().data;
    ASSERT_EQ(product.size(), 44u);
    EXPECT_EQ(std::count(product.begin(), product.end(), 'x'), 43);
    EXPECT_EQ(product[43], 0);
}

#ifdef NDEBUG
// Compiled only when NDEBUG is defined, so a debug build does not run these cases. Values are held
// at the nearest end of the field and do not wrap: 70,000 becomes 0xFFFF where wrapping would give
// 4,464. The one-based numbers are held after 1 is taken off, so keyer 0 becomes index 0 and not
// 255.
TEST(ATEMMessage, OutOfRangeValuesAreClampedInRelease)
{
    EXPECT_EQ(ATEMMessage::programInput(70'000).payload().data, (Bytes{0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(ATEMMessage::programInput(-3).payload().data, (Bytes{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ATEMMessage::keyerOnAir(0, true).payload().data, (Bytes{0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(ATEMMessage::downstreamKeyState(999, false).payload().data[0], 255);
}
#endif

TEST(ATEMMessage, InputPropertiesFilterAndCutNames)
{
    // The 36 bytes are a two-byte id, 20 for the long name, 4 for the short name and a tail of 10.
    // The 25 letters are therefore cut after the twentieth, T.
    auto data = ATEMMessage::inputProperties(5, "ABCDEFGHIJKLMNOPQRSTUVWXY", "CAM5").payload().data;
    ASSERT_EQ(data.size(), 36u);
    EXPECT_EQ(data[1], 5);
    EXPECT_EQ(printable(Bytes(data.begin() + 2, data.begin() + 22)), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(printable(Bytes(data.begin() + 22, data.begin() + 26)), "CAM5");
    EXPECT_EQ((Bytes(data.begin() + 26, data.end())), (Bytes{1, 0, 0, 3, 0, 1, 0, 0, 0x1F, 3}));

    // The literal is split because a hex escape takes every hex digit that follows; without the
    // break the c of "cran" would become part of \x89.
    const std::string accented = "\xC3\x89" "cran 7"; // É…
    auto shortName = ATEMMessage::shortName(7, accented);
    EXPECT_EQ(shortName, "CAM7");
    data = ATEMMessage::inputProperties(7, accented, shortName).payload().data;
    // Both bytes of the accented letter are left out, so no half of a multi-byte character reaches
    // the panel.
    EXPECT_EQ(printable(Bytes(data.begin() + 2, data.begin() + 22)), "cran 7");

    // Control characters and a malformed byte are left out as well.
    data = ATEMMessage::inputProperties(1, "A\tB\xFF" "C~", "x\ny").payload().data;
    EXPECT_EQ(printable(Bytes(data.begin() + 2, data.begin() + 22)), "ABC~");
    EXPECT_EQ(printable(Bytes(data.begin() + 22, data.begin() + 26)), "xy");

    // Source 0 is written with a different tail from the numbered sources above; only its last two
    // bytes are the same.
    data = ATEMMessage::inputProperties(0, "Black", "BLK").payload().data;
    EXPECT_EQ((Bytes(data.begin() + 26, data.end())), (Bytes{1, 0, 1, 0, 1, 0, 1, 0, 0x1F, 3}));
}

TEST(ATEMMessage, ShortNames)
{
    struct Case {
        int id;
        std::string longName;
        std::string expected;
    };
    // The first run of digits in the long name wins over the id, and the id is used when there is
    // none. The result is four characters at most: one digit follows CAM, two follow CM, three
    // stand alone and a longer run is cut, so 12345 gives 1234. "Cam 7b 8" gives CAM7 because only
    // the first run counts. Id 0 is BLK whatever its name says. The limit counts characters, not
    // bytes: the two non-ASCII digits give five bytes.
    const Case cases[] = {
        {3, "Input 3", "CAM3"},
        {12, "Input 12", "CM12"},
        {1, "Camera 123", "123"},
        {5, "Stage left", "CAM5"},
        {14, "Lectern", "CM14"},
        {4, "Cam 12345", "1234"},
        {0, "Camera 9", "BLK"},
        {2, "Cam 7b 8", "CAM7"},
        {6, "Cam \xD9\xA3", "CAM\xD9\xA3"}, // ARABIC-INDIC DIGIT THREE counts as a number
        {8, "Side \xC2\xBD", "CAM\xC2\xBD"}, // VULGAR FRACTION ONE HALF is numeric too
    };
    for (const auto& c : cases)
        EXPECT_EQ(ATEMMessage::shortName(c.id, c.longName), c.expected) << c.longName;
}

TEST(ATEMMessage, TallyFlagsPerSource)
{
    // The arguments are program, preview and number of sources. Flag 1 marks program and 2 marks
    // preview, so a source that is both carries 3.
    auto both = ATEMMessage::tally(3, 3, 20);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].payload().code, "TlIn");
    // By index, the flags start after the two-byte count and source 1 comes first, so source 3 is
    // at byte 2 + 2.
    Bytes byIndex(22, 0);
    byIndex[1] = 20;
    byIndex[2 + 2] = 3;
    EXPECT_EQ(both[0].payload().data, byIndex);

    auto split = ATEMMessage::tally(0, 2, 20);
    const auto& bySource = split[1].payload().data;
    EXPECT_EQ(split[1].payload().code, "TlSr");
    // By source, the list starts at source 0, which makes 21 entries for 20 sources. Each entry is
    // a two-byte id and one flag byte, hence the 2 + 21 * 3 bytes; the flag of source 2 is at 2 +
    // 2 * 3 + 2 = 10.
    ASSERT_EQ(bySource.size(), 2u + 21 * 3);
    EXPECT_EQ((Bytes(bySource.begin(), bySource.begin() + 8)), (Bytes{0x00, 21, 0x00, 0x00, 1, 0x00, 0x01, 0}));
    EXPECT_EQ(bySource[2 + 2 * 3 + 2], 2);
    EXPECT_EQ(split[0].payload().data[2 + 1], 2);

    // With no sources the index list still holds one flag, for source 1, and the source list holds
    // source 0 alone.
    auto none = ATEMMessage::tally(1, 0, 0);
    EXPECT_EQ(none[0].payload().data, (Bytes{0x00, 0x01, 1}));
    EXPECT_EQ(none[1].payload().data, (Bytes{0x00, 0x01, 0x00, 0x00, 2}));
}

TEST(ATEMMessage, SplitStopsAtABadLength)
{
    auto good = frameOf("CPgI", {0, 0, 0, 2});
    auto withTrailer = good;
    // A length of 6 is shorter than the frame's own header. Nothing after it can be located
    // reliably, so the good frame that follows is not returned either.
    withTrailer.insert(withTrailer.end(), {0x00, 0x06, 0x00, 0x00, 'D', 'C', 'u', 't'});
    withTrailer.insert(withTrailer.end(), good.begin(), good.end());

    auto frames = ATEMMessage::split(withTrailer);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (ATEMMessage::Payload{"CPgI", {0, 0, 0, 2}}));

    auto overrun = good;
    // This frame claims 0x20 = 32 bytes where only 12 are left, so it is dropped whole and not cut
    // short.
    overrun.insert(overrun.end(), {0x00, 0x20, 0x00, 0x00, 'D', 'C', 'u', 't', 0, 0, 0, 0});
    EXPECT_EQ(ATEMMessage::split(overrun).size(), 1u);

    auto twoAndTail = good;
    twoAndTail.insert(twoAndTail.end(), good.begin(), good.end());
    twoAndTail.insert(twoAndTail.end(), {0x00, 0x08, 0x00}); // fewer than 8 bytes left
    EXPECT_EQ(ATEMMessage::split(twoAndTail).size(), 2u);

    // A code with a non-ASCII byte keeps its place as a frame but gets an empty code, which
    // parseCommand() below turns into no command.
    Bytes nonAscii{0x00, 0x08, 0x00, 0x00, 'D', 0xC3, 'u', 't'};
    frames = ATEMMessage::split(nonAscii);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, "");
    EXPECT_EQ(ATEMMessage::split({}).size(), 0u);
}

TEST(ATEMMessage, InboundCommands)
{
    using C = ATEMCommand;
    struct Case {
        std::string code;
        Bytes data;
        std::optional<ATEMCommand> expected;
    };
    // No value means the frame is ignored, either because its data is too short or because its
    // code is one of those passed over; any other unknown code comes back as Unhandled with its
    // name. Codes are case-sensitive, so dcut is not DCut. Key indexes are counted from 0 in the
    // bytes and from 1 in the command: CDsL with 0x02 is key 3. Positions above 9999 are held at
    // 1.0, as 0xFFFF shows. CTTp needs its first byte set before the style in its third byte is
    // read.
    const Case cases[] = {
        {"CPgI", {0, 0, 0x01, 0x02}, C{C::SetProgram{0x0102}}},
        {"CPgI", {0, 0, 3}, std::nullopt},
        {"CPvI", {9, 0, 0, 4}, C{C::SetPreview{4}}},
        {"DCut", {}, C{C::Cut{}}},
        {"DAut", {}, C{C::Auto{}}},
        {"CTPs", {0, 0, 0x27, 0x0F}, C{C::TransitionPosition{1.0}}},
        {"CTPs", {0, 0, 0xFF, 0xFF}, C{C::TransitionPosition{1.0}}},
        {"CTPs", {0, 0, 0x00, 0x00}, C{C::TransitionPosition{0.0}}},
        {"CTTp", {0x01, 0x00, 0x05}, C{C::TransitionStyle{ATEMTransitionStyle::mix}}},
        {"CTTp", {0x01, 0x00, 0x03}, C{C::TransitionStyle{ATEMTransitionStyle::dve}}},
        {"CTTp", {0x00, 0x00, 0x03}, std::nullopt},
        {"CTTp", {0x01, 0x00}, std::nullopt},
        {"CTMx", {0, 25}, C{C::TransitionRate{25}}},
        {"FtbA", {}, C{C::FadeToBlack{}}},
        {"DDsA", {0x00, 0x02}, C{C::DownstreamKeyAuto{3}}},
        {"CDsL", {0x02, 0x01}, C{C::DownstreamKeyOnAir{3, true}}},
        {"CDsT", {0x00, 0x00}, C{C::DownstreamKeyTie{1, false}}},
        {"CKOn", {0x00, 0x01, 0x01}, C{C::DownstreamKeyOnAir{2, true}}},
        {"TiRq", {}, std::nullopt},
        {"*sum", {1, 2, 3}, std::nullopt},
        {"", {}, std::nullopt},
        {"XYZW", {}, C{C::Unhandled{"XYZW"}}},
        {"dcut", {}, C{C::Unhandled{"dcut"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ATEMMessage::parseCommand(c.code, c.data), c.expected) << c.code << " with " << c.data.size() << " bytes";
}

TEST(InitialState, DumpIsFixedInSizeAndBreaksAfterTheSecondKeyer)
{
    auto plain = InitialState::dump(0, 0, {});
    // One name is short and one is longer than its field. Both must leave the total unchanged,
    // since names are padded or cut to a fixed width.
    auto named = InitialState::dump(2, 1, {{0, "Nothing"}, {3, "A much longer source name than fits"}});
    ASSERT_EQ(plain.size(), named.size());

    std::vector<std::size_t> sizes;
    for (const auto& message : named)
        sizes.push_back(frameOf(message).size());
    EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::size_t(0)), 1'536u);

    std::vector<std::string> codes;
    for (const auto& message : named)
        codes.push_back(message.payload().code);
    EXPECT_EQ((std::vector<std::string>(codes.begin(), codes.begin() + 9)),
              (std::vector<std::string>{"_ver", "_pin", "_top", "_MeC", "_mpl", "_MvC", "Powr", "VidM", "InPr"}));
    EXPECT_EQ((std::vector<std::string>(codes.end() - 6, codes.end())),
              (std::vector<std::string>{"PrgI", "PrvI", "_TlC", "TlIn", "TlSr", "InCm"}));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "InPr"), 21);

    // The first reliable packet ends with the second DskP: 1,196 bytes.
    auto secondDskP = std::find(std::find(codes.begin(), codes.end(), "DskP") + 1, codes.end(), "DskP");
    // This is a count, not an index, so codes[through] below is the first message of the second
    // packet. That DskS frame takes 16 bytes, and 1,196 + 16 would pass the 1,200 bytes allowed in
    // one packet.
    auto through = static_cast<std::size_t>(secondDskP - codes.begin()) + 1;
    EXPECT_EQ(std::accumulate(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(through), std::size_t(0)), 1'196u);
    EXPECT_EQ(codes[through], "DskS");

    auto messages = InitialState::messages(0, {{1, "Input 12"}});
    // Eight messages come before the inputs and source 0 is the ninth, which puts source 1 at
    // index 9.
    auto source1 = messages[9].payload().data;
    EXPECT_EQ(printable(Bytes(source1.begin() + 22, source1.begin() + 26)), "CM12");
    EXPECT_EQ(messages.size(), 9u + 1 + 2 + 8 + 2 + 4);
}

} // namespace
