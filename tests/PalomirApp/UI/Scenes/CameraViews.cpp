#include "Scenes/CameraViews.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Fixture/LoopbackCamera.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/FakeSonyCamera.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "UI/Camera/BuiltInFeedPicture.h"
#include "UI/Camera/CameraFeedSurface.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/ChannelPicture.h"
#include "UI/Camera/ChannelSurface.h"
#include "UI/Camera/FeedStatusOverlay.h"
#include "UI/Design/PreviewView.h"

#include <chrono>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;
using Tier = CameraFeedHub::Tier;

constexpr int kCameraViewsColumns = 3;
constexpr int kCameraViewsFramesBeforeCutOff = 5;

CameraViews* gCameraViewsShown = nullptr;

const BuiltInFeedPicture* cameraViewsHTTP(const QWidget* view)
{
    return qobject_cast<const BuiltInFeedPicture*>(static_cast<const CameraFeedView*>(view)->picture());
}

FeedOverlay::Kind cameraViewsOverlay(const QWidget* view)
{
    return cameraViewsHTTP(view)->overlay().overlay().kind;
}

std::uint64_t cameraViewsShown(const QWidget* view)
{
    return cameraViewsHTTP(view)->surface().preview().framesShown();
}

} // namespace

// The cameras behind the views: ffmpeg's MJPEG servers (one to be cut off), a server that never
// answers, a Sony camera that asks for a sign-in, and the capture-card simulator's one input.
struct CameraViews::Peers {
    test::UIFixture fixture;
    test::FfmpegMjpegServer live {25, "640x360"};
    test::FfmpegMjpegServer frozen {25, "640x360"};
    test::LoopbackHTTPServer silent {[](const test::LoopbackHTTPServer::Request&) { return std::string(); }};
    test::FakeSonyCamera locked {test::FakeSonyCamera::Login {"admin", "secret", true}};
};

CameraViews::CameraViews(const QSize& size) : CameraGrid(size, kCameraViewsColumns), peers_(std::make_unique<Peers>())
{
    gCameraViewsShown = this;
    test::SimControl::reset();
    test::SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}});
    peers_->fixture.environment().deckLinkProbes().devices = &RecorderEngine::scanDevices;
    AppState& state = peers_->fixture.state();
    test::runEventsUntil([&] { return peers_->live.listening() && peers_->frozen.listening(); }, 5s);
    state.deckLinkWatch().rescan();
    test::runEventsUntil([&] { return state.capture().devices.get().size() == 1; }, 5s);
    state.channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}});

    const Camera live = test::loopbackCamera("Stage", peers_->live.port());
    const Camera cameras[] = {
        live,
        test::loopbackCamera("Quiet", peers_->silent.port()),
        test::loopbackCamera("Locked", peers_->locked.port(), CameraProtocol::sonyCGI),
        test::loopbackCamera("Frozen", peers_->frozen.port()),
        test::loopbackCamera("Unset", 80, CameraProtocol::panasonicAW, CameraVideo::none()),
        test::loopbackCamera("Card", 80, CameraProtocol::panasonicAW, CameraVideo::channel(1)),
        test::loopbackCamera("Zero", 80, CameraProtocol::panasonicAW, CameraVideo::channel(0)),
        test::loopbackCamera("Desk", 80, CameraProtocol::panasonicAW,
                             CameraVideo::device("usb-0000:00:14.0-2:1.0 Cam Link 4K")),
    };
    // The stage first: the live camera's feed opens at the full tier at once, since ffmpeg serves
    // one connection and the hub would reopen a thumbnail feed when the stage came.
    auto* stage = new CameraFeedView(state, live, Tier::full, this);
    for (const auto& camera : cameras)
        add(new CameraFeedView(state, camera, Tier::thumbnail, this));
    add(stage);
}

CameraViews::~CameraViews()
{
    gCameraViewsShown = nullptr;
    // The views let go of the feeds and channels before the state and the peers go.
    removeViews();
    peers_.reset();
    test::SimControl::reset();
}

bool CameraViews::ready()
{
    return gCameraViewsShown && gCameraViewsShown->settled();
}

bool CameraViews::settled()
{
    // The frozen camera is cut off once it has shown pictures, and is ready under its badge.
    if (peers_->frozen.running() && cameraViewsShown(views()[3]) >= kCameraViewsFramesBeforeCutOff)
        peers_->frozen.stop();
    const auto* channel = qobject_cast<const ChannelPicture*>(static_cast<CameraFeedView*>(views()[5])->picture());
    return cameraViewsShown(views()[0]) > 0 && cameraViewsOverlay(views()[0]) == FeedOverlay::Kind::nothing
        && cameraViewsShown(views()[8]) > 0 && cameraViewsOverlay(views()[8]) == FeedOverlay::Kind::nothing
        && cameraViewsOverlay(views()[1]) == FeedOverlay::Kind::waiting
        && cameraViewsHTTP(views()[2])->overlay().overlay().text == "Needs a password" && !peers_->frozen.running()
        && cameraViewsOverlay(views()[3]) == FeedOverlay::Kind::badge && channel->surface().preview().framesShown() > 0
        && channel->caption().isEmpty();
}

} // namespace palomir::screens
