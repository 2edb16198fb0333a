// What applying a channel assignment asks of each capturing engine.
#include "Core/ChannelSourcePlan.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

Camera planCamera(const char* name, CameraProtocol protocol, std::optional<std::string> streamURL = std::nullopt,
                  std::optional<std::int64_t> port = std::nullopt)
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = name;
    camera.host = std::string("host-") + name;
    camera.protocolKind = protocol;
    camera.streamURL = std::move(streamURL);
    camera.port = port;
    return camera;
}

TEST(ChannelSourcePlan, NetworkSourcesCarryTheCameraTheyBelongTo)
{
    std::vector<Camera> cameras {
        planCamera("aw", CameraProtocol::panasonicAW, "Stage"),
        planCamera("sony", CameraProtocol::sonyCGI, "rtsp://user:pw@sony/1"),
        planCamera("visca", CameraProtocol::viscaIP),
        planCamera("ported", CameraProtocol::panasonicAW, std::nullopt, 8080),
        planCamera("wild", CameraProtocol::panasonicAW, std::nullopt, 4294967376), // 2^32 + 80
    };
    cameras[0].id = *UUID::parse("ABCDEF01-2345-4678-9ABC-DEF012345678");
    const std::tuple<const char*, VideoSource, std::optional<NetworkSource>> cases[] = {
        {"NDI named as a camera's stream", VideoSource::ndi("Stage"), NetworkSource::ndi("Stage", "host-aw")},
        {"NDI no camera names", VideoSource::ndi("Other"), NetworkSource::ndi("Other", std::nullopt)},
        {"RTSP", VideoSource::rtsp("rtsp://x/1"), NetworkSource::rtsp("rtsp://x/1")},
        {"AW without a port", VideoSource::httpCamera(cameras[0].id.string()), NetworkSource::http("host-aw", 80, false)},
        {"Sony", VideoSource::httpCamera(cameras[1].id.string()), NetworkSource::http("host-sony", 80, true)},
        {"VISCA without a port", VideoSource::httpCamera(cameras[2].id.string()),
         NetworkSource::http("host-visca", 52381, false)},
        {"a port of its own", VideoSource::httpCamera(cameras[3].id.string()),
         NetworkSource::http("host-ported", 8080, false)},
        {"a stored port no connection can use does not wrap", VideoSource::httpCamera(cameras[4].id.string()),
         NetworkSource::http("host-wild", 0, false)},
        {"a camera no longer configured", VideoSource::httpCamera(UUID::random().string()), std::nullopt},
        {"the identifier in lower case", VideoSource::httpCamera("abcdef01-2345-4678-9abc-def012345678"), std::nullopt},
        {"DeckLink", VideoSource::deckLink(0), std::nullopt},
        {"a capture device", VideoSource::camera("usb"), std::nullopt},
    };
    for (const auto& [name, source, network] : cases)
        EXPECT_EQ(ChannelSourcePlan::networkSource(source, cameras), network) << name;
}

TEST(ChannelSourcePlan, WalksTheChannelsOnceEach)
{
    const std::vector<Camera> cameras {planCamera("aw", CameraProtocol::panasonicAW, "rtsp://aw/1"),
                                       planCamera("ndi", CameraProtocol::panasonicAW, "Stage")};
    const std::map<int, VideoSource> sources {
        {0, VideoSource::camera("usb-b")},   {1, VideoSource::deckLink(2)},
        {2, VideoSource::ndi("Stage")},      {3, VideoSource::rtsp("rtsp://aw/1")},
        {4, VideoSource::camera("usb-a")},   {5, VideoSource::ndi("Stage")},
        {6, VideoSource::httpCamera(cameras[0].id.string())}, {7, VideoSource::deckLink(2)},
        {8, VideoSource::deckLink(5)}, // beyond the count
    };
    const auto plan = ChannelSourcePlan::of(sources, 8, cameras);
    EXPECT_EQ(plan.duplicates, (std::vector<int> {5, 7}));
    EXPECT_EQ(plan.deckLinkDevices, (std::set<std::uint32_t> {2}));
    EXPECT_EQ(plan.captureDevices, (std::vector<std::string> {"usb-b", "usb-a"}));
    EXPECT_EQ(plan.programmeChannelMap, (std::map<std::string, int> {{"usb-a", 4}, {"usb-b", 0}}));
    EXPECT_EQ(plan.networkSources, (std::map<int, NetworkSource> {
                                       {2, NetworkSource::ndi("Stage", "host-ndi")},
                                       {3, NetworkSource::rtsp("rtsp://aw/1")},
                                       {6, NetworkSource::http("host-aw", 80, false)}}));
    // NDI carries no sign-in; RTSP that of the camera streaming there, HTTP its own camera's.
    EXPECT_EQ(plan.credentialCameras, (std::map<int, UUID> {{3, cameras[0].id}, {6, cameras[0].id}}));
}

TEST(ChannelSourcePlan, DeckLinkChannelsKeepEachDevicesFirstChannel)
{
    const std::map<int, VideoSource> sources {{0, VideoSource::deckLink(1)}, {1, VideoSource::deckLink(0)},
                                              {2, VideoSource::deckLink(1)}, {3, VideoSource::ndi("a")},
                                              {4, VideoSource::deckLink(3)}};
    EXPECT_EQ(ChannelSourcePlan::deckLinkChannels(sources, 3), (std::vector<int> {0, 1}));
    EXPECT_EQ(ChannelSourcePlan::deckLinkChannels(sources, 8), (std::vector<int> {0, 1, 4}));
    EXPECT_TRUE(ChannelSourcePlan::deckLinkChannels(sources, 0).empty());
}

TEST(ChannelSourcePlan, OnlyNewHTTPChannelsAreProbed)
{
    const auto aw = planCamera("aw", CameraProtocol::panasonicAW);
    const auto id = aw.id.string();
    const std::map<int, VideoSource> current {{1, VideoSource::httpCamera(id)},
                                              {2, VideoSource::httpCamera(UUID::random().string())}};
    const std::tuple<const char*, std::map<int, VideoSource>, std::vector<int>> cases[] = {
        {"the same camera on the same channel", {{1, VideoSource::httpCamera(id)}}, {}},
        {"moved from another channel", {{0, VideoSource::httpCamera(id)}}, {1}},
        {"another source before", {{1, VideoSource::rtsp(id)}}, {1}},
        {"nothing before", {}, {1}},
    };
    for (const auto& [name, previous, channels] : cases) {
        std::vector<int> probed;
        for (const auto& [channel, camera] : ChannelSourcePlan::httpUpgrades(current, previous, {aw})) {
            EXPECT_EQ(camera.id, aw.id);
            probed.push_back(channel);
        }
        EXPECT_EQ(probed, channels) << name;
    }
}

} // namespace
} // namespace palomir
