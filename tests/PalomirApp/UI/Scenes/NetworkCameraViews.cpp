/*
 * Builds a three-column grid of eight thumbnail camera views, driven into different states by
 * peers on loopback, and tells when they have got there. The constructor starts the peers, gives
 * the state the first six cameras and adds the views in the order of NetworkView, the enum that
 * later indexes views(). The last two views are added one at a time, because refusing NDI
 * receivers is a switch that must be on while one of them opens and off again after it. ready() is
 * static and finds the live grid through a global pointer, and settled() both checks the views and
 * starts the silent connection.
 */
#include "Scenes/NetworkCameraViews.h"

#include "Core/AppState.h"
#include "Fixture/StreamCameras.h"
#include "Fixture/UIFixture.h"
#include "PalomirMediaCore.h"
#include "TestSupport/CameraBehaviour.h"
#include "TestSupport/CameraRequest.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/PacedNDISender.h"
#include "TestSupport/RefusingPort.h"
#include "TestSupport/ScriptedCamera.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/FeedNotice.h"
#include "UI/Camera/NDIPicture.h"
#include "UI/Camera/NDISurface.h"
#include "UI/Camera/RTSPPicture.h"
#include "UI/Camera/RTSPSurface.h"
#include "UI/Design/PreviewView.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;

constexpr int kNetworkViewsColumns = 3;
constexpr std::uint32_t kPatternWidth = 640;
constexpr std::uint32_t kPatternHeight = 360;
constexpr std::uint32_t kPatternBars = 8;
constexpr std::uint32_t kPatternStep = 4; // points the bars move a picture
constexpr auto kNetworkViewsStepLimit = 10s;
constexpr const char* kPatternSource = "Studio NDI";
constexpr const char* kRefusedSource = "Gallery NDI";

// Indexes into views(), in the order the constructor adds them. A camera added, dropped or moved
// there needs the same change here, or the checks look at the wrong view.
enum NetworkView : std::size_t {
    playing,
    connecting,
    failed,
    noAddress,
    ndiPattern,
    noSource,
    cannotOpen,
    reconnecting
};

// Set by the constructor and cleared by the destructor, because ready() is static and has no
// instance to ask. It holds one grid: the one built last.
NetworkCameraViews* gNetworkViewsShown = nullptr;

// Colour bars (BGRA) moving sideways with the picture's number.
void networkViewsBars(PalomirPixelBuffer* picture, std::uint64_t number)
{
    // Written as 0xAARRGGBB words, which a little-endian machine lays out in memory as B, G, R, A.
    static constexpr std::array<std::uint32_t, kPatternBars> colours = {
        0xFFC0C0C0, 0xFFC0C000, 0xFF00C0C0, 0xFF00C000, 0xFFC000C0, 0xFFC00000, 0xFF0000C0, 0xFF101010};
    auto* base = palomirpb_base_address(picture);
    const std::size_t stride = palomirpb_bytes_per_row(picture);
    const std::uint32_t barWidth = kPatternWidth / kPatternBars;
    // Picture 10 shifts by 40 points; picture 160 gives 640 % 640 = 0, so the movement repeats
    // after 160 pictures and the shift stays below the width.
    const std::uint32_t shift = std::uint32_t(number * kPatternStep % kPatternWidth);
    for (std::uint32_t y = 0; y < kPatternHeight; ++y) {
        // The row is found by the buffer's own stride, which may be more than four bytes times the
        // width.
        auto* row = reinterpret_cast<std::uint32_t*>(base + y * stride);
        // Bars are 80 points wide. At shift 40, x = 599 gives 639 / 80 = 7, the last colour, and x
        // = 600 wraps to 0, the first; the remainder keeps the index within the eight colours.
        for (std::uint32_t x = 0; x < kPatternWidth; ++x)
            row[x] = colours[(x + shift) % kPatternWidth / barWidth];
    }
}

// The static cast holds because this grid adds nothing but CameraFeedViews. The result is null for
// a picture of another kind, and the helpers below use it untested, so give them only views with a
// stream picture.
const StreamPicture* networkViewsPicture(const QWidget* view)
{
    return qobject_cast<const StreamPicture*>(static_cast<const CameraFeedView*>(view)->picture());
}

// Zero means either that the surface does not exist yet or that it has shown nothing, so a wait
// can start asking before the stream has opened.
std::uint64_t networkViewsShown(const QWidget* view)
{
    const auto* picture = static_cast<const CameraFeedView*>(view)->picture();
    if (const auto* rtsp = qobject_cast<const RTSPPicture*>(picture); rtsp && rtsp->surface())
        return rtsp->surface()->preview().framesShown();
    if (const auto* ndi = qobject_cast<const NDIPicture*>(picture); ndi && ndi->surface())
        return ndi->surface()->preview().framesShown();
    return 0;
}

// The count alone would not do: a reconnecting view has shown pictures too, but has a message over
// the last one.
bool networkViewsPlays(const QWidget* view)
{
    return networkViewsShown(view) > 0 && !networkViewsPicture(view)->message();
}

bool networkViewsSays(const QWidget* view, const QString& message)
{
    return networkViewsPicture(view)->message() == message;
}

bool networkViewsNotice(const QWidget* view, const QString& title)
{
    const auto* notice = networkViewsPicture(view)->notice();
    return notice && notice->title() == title;
}

// A step the scene waits for; a miss is said, and the shot is taken anyway.
void networkViewsStep(const std::function<bool()>& done, const char* what)
{
    if (!test::runEventsUntil(done, kNetworkViewsStepLimit))
        std::fprintf(stderr, "camera-views-network: %s did not happen\n", what);
}

} // namespace

// The peers on loopback: the GStreamer RTSP camera, a scripted camera that never answers, one
// that streams a few pictures once and then ends every connection as it comes, a port that
// refuses, and a stand-in NDI sender of moving bars.
struct NetworkCameraViews::Peers {
    test::UIFixture fixture;
    test::GStreamerCamera gstreamer;
    test::ScriptedCamera silent {[](const test::CameraRequest&, test::CameraConnection&) {}};
    // Declared before the camera, whose handler copies the pointer as it is built and so keeps the
    // count alive for as long as the handler exists.
    std::shared_ptr<std::atomic<int>> goneAccepted = std::make_shared<std::atomic<int>>(0);
    test::ScriptedCamera gone {test::standardCamera({.endAfterPlay = true}),
                               [accepted = goneAccepted](test::CameraConnection& connection) {
                                   // fetch_add returns the count from before the addition: the
                                   // first connection reads 0 and is served, the second reads 1
                                   // and is closed, and so are those after it. The client's
                                   // retries therefore keep failing.
                                   if (accepted->fetch_add(1) > 0)
                                       connection.close();
                               }};
    test::RefusingPort refusing;
    test::PacedNDISender pattern {kPatternSource, kPatternWidth, kPatternHeight, &networkViewsBars};
};

// Runs the event loop in the two NDI steps, for up to kNetworkViewsStepLimit each, and goes on
// after a miss, so the grid gets its eight views either way.
NetworkCameraViews::NetworkCameraViews(const QSize& size)
    : CameraGrid(size, kNetworkViewsColumns), peers_(std::make_unique<Peers>())
{
    gNetworkViewsShown = this;
    AppState& state = peers_->fixture.state();
    if (!peers_->gstreamer.failure().empty())
        std::fprintf(stderr, "camera-views-network: %s\n", peers_->gstreamer.failure().c_str());
    const Camera cameras[] = {
        test::rtspCamera("Stage", peers_->gstreamer.openURL("/h264aac")),
        // Its address comes last (settled()), so the client's time limit runs from the shot's eve.
        test::rtspCamera("Balcony", std::nullopt),
        test::rtspCamera("Lectern", "rtsp://127.0.0.1:" + std::to_string(peers_->refusing.port()) + "/stream"),
        test::rtspCamera("Foyer", std::nullopt),
        test::ndiCamera("Studio", kPatternSource),
        test::ndiCamera("Wings", std::nullopt),
    };
    // Only these six are in the state's list. The Gallery and Green room cameras below are handed
    // to their views alone.
    state.setCameras({std::begin(cameras), std::end(cameras)});
    for (const auto& camera : cameras)
        add(new CameraFeedView(state, camera, CameraFeedHub::Tier::thumbnail, this));

    // The refused source opens while the stand-in refuses receivers, after the sender's own opened.
    networkViewsStep([this] { return networkViewsShown(views()[ndiPattern]) > 0; }, "the NDI sender's pictures");
    test::refuseNDIReceivers(true);
    add(new CameraFeedView(state, test::ndiCamera("Gallery", kRefusedSource), CameraFeedHub::Tier::thumbnail, this));
    networkViewsStep([this] { return networkViewsSays(views()[cannotOpen], NDISurface::kCannotOpen); },
                     "the refused NDI source");
    // The switch names no source or grid, so left on it would also refuse receivers opened later.
    test::refuseNDIReceivers(false);
    add(new CameraFeedView(state, test::rtspCamera("Green room", peers_->gone.url()), CameraFeedHub::Tier::thumbnail,
                           this));
}

NetworkCameraViews::~NetworkCameraViews()
{
    // Cleared first, so that ready() answers false from here on instead of reaching views that are
    // being removed.
    gNetworkViewsShown = nullptr;
    // The views stop their clients and threads before the state and the peers go.
    removeViews();
    peers_.reset();
}

bool NetworkCameraViews::ready()
{
    return gNetworkViewsShown && gNetworkViewsShown->settled();
}

// Works in two stages over repeated calls. While one of the other seven views is not right it
// returns false and leaves the Balcony view without an address; after that it points the view at
// the silent camera and returns true once the view says it is connecting.
bool NetworkCameraViews::settled()
{
    const auto& shown = views();
    const bool others = networkViewsPlays(shown[playing]) && networkViewsShown(shown[ndiPattern]) > 0
        && !networkViewsPicture(shown[ndiPattern])->message() && networkViewsPicture(shown[failed])->message()
        && !networkViewsSays(shown[failed], QStringLiteral("Connecting…"))
        && networkViewsNotice(shown[noAddress], QStringLiteral("No RTSP address set"))
        && networkViewsNotice(shown[noSource], QStringLiteral("No NDI source chosen"))
        && networkViewsSays(shown[cannotOpen], NDISurface::kCannotOpen) && networkViewsShown(shown[reconnecting]) > 0
        && networkViewsSays(shown[reconnecting], RTSPReconnection::kReconnecting);
    if (!others)
        return false;
    auto* quiet = static_cast<CameraFeedView*>(shown[connecting]);
    // A notice and no message is the view still without its address. Once it says Connecting… the
    // test fails, so later calls do not set the camera again and restart the attempt.
    if (!networkViewsPicture(quiet)->message() && networkViewsPicture(quiet)->notice()) {
        Camera camera = quiet->camera();
        camera.streamURL = peers_->silent.url();
        quiet->setCamera(camera);
    }
    return networkViewsSays(quiet, QStringLiteral("Connecting…"));
}

} // namespace palomir::screens
