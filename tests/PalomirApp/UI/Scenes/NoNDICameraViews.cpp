/*
 * Shows two NDI camera views, one with a source and one without, and answers ready once both carry
 * the not-installed notice. The constructor waits for nothing; ready() looks at the live grid
 * through a global pointer.
 */
#include "Scenes/NoNDICameraViews.h"

#include "Core/AppState.h"
#include "Fixture/StreamCameras.h"
#include "Fixture/UIFixture.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/FeedNotice.h"
#include "UI/Camera/NDIPicture.h"

namespace palomir::screens {

namespace {

constexpr int kNoNDIViewsColumns = 2;

NoNDICameraViews* gNoNDIViewsShown = nullptr;

} // namespace

NoNDICameraViews::NoNDICameraViews(const QSize& size)
    : CameraGrid(size, kNoNDIViewsColumns), fixture_(std::make_unique<test::UIFixture>())
{
    gNoNDIViewsShown = this;
    AppState& state = fixture_->state();
    const Camera cameras[] = {test::ndiCamera("Studio", "Studio NDI"), test::ndiCamera("Wings", std::nullopt)};
    state.setCameras({std::begin(cameras), std::end(cameras)});
    for (const auto& camera : cameras)
        add(new CameraFeedView(state, camera, CameraFeedHub::Tier::thumbnail, this));
}

NoNDICameraViews::~NoNDICameraViews()
{
    gNoNDIViewsShown = nullptr;
    // Members are destroyed before the base class, so views left to the base would outlive
    // fixture_ and the state they were built on.
    removeViews();
}

bool NoNDICameraViews::ready()
{
    if (!gNoNDIViewsShown)
        return false;
    for (const QWidget* view : gNoNDIViewsShown->views()) {
        // A view with another kind of picture, or with no notice yet, counts as not ready.
        const auto* picture = qobject_cast<const NDIPicture*>(static_cast<const CameraFeedView*>(view)->picture());
        if (!picture || !picture->notice() || picture->notice()->title() != "NDI is not installed on this computer")
            return false;
    }
    return true;
}

} // namespace palomir::screens
