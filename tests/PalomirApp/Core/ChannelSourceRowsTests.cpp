// The stored rows of the channel assignment and of the camera audio pins.
#include "Core/ChannelSourceRows.h"

#include <gtest/gtest.h>

#include <ostream>

namespace palomir {
namespace {

using Rows = std::vector<std::vector<std::string>>;

} // namespace

void PrintTo(const VideoSource& source, std::ostream* out)
{
    *out << ChannelSourceRows::kindName(source.kind) << '(' << source.deckLinkDevice << ", " << source.identifier << ')';
}

namespace {

TEST(ChannelSourceRows, ReadingSkipsWhatItCannotUse)
{
    struct Case {
        const char* name;
        Rows rows;
        std::map<int, VideoSource> sources;
    };
    const Case cases[] = {
        {"every kind", {{"0", "decklink", "3"}, {"1", "camera", "usb-1"}, {"2", "ndi", "Stage"},
                        {"3", "rtsp", "rtsp://cam/1"}, {"4", "http", "6F1B0C2E-0000-4000-8000-000000000001"}},
         {{0, VideoSource::deckLink(3)}, {1, VideoSource::camera("usb-1")}, {2, VideoSource::ndi("Stage")},
          {3, VideoSource::rtsp("rtsp://cam/1")}, {4, VideoSource::httpCamera("6F1B0C2E-0000-4000-8000-000000000001")}}},
        {"an unknown kind", {{"0", "sdi", "1"}, {"1", "DeckLink", "1"}}, {}},
        {"a DeckLink payload that is no unsigned 32-bit number",
         {{"0", "decklink", "one"}, {"1", "decklink", "-1"}, {"2", "decklink", "4294967296"}, {"3", "decklink", ""},
          {"4", "decklink", "4294967295"}},
         {{4, VideoSource::deckLink(4294967295u)}}},
        {"an empty HTTP payload is kept", {{"0", "http", ""}}, {{0, VideoSource::httpCamera("")}}},
        {"channel numbers at or above the count, below 0, or not decimal",
         {{"5", "ndi", "a"}, {"9", "ndi", "b"}, {"-1", "ndi", "c"}, {"", "ndi", "d"}, {" 1", "ndi", "e"},
          {"0x1", "ndi", "f"}, {"+3", "ndi", "g"}},
         {{3, VideoSource::ndi("g")}}},
        {"rows not of three strings", {{"0", "ndi"}, {"1", "ndi", "a", "b"}, {}}, {}},
        {"a later row for a channel wins", {{"1", "ndi", "first"}, {"1", "rtsp", "second"}},
         {{1, VideoSource::rtsp("second")}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChannelSourceRows::sources(c.rows, 5), c.sources) << c.name;
    EXPECT_TRUE(ChannelSourceRows::sources({{"0", "ndi", "a"}}, 0).empty());
}

TEST(ChannelSourceRows, WrittenRowsReadBackTheSame)
{
    const std::map<int, VideoSource> sources {{0, VideoSource::deckLink(7)}, {2, VideoSource::camera("")},
                                              {5, VideoSource::httpCamera("x")}, {7, VideoSource::rtsp("rtsp://a")}};
    const auto rows = ChannelSourceRows::rows(sources);
    EXPECT_EQ(rows, (Rows {{"0", "decklink", "7"}, {"2", "camera", ""}, {"5", "http", "x"}, {"7", "rtsp", "rtsp://a"}}));
    EXPECT_EQ(ChannelSourceRows::sources(rows, 8), sources);
}

TEST(ChannelSourceRows, AudioPins)
{
    const Rows rows {{"usb-1", "Desk mic"}, {"usb-2"}, {"usb-3", "a", "b"}, {"usb-1", "Lapel"}, {"", ""}};
    const std::map<std::string, std::string> pins {{"", ""}, {"usb-1", "Lapel"}};
    EXPECT_EQ(ChannelSourceRows::audioPins(rows), pins);
    EXPECT_EQ(ChannelSourceRows::audioPins(ChannelSourceRows::audioPinRows(pins)), pins);
}

} // namespace
} // namespace palomir
