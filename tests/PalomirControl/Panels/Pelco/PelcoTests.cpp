/*
 * Checks the Pelco codec on plain byte buffers, without sockets: single frames, streams with
 * noise, building frames, and the round trip through both. A D frame is 7 bytes starting with FF
 * and ending in the sum of the bytes between, modulo 256. A P frame is 8 bytes starting with A0,
 * with AF before a final XOR of all the bytes ahead of it. The last test feeds the listener's
 * intake, which decodes from a buffer kept between reads.
 */
#include "TestSupport/HexBytes.h"

#include "Panels/Pelco/Pelco.h"
#include "Panels/Pelco/PelcoPanelListener.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace Pelco = palomir::Pelco;
using palomir::PelcoPanelListener;
using palomir::test::hexBytes;
using palomir::test::hexText;

namespace {

std::vector<Pelco::Decoded> decodeAll(const std::string& hex)
{
    // decode takes finished bytes out of the buffer it is given, so an empty buffer shows that no
    // noise was kept as the start of a frame.
    auto buffer = hexBytes(hex);
    auto found = Pelco::decode(buffer);
    EXPECT_TRUE(buffer.empty()) << hex << " left " << hexText(buffer);
    return found;
}

TEST(Pelco, DecodesTheCommandBytesOfBothVariants)
{
    struct Case {
        const char* frame;
        std::optional<Pelco::Decoded> expected;
    };
    // Speeds are the data byte over 63, so 20 hex reads as 32 / 63. P addresses count from zero on
    // the wire: byte 00 is address 1 and FF is 256. A movement bit wins over zoom, as 2B holds
    // right, up and the zoom bit 20 yet decodes to a pan and tilt.
    const Case cases[] = {
        {"FF 01 00 00 00 00 01", Pelco::Decoded {1, Pelco::Stop {}}},
        {"A0 00 00 00 00 00 AF 0F", Pelco::Decoded {1, Pelco::Stop {}}},
        {"FF 05 00 02 3F 00 46", Pelco::Decoded {5, Pelco::PanTilt {1, 0}}},
        {"FF 05 00 02 40 00 47", Pelco::Decoded {5, Pelco::PanTilt {1, 0}}}, // above 63 reads as full speed
        {"FF 05 00 04 20 00 29", Pelco::Decoded {5, Pelco::PanTilt {-32 / 63.0, 0}}},
        {"FF 01 00 06 20 00 27", Pelco::Decoded {1, Pelco::PanTilt {-32 / 63.0, 0}}}, // left wins over right
        {"FF 01 00 18 00 3F 58", Pelco::Decoded {1, Pelco::PanTilt {0, -1}}},         // down wins over up
        {"FF 01 00 09 00 20 2A", Pelco::Decoded {1, Pelco::PanTilt {0, 32 / 63.0}}},  // bit 0 is no preset code
        {"FF 01 00 2B 10 20 5C", Pelco::Decoded {1, Pelco::PanTilt {16 / 63.0, 32 / 63.0}}},
        {"FF 01 01 07 00 09 12", Pelco::Decoded {1, Pelco::GotoPreset {9}}}, // command 1 is not looked at
        {"FF 01 00 03 00 FE 02", Pelco::Decoded {1, Pelco::SetPreset {254}}},
        {"FF 01 00 05 00 03 09", Pelco::Decoded {1, Pelco::ClearPreset {3}}},
        {"FF 01 00 20 00 00 21", Pelco::Decoded {1, Pelco::Zoom {1}}},
        {"FF 01 00 40 00 00 41", Pelco::Decoded {1, Pelco::Zoom {-1}}},
        {"FF 01 00 80 00 00 81", Pelco::Decoded {1, Pelco::Focus {1}}},
        {"FF 01 01 00 00 00 02", Pelco::Decoded {1, Pelco::Focus {-1}}},
        {"FF 01 02 00 00 00 03", Pelco::Decoded {1, Pelco::Iris {1}}},
        {"FF 01 04 00 00 00 05", Pelco::Decoded {1, Pelco::Iris {-1}}},
        {"A0 FF 00 07 00 0C AF FB", Pelco::Decoded {256, Pelco::GotoPreset {12}}},
        {"FF 01 00 00 00 00 02", std::nullopt},    // checksum
        {"A0 00 00 00 00 00 AE 0E", std::nullopt}, // no end byte
        {"A0 00 00 00 00 00 AF 0E", std::nullopt}, // checksum
        {"FF 01 00 00 00 01", std::nullopt},       // short
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pelco::decodeFrame(hexBytes(c.frame)), c.expected) << c.frame;
}

TEST(Pelco, StreamDecodingResynchronisesAfterNoise)
{
    const Pelco::Decoded stop {1, Pelco::Stop {}};
    EXPECT_EQ(decodeAll("00 12 34 FF 01 00 00 00 00 01"), std::vector {stop});
    EXPECT_EQ(decodeAll("00 11 22 33"), std::vector<Pelco::Decoded> {});
    // A bad checksum costs only its sync byte; the frame right behind it is still found.
    EXPECT_EQ(decodeAll("FF 01 00 00 00 00 02 FF 01 00 00 00 00 01 A0 00 00 00 00 00 AF 0F"), (std::vector {stop, stop}));

    // The leading AA can start no frame and is dropped, while the six bytes from FF on may still
    // become one and are kept. The seventh byte, 01, is the checksum that completes them.
    auto buffer = hexBytes("AA FF 01 00 00 00 00");
    EXPECT_TRUE(Pelco::decode(buffer).empty());
    EXPECT_EQ(hexText(buffer), "FF 01 00 00 00 00");
    buffer.push_back(0x01);
    EXPECT_EQ(Pelco::decode(buffer), std::vector {stop});
    EXPECT_TRUE(buffer.empty());
}

TEST(Pelco, FramesAreBuiltWithTheDeadBandAndClamps)
{
    struct Case {
        Pelco::Message message;
        int address;
        Pelco::Variant variant;
        const char* expected;
    };
    // Speeds are clamped to 1 and rounded to 63 steps: 0.5 gives 31.5, written as 32 or 20 hex,
    // and 0.2 gives 12.6, written as 0D. In the dead band, or for NaN, no direction bit is set.
    // Addresses are clamped too: 0 becomes 1, and 300 becomes 256 in variant P, written FF.
    // Presets stay within 0 to 255, so 300 is sent as FF and -4 as 00.
    const Case cases[] = {
        {Pelco::PanTilt {0.5, -1}, 1, Pelco::Variant::d, "FF 01 00 12 20 3F 72"},
        {Pelco::PanTilt {0.005, -2}, 1, Pelco::Variant::d, "FF 01 00 10 00 3F 50"}, // speeds written in the dead band
        {Pelco::PanTilt {std::nan(""), 0.2}, 1, Pelco::Variant::d, "FF 01 00 08 00 0D 16"},
        {Pelco::GotoPreset {300}, 0, Pelco::Variant::d, "FF 01 00 07 00 FF 07"},
        {Pelco::GotoPreset {300}, 0, Pelco::Variant::p, "A0 00 00 07 00 FF AF F7"},
        {Pelco::SetPreset {-4}, 300, Pelco::Variant::p, "A0 FF 00 03 00 00 AF F3"},
        {Pelco::Zoom {0.009}, 2, Pelco::Variant::d, "FF 02 00 00 00 00 02"},
        {Pelco::Focus {-0.5}, 2, Pelco::Variant::d, "FF 02 01 00 00 00 03"},
        {Pelco::Iris {std::nan("")}, 2, Pelco::Variant::d, "FF 02 00 00 00 00 02"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexText(Pelco::frame(c.message, c.address, c.variant)), c.expected) << c.expected;
}

TEST(Pelco, EveryMessageSurvivesFramingThenDecoding)
{
    // Only values the wire can carry come back unchanged: speeds in whole 63rds, and zoom, focus
    // and iris at full strength, since for those a frame holds a direction and no speed.
    const Pelco::Message messages[] = {
        Pelco::PanTilt {1, -1}, Pelco::PanTilt {-20 / 63.0, 0}, Pelco::PanTilt {0, 5 / 63.0}, Pelco::Zoom {1},
        Pelco::Zoom {-1}, Pelco::Focus {1}, Pelco::Focus {-1}, Pelco::Iris {1}, Pelco::Iris {-1},
        Pelco::GotoPreset {0}, Pelco::SetPreset {128}, Pelco::ClearPreset {255}, Pelco::Stop {},
    };
    for (auto variant : {Pelco::Variant::d, Pelco::Variant::p})
        for (int address : {1, 99, 255})
            for (const auto& message : messages) {
                auto bytes = Pelco::frame(message, address, variant);
                EXPECT_EQ(Pelco::decode(bytes), std::vector {(Pelco::Decoded {address, message})})
                    << Pelco::rawValue(variant) << " " << hexText(Pelco::frame(message, address, variant));
            }
}

TEST(Pelco, VariantsAreWrittenByTheirNames)
{
    EXPECT_EQ(nlohmann::json(Pelco::Variant::p), "Pelco P");
    EXPECT_EQ(nlohmann::json("Pelco D").get<Pelco::Variant>(), Pelco::Variant::d);
    // Reading is case-sensitive, and an unknown name throws instead of falling back to a variant.
    EXPECT_THROW(nlohmann::json("pelco d").get<Pelco::Variant>(), std::exception);
}

TEST(PelcoPanelIntake, KeepsOnlyTheNewest512BytesOfAConnection)
{
    const auto frame = hexBytes("FF 01 00 00 00 00 01");
    std::vector<std::uint8_t> chunk(frame);
    chunk.resize(600, 0x00);
    std::vector<std::uint8_t> buffer;
    EXPECT_TRUE(PelcoPanelListener::ingest(buffer, chunk).empty()); // the frame was among the oldest 88 bytes
    EXPECT_TRUE(buffer.empty());

    // 593 zeros and the 7-byte frame make 600 again, but now the frame is at the end, inside the
    // 512 bytes that are kept.
    chunk.assign(593, 0x00);
    chunk.insert(chunk.end(), frame.begin(), frame.end());
    EXPECT_EQ(PelcoPanelListener::ingest(buffer, chunk).size(), 1u);

    // A frame split over two reads.
    EXPECT_TRUE(PelcoPanelListener::ingest(buffer, std::span(frame).first(3)).empty());
    EXPECT_EQ(PelcoPanelListener::ingest(buffer, std::span(frame).subspan(3)).size(), 1u);
    EXPECT_TRUE(buffer.empty());
}

} // namespace
