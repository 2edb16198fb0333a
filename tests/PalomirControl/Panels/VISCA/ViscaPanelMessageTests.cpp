/*
 * Takes VISCA panel datagrams, written as hex text, through three stages: framing into camera
 * number, sequence and bytes, decoding those bytes into a command with a label, and building the
 * reply that carries the same sequence back. Each stage runs over a table of cases compared by
 * value. The last test covers the VISCA-over-IP header by itself, encoding a frame and reading it
 * back.
 */
#include "TestSupport/HexBytes.h"

#include "Camera/ViscaOverIPFrame.h"
#include "Panels/VISCA/ViscaPanelMessage.h"

#include <gtest/gtest.h>

using palomir::PanelCameraCommand;
using palomir::ViscaOverIPFrame;
using palomir::ViscaPanelMessage;
using palomir::test::hexBytes;
using palomir::test::hexText;

namespace {

struct DecodeCase {
    const char* message;
    // Empty when the bytes frame as a message but decode to no command; the loop asserts the
    // framing first, so the two outcomes stay apart.
    std::optional<ViscaPanelMessage::Decoded> expected;
};

ViscaPanelMessage::Decoded decoded(PanelCameraCommand::Case command, const char* label)
{
    return {command, label};
}

// Pan and tilt speeds are fractions of 0x18 (24) and 0x14 (20): 0C 0A is 12 / 24 and 10 / 20, so
// 0.5 each. The command stops at 1 while the label keeps the panel's own figure: pan 19 is 25 /
// 24, sent as 1 and labelled 1.04, and tilt 28 is 40 / 20, sent as -1 and labelled -2.00. Right
// and up are positive.
TEST(ViscaPanelMessage, DecodesTheCommandsACameraWouldCarryOut)
{
    using C = PanelCameraCommand;
    // In a zoom or focus byte the high digit is the direction and the low digit the speed over 7,
    // so 25 is tele at 5 / 7; 02 and 03 carry no speed and count as 4 / 7. Speed 0 with a
    // direction (20) is a zoom of 0 still labelled tele. The extended zoom spreads its speed over
    // four low digits: 07 0F 0F 0E is 0x7FFE, or 32766, which is full speed.
    const DecodeCase cases[] = {
        {"81 01 04 07 25 FF", decoded(C::Zoom {5 / 7.0}, "zoom tele")},
        {"81 01 04 07 35 FF", decoded(C::Zoom {-5 / 7.0}, "zoom wide")},
        {"81 01 04 07 00 FF", decoded(C::Zoom {0}, "zoom stop")},
        {"81 01 04 07 02 FF", decoded(C::Zoom {4 / 7.0}, "zoom tele")},
        {"81 01 04 07 03 FF", decoded(C::Zoom {-4 / 7.0}, "zoom wide")},
        {"81 01 04 07 2A FF", decoded(C::Zoom {10 / 7.0}, "zoom tele")}, // panels send beyond 7
        {"81 01 04 07 20 FF", decoded(C::Zoom {0}, "zoom tele")},
        {"81 01 04 07 45 FF", std::nullopt},
        {"81 01 06 01 0C 0A 02 01 FF", decoded(C::Axes {0.5, 0.5}, "pan 0.50 tilt 0.50")},
        {"81 01 06 01 18 14 03 03 FF", decoded(C::Stop {}, "pan/tilt stop")},
        {"81 01 06 01 19 00 02 03 FF", decoded(C::Axes {1, 0}, "pan 1.04 tilt 0.00")},
        {"81 01 06 01 0C 28 01 02 FF", decoded(C::Axes {-0.5, -1}, "pan -0.50 tilt -2.00")},
        {"81 01 7E 04 17 02 07 0F 0F 0E FF", decoded(C::Zoom {1}, "zoom tele (extended)")},
        {"81 01 7E 04 17 03 00 04 00 00 FF", decoded(C::Zoom {-0x400 / 32766.0}, "zoom wide (extended)")},
        {"81 01 7E 04 17 00 07 0F 0F 0E FF", decoded(C::Zoom {0}, "zoom stop")},
        {"81 01 04 0B 02 FF", decoded(C::Iris {1}, "iris open")},
        {"81 01 04 0B 03 FF", decoded(C::Iris {-1}, "iris close")},
        {"81 01 04 0B 00 FF", decoded(C::Iris {0}, "iris stop")},
        {"81 01 04 08 23 FF", decoded(C::Focus {3 / 7.0}, "focus far")},
        {"81 01 04 08 37 FF", decoded(C::Focus {-1}, "focus near")},
        {"81 01 04 08 02 FF", decoded(C::Focus {4 / 7.0}, "focus far")},
        {"81 01 04 08 00 FF", decoded(C::Focus {0}, "focus stop")},
        {"81 01 04 3F 01 0A FF", decoded(C::StorePreset {10}, "store preset 10")},
        {"88 01 04 3F 02 05 FF", decoded(C::RecallPreset {5}, "recall preset 5")},
        {"81 01 04 3F 00 05 FF", std::nullopt}, // reset: nothing here clears a preset
        // A terminator is never read as a parameter: a cut-off message moves nothing.
        {"81 01 04 3F 02 FF", std::nullopt},
        {"81 01 06 01 0C 0A 02 FF", std::nullopt},
        {"81 01 04 0B FF", std::nullopt},
        {"81 01 7E 04 17 02 07 0F 0F FF", std::nullopt},
        {"81 02 04 07 25 FF", std::nullopt},
        {"81 01 04 FF", std::nullopt},
    };
    for (const auto& c : cases) {
        auto message = ViscaPanelMessage::fromDatagram(hexBytes(c.message));
        // Must stop here on failure, because the next line dereferences the message.
        ASSERT_TRUE(message) << c.message;
        EXPECT_EQ(message->decode(), c.expected) << c.message;
    }
}

// A command frame has eight header bytes, the last four being the sequence with the high byte
// first; a bare message gets sequence 0. The camera number is the low digit of the first message
// byte, so 88 is camera 8 and 80 is camera 0.
TEST(ViscaPanelMessage, FramingTakesTheFirstMessageOfABareOrCommandFrameDatagram)
{
    struct Case {
        const char* datagram;
        // Empty when the datagram is refused: no terminator, or only an address and a terminator.
        std::optional<ViscaPanelMessage> expected;
    };
    const Case cases[] = {
        {"81 01 04 07 25 FF", ViscaPanelMessage {1, 0, hexBytes("81 01 04 07 25 FF")}},
        {"01 00 00 09 00 00 00 2A 81 01 06 01 0C 0A 02 01 FF",
         ViscaPanelMessage {1, 0x2A, hexBytes("81 01 06 01 0C 0A 02 01 FF")}},
        {"01 10 00 05 12 34 56 78 82 09 00 02 FF", ViscaPanelMessage {2, 0x12345678, hexBytes("82 09 00 02 FF")}},
        // The length field is not trusted, and what follows the first terminator is not read.
        {"01 00 00 40 00 00 00 07 88 01 04 3F 02 05 FF 00 11", ViscaPanelMessage {8, 7, hexBytes("88 01 04 3F 02 05 FF")}},
        {"81 01 04 07 25 FF 82 01 04 07 35 FF", ViscaPanelMessage {1, 0, hexBytes("81 01 04 07 25 FF")}},
        // A reply frame is not a command frame: its bytes are read as one bare message.
        {"01 11 00 03 00 00 00 09 90 41 FF", ViscaPanelMessage {1, 0, hexBytes("01 11 00 03 00 00 00 09 90 41 FF")}},
        {"80 01 04 07 25 FF", ViscaPanelMessage {0, 0, hexBytes("80 01 04 07 25 FF")}},
        {"81 01 04 07 25", std::nullopt},
        {"81 FF", std::nullopt},
        {"", std::nullopt},
        {"01 00 00 02 00 00 00 01 81 FF", std::nullopt},
        {"01 00 00 09 00 00 00 2A 81 01 04 07 25", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViscaPanelMessage::fromDatagram(hexBytes(c.datagram)), c.expected) << c.datagram;

    // Both messages are inquiries (09) of the same length; the two bytes after that decide, 00 02
    // against 04 00.
    EXPECT_TRUE(ViscaPanelMessage::fromDatagram(hexBytes("82 09 00 02 FF"))->isVersionInquiry());
    EXPECT_FALSE(ViscaPanelMessage::fromDatagram(hexBytes("82 09 04 00 FF"))->isVersionInquiry());
}

// The sender byte is 0x80 plus 0x10 for each camera number: 1 gives 90 and 2 gives A0. Camera 8
// would overflow the byte that way, so it answers as F0. The length field counts the bytes after
// the header, 3 for an acknowledgement and 0A for the ten bytes of a version reply.
TEST(ViscaPanelMessage, RepliesComeFromTheAddressedCameraWithTheCommandsSequence)
{
    using Reply = ViscaPanelMessage::Reply;
    struct Case {
        ViscaPanelMessage message;
        Reply reply;
        const char* expected;
    };
    const Case cases[] = {
        {{1, 0, {}}, Reply::acknowledgement, "01 11 00 03 00 00 00 00 90 41 FF"},
        {{1, 0, {}}, Reply::completion, "01 11 00 03 00 00 00 00 90 51 FF"},
        {{1, 0x2A, {}}, Reply::completion, "01 11 00 03 00 00 00 2A 90 51 FF"},
        {{2, 0, {}}, Reply::version, "01 11 00 0A 00 00 00 00 A0 50 00 00 00 00 01 00 01 FF"},
        {{8, 0xDEADBEEF, {}}, Reply::acknowledgement, "01 11 00 03 DE AD BE EF F0 41 FF"},
        {{0, 1, {}}, Reply::acknowledgement, "01 11 00 03 00 00 00 01 80 41 FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexText(c.message.reply(c.reply)), c.expected);
}

TEST(ViscaOverIPFrame, HeaderRoundTripsAndRefusesWhatItCannotCarry)
{
    // The length 00 05 in the expected text is worked out from the payload; the caller supplies
    // only type, sequence and payload.
    ViscaOverIPFrame frame {ViscaOverIPFrame::viscaInquiry, 0x01020304, hexBytes("81 09 00 02 FF")};
    auto datagram = frame.encode();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(hexText(*datagram), "01 10 00 05 01 02 03 04 81 09 00 02 FF");
    EXPECT_EQ(ViscaOverIPFrame::decode(*datagram), frame);

    // A complete header that announces no payload is not a frame.
    EXPECT_FALSE(ViscaOverIPFrame::decode(hexBytes("01 00 00 00 00 00 00 01")));
    // One byte over the limit: encoding fails as a whole and does not cut the payload short.
    frame.payload.assign(ViscaOverIPFrame::kMaxPayloadBytes + 1, 0);
    EXPECT_FALSE(frame.encode());
}

} // namespace
