/*
 * Puts the Multiview view over a state prepared for one moment of a show, and tells when its
 * pictures are ready to shoot. The constructor runs setUp to the end, event loop included, before
 * it creates the view. entry() wraps this for the catalogue: a factory, a ready test that polls
 * picturesShown through shownMultiviewScene, and for the on-air moment a check of the finished
 * shot.
 */
#include "Scenes/MultiviewScene.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/StreamingControl.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/MultiviewSetups.h"
#include "Scenes/FlatPicture.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/PreviewView.h"
#include "UI/Multiview/MultiviewGrid.h"
#include "UI/Multiview/MultiviewSurface.h"
#include "UI/Multiview/MultiviewTile.h"
#include "UI/Multiview/MultiviewWindowView.h"

#include <QCursor>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdio>

namespace palomir::screens {

namespace {

// The scene being shot (the tool builds one per run).
QPointer<MultiviewScene> shownMultiviewScene;

// Reports a missed step and nothing more: setUp goes on, so the scene can still be shot in
// whatever state it reached.
void multiviewSceneStep(bool done, const char* step)
{
    if (!done)
        std::fprintf(stderr, "palomir_screens: multiview: %s did not happen in time\n", step);
}

QString onAirTileCheck(const QWidget& window, const QImage& shot)
{
    // The unchecked cast holds because entry() attaches this check to a scene whose factory makes
    // MultiviewScene windows and no others.
    const auto& scene = static_cast<const MultiviewScene&>(window);
    const MultiviewTile* tile = scene.onAirTile();
    if (!tile)
        return QStringLiteral("no tile is on air");
    return FlatPicture::flatFault(shot, window, tile->surface(), QStringLiteral("the ON AIR tile"));
}

} // namespace

MultiviewScene::MultiviewScene(Moment moment, const QSize& size)
{
    resize(size);
    // The pointer rests on the footer's corner, over no tile, so no tile shows the hover border.
    QCursor::setPos(size.width() - 1, size.height() - 1);
    setWindowTitle(QString::fromUtf8("Palomir \u2014 Multiview"));
    // The empty moment gets neither cards nor NDI. For the others both must be set before setUp,
    // which feeds the inputs and may start the NDI output.
    if (moment != Moment::empty) {
        test::useCaptureCards(fixture_);
        fixture_.environment().ndiRuntime = true;
    }
    setUp(moment);
    // Created after setUp, so the grid is built from a state that already has its inputs, tally
    // and outputs.
    view_ = new MultiviewWindowView(fixture_.state());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

Scene MultiviewScene::entry(const QString& name, Moment moment)
{
    return {name,
            [moment](const QSize& size) {
                std::vector<std::unique_ptr<QWidget>> windows;
                auto scene = std::make_unique<MultiviewScene>(moment, size);
                // Set once the constructor has returned, so the ready test cannot meet a scene
                // whose view_ is still null while setUp runs events. Moving the unique_ptr leaves
                // the object where it is, and the QPointer clears itself when the scene is
                // destroyed; the ready test then answers true.
                shownMultiviewScene = scene.get();
                windows.push_back(std::move(scene));
                return windows;
            },
            [] { return !shownMultiviewScene || shownMultiviewScene->picturesShown(); },
            {},
            moment == Moment::threeOnAir ? &onAirTileCheck : decltype(Scene::check) {}};
}

MultiviewScene::~MultiviewScene()
{
    // The view reads the state, which goes with the fixture before this widget's children.
    delete view_;
}

bool MultiviewScene::picturesShown() const
{
    // A tile that has no image yet counts as flat, because isFlat takes a null image as such.
    // isVisible() also needs the parents to be shown, so the meters hold readiness back until the
    // window is up. A grid without tiles is ready at once.
    for (const auto& [channel, tile] : view_->grid().tiles())
        if (FlatPicture::isFlat(tile->surface().view().image()) || !tile->meter().isVisible())
            return false;
    return true;
}

// Gives the first match in the grid's order, or null, which onAirTileCheck reports as a fault of
// its own.
const MultiviewTile* MultiviewScene::onAirTile() const
{
    for (const auto& [channel, tile] : view_->grid().tiles())
        if (tile->tally() == MultiviewTile::Tally::onAir)
            return tile;
    return nullptr;
}

void MultiviewScene::setUp(Moment moment)
{
    using Source = ProgramCompositor::Source;
    AppState& state = fixture_.state();
    const auto settled = [](const std::function<bool()>& done) {
        return test::runEventsUntil(done, test::MultiviewSetups::kSettleLimit);
    };
    switch (moment) {
    case Moment::empty:
        return;
    case Moment::threeOnAir:
        multiviewSceneStep(test::MultiviewSetups::feedCardInputs(fixture_, 3), "three inputs");
        // Channel 0 goes to programme, which the ON AIR check depends on, and channel 1 to
        // preview, leaving the third input with neither role.
        state.compositor().program = Source::channel(0);
        state.switcherOperations().setPreview(Source::channel(1));
        // Added before goLive(), so the stream has somewhere to go when it starts.
        test::addDestination(state, "Main", "rtmp://127.0.0.1/live", "scene-key");
        state.streamingControl().goLive();
        // Going live takes time, so events are run until the engine reports it. The NDI output
        // below is asked just once, straight after its start, with no wait.
        multiviewSceneStep(settled([&] { return state.streamEngine().state().kind == StreamEngine::State::Kind::live; }),
                           "going live");
        state.programmeOutputs().startNDIOutput();
        multiviewSceneStep(state.ndiOutput().isRunning(), "the NDI output");
        return;
    case Moment::eightRecording:
        multiviewSceneStep(test::MultiviewSetups::feedCardInputs(fixture_, 8), "eight inputs");
        // Started after the wait for the eight inputs, so that they are there for the take to
        // record.
        state.isoRecording().startRecording();
        multiviewSceneStep(settled([&] { return state.isoRecording().isRecording(); }), "the ISO take");
        return;
    }
}

} // namespace palomir::screens
