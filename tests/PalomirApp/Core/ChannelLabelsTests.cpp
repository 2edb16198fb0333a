// What channel and programme sources are called, and the sources a channel can be given.
#include "Core/ChannelLabels.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

Camera labelsCamera(const char* name, CameraProtocol protocol, CameraVideo video,
                    std::optional<std::string> streamURL = std::nullopt)
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = name;
    camera.host = name;
    camera.protocolKind = protocol;
    camera.video = std::move(video);
    camera.streamURL = std::move(streamURL);
    return camera;
}

RecorderEngine::Device labelsDevice(std::uint32_t id, const char* name, std::optional<int> card, bool input = true)
{
    RecorderEngine::Device device;
    device.id = id;
    device.displayName = name;
    device.supportsInput = input;
    device.cardNumber = card;
    return device;
}

struct ChannelLabelsTest : testing::Test {
    std::vector<RecorderEngine::Device> devices {labelsDevice(0, "DeckLink Duo 2", 1), labelsDevice(1, "DeckLink Mini", {})};
    std::vector<Camera> cameras {
        labelsCamera("Pulpit", CameraProtocol::panasonicAW, CameraVideo::rtsp(), "rtsp://pulpit/1"),
        labelsCamera("Organ", CameraProtocol::sonyCGI, CameraVideo::channel(2)),
        labelsCamera("Choir", CameraProtocol::panasonicAW, CameraVideo::ndi(), "Choir NDI"),
    };
    std::map<int, VideoSource> sources;
    std::vector<MediaSlot> mediaSlots {MediaSlot(1, UUID::random(), "Welcome", std::nullopt, MediaSlot::Role::fullScreen, {})};

    ChannelLabels labels() const
    {
        return ChannelLabels(devices, cameras, sources, mediaSlots, [](const std::string& id) { return "Cam " + id; });
    }
};

TEST_F(ChannelLabelsTest, ChannelSources)
{
    const std::pair<VideoSource, const char*> cases[] = {
        {VideoSource::deckLink(0), "Card 1 · DeckLink Duo 2"},
        {VideoSource::deckLink(1), "DeckLink Mini"},
        {VideoSource::deckLink(9), "DeckLink input"},
        {VideoSource::camera("usb-1"), "Cam usb-1 (camera)"},
        {VideoSource::ndi("Stage"), "Stage (NDI)"},
        {VideoSource::rtsp("rtsp://pulpit/1"), "Pulpit (RTSP)"},
        {VideoSource::rtsp("rtsp://other/1"), "rtsp://other/1 (RTSP)"},
        // The sign-in typed into an address shows nowhere; the stored source keeps it.
        {VideoSource::rtsp("rtsp://admin:hunter2@other:8554/1"), "rtsp://other:8554/1 (RTSP)"},
        {VideoSource::httpCamera(cameras[1].id.string()), "Organ (HTTP)"},
        {VideoSource::httpCamera(UUID::random().string()), "Camera (HTTP)"},
    };
    const auto labels = this->labels();
    for (const auto& [source, label] : cases)
        EXPECT_EQ(labels.sourceLabel(source), label) << label;
}

TEST_F(ChannelLabelsTest, CamerasBehindChannelsAndProgrammeSources)
{
    cameras.push_back(labelsCamera("Secret", CameraProtocol::panasonicAW, CameraVideo::builtIn(),
                                   "rtsp://admin:pw@secret/1"));
    sources = {{0, VideoSource::ndi("Choir NDI")},   {1, VideoSource::ndi("Nobody")},
               {2, VideoSource::rtsp("rtsp://admin:pw@secret/1")}, {3, VideoSource::deckLink(1)},
               {4, VideoSource::httpCamera(cameras[0].id.string())}};
    const auto labels = this->labels();
    // Channel 1 (counted from 0) is the Organ's whatever its source: its picture is channel 2.
    const std::tuple<int, const Camera*, const char*> cases[] = {
        {0, &cameras[2], "Camera 3 · Choir"},
        {1, &cameras[1], "Camera 2 · Organ"},
        {2, &cameras[3], "Camera 4 · Secret"},
        {3, nullptr, "DeckLink Mini"},
        {4, &cameras[0], "Camera 1 · Pulpit"},
        {5, nullptr, "Input 6"},
    };
    for (const auto& [channel, camera, label] : cases) {
        EXPECT_EQ(labels.camera(channel), camera) << channel;
        EXPECT_EQ(labels.sourceLabel(ProgramCompositor::Source::channel(channel)), label);
    }
    EXPECT_EQ(labels.sourceLabel(ProgramCompositor::Source::black()), "Black");
    EXPECT_EQ(labels.sourceLabel(ProgramCompositor::Source::slot(1)), "Welcome");
    EXPECT_EQ(labels.sourceLabel(ProgramCompositor::Source::slot(3)), "Slide 3");
    EXPECT_EQ(labels.sourceLabel(ProgramCompositor::Source::channel(-1)), "Input 0");
    EXPECT_EQ(labels.sourceLabel(ProgramCompositor::Source::channel(3'000'000'000)), "Input 3000000001");
}

TEST_F(ChannelLabelsTest, AvailableSourcesInPickerOrder)
{
    devices.push_back(labelsDevice(2, "Output only", {}, false));
    cameras.push_back(labelsCamera("Visca plain", CameraProtocol::viscaIP, CameraVideo::builtIn()));
    cameras.push_back(labelsCamera("Visca RTSP", CameraProtocol::viscaIP, CameraVideo::rtsp(), "rtsp://visca/1"));
    cameras.push_back(labelsCamera("Visca RTSP empty", CameraProtocol::viscaIP, CameraVideo::rtsp(), ""));
    const std::vector<CameraCaptureHub::Device> captureDevices {{"usb-1", "Cam Link", "", "", 1},
                                                                {"usb-2", "Cam Link", "", "", 2}};
    using Entry = ChannelLabels::AvailableSource;
    const std::vector<Entry> expected {
        {VideoSource::deckLink(0), "Card 1 · DeckLink Duo 2"},
        {VideoSource::deckLink(1), "DeckLink Mini"},
        {VideoSource::camera("usb-1"), "Cam Link (camera)"},
        {VideoSource::camera("usb-2"), "Cam Link (camera)"},
        {VideoSource::ndi("Choir NDI"), "Choir NDI (NDI)"},
        {VideoSource::rtsp("rtsp://pulpit/1"), "Pulpit (RTSP)"},
        // The Sony camera's picture comes from a channel: offered at its protocol's address.
        {VideoSource::rtsp(*CameraProtocol(CameraProtocol::sonyCGI).rtspURL("Organ")), "Organ (RTSP)"},
        // An NDI camera is offered at its protocol's address, never its NDI name.
        {VideoSource::rtsp(*CameraProtocol(CameraProtocol::panasonicAW).rtspURL("Choir")), "Choir (RTSP)"},
        {VideoSource::rtsp("rtsp://visca/1"), "Visca RTSP (RTSP)"},
        {VideoSource::httpCamera(cameras[1].id.string()), "Organ (HTTP)"},
    };
    EXPECT_EQ(ChannelLabels::availableSources(devices, captureDevices, {"Choir NDI"}, cameras), expected);
}

} // namespace
} // namespace palomir
