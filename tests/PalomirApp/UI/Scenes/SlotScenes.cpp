/*
 * Builds two pictures of the Switcher page on a running test application, one of four media slots
 * in different states and one of a green slide with the chroma key on. Both set-ups call prepare
 * for inputs, media and the page, then change the application state, wait on the event loop for
 * the widget they want and scroll to it last. The scroll has to come last because it depends on
 * the layout those changes produce. Without media a set-up stops early and still hands back the
 * main window.
 */
#include "Scenes/SlotScenes.h"

#include "Core/AppState.h"
#include "Core/SwitcherFacet.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Program/VideoClip.h"
#include "Fixture/SlotSetups.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Streaming/StreamingView.h"
#include "UI/Switcher/ChromaKeyCard.h"
#include "UI/Switcher/SlotGrid.h"
#include "UI/Switcher/SwitcherView.h"

#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;
using test::SlotSetups;
using test::SwitcherSetups;
using Role = MediaSlot::Role;

// Upper limit for a single wait. The result of a wait is not looked at, so a condition that never
// comes true delays the picture but does not stop it.
constexpr auto kSlotSceneSettle = 15s;
constexpr double kSceneFadeSeconds = 2;
// The clip is cued this far before its end, so it shoots in its last three seconds.
constexpr double kSceneClipLeft = 2.8;

// The page with its inputs and the media made; none when ffmpeg failed.
std::optional<SlotSetups::Media> prepare(test::UIFixture& fixture, const QSize& size)
{
    if (!SwitcherSetups::colouredChannels(fixture, {SwitcherSetups::kRed, SwitcherSetups::kGreen}))
        std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
    // An empty result is passed on after the page is shown, so a caller must test it before
    // reading any of the media.
    auto media = SlotSetups::makeMedia(fixture.environment().home());
    if (!media)
        std::fprintf(stderr, "palomir_screens: ffmpeg made no slot media\n");
    SwitcherSetups::show(fixture, size);
    return media;
}

// Once the page has laid the widget out at its full height, scrolls the page until it shows, and
// keeps it in view while the page settles.
void scrollTo(QWidget& widget)
{
    // The walk starts at the parent and stops at the first scroll area found, so with nested areas
    // the innermost one is used.
    QScrollArea* area = nullptr;
    for (QWidget* parent = widget.parentWidget(); parent && !area; parent = parent->parentWidget())
        area = qobject_cast<QScrollArea*>(parent);
    if (!area)
        return;
    test::runEventsUntil(
        [&] {
            // The widget's lower edge in the scrolled content's coordinates. A widget at y 900 and
            // 300 high gives 1200, and until the content is 1200 high the scroll range cannot
            // reach it.
            const int bottom = widget.mapTo(area->widget(), QPoint(0, widget.height())).y();
            return widget.isVisible() && widget.height() >= widget.sizeHint().height()
                && area->widget()->height() >= bottom;
        },
        kSlotSceneSettle);
    // The connection made next uses the widget as its context object, so Qt drops it when the
    // widget is destroyed and the captured reference is not used after that.
    area->ensureWidgetVisible(&widget, 0, 0);
    // The page may still grow above the widget (tiles taking their height): follow it.
    QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, &widget,
                     [area, &widget] { area->ensureWidgetVisible(&widget, 0, 0); });
}

} // namespace

Scene switcherSlotsScene()
{
    return {.name = QStringLiteral("switcher-slots"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                const auto media = prepare(fixture, size);
                if (!media)
                    return {&fixture.mainWindow()};
                AppState& state = fixture.state();
                auto& operations = state.switcherOperations();
                SlotSetups::prepareSlot(state, 0, media->holdingSlide, Role::fullScreen);
                const auto lowerThird = SlotSetups::prepareSlot(state, 1, media->alphaSlide, Role::overlay);
                const auto clipSlot = SlotSetups::prepareSlot(state, 2, media->clip, Role::video);
                SlotSetups::prepareSlot(state, 3, std::nullopt, Role::fullScreen);
                // The fade length is set before the overlay is toggled, so that the fade which
                // starts there runs at this length.
                operations.setOverlaySeconds(kSceneFadeSeconds);
                operations.toggleOverlay(lowerThird);
                const auto clip = SlotSetups::readyClip(state, clipSlot);
                if (clip) {
                    // For a 10 s clip this asks for 7.2 s, and the wait below accepts 7.1 s or
                    // later. The 0.1 s allows for a seek that lands slightly early. Only then does
                    // the clip go to air.
                    clip->scrub(clip->duration() - kSceneClipLeft);
                    test::runEventsUntil([&] { return clip->position() >= clip->duration() - kSceneClipLeft - 0.1; },
                                         kSlotSceneSettle);
                    operations.playClipToAir(clipSlot, false);
                }
                SlotGrid& grid = SlotSetups::grid(fixture);
                // The empty fourth slot counts too, so the grid is scrolled to only when it has an
                // item for each slot prepared above.
                test::runEventsUntil([&] { return grid.items().size() == 4; }, kSlotSceneSettle);
                scrollTo(grid);
                return {&fixture.mainWindow()};
            }};
}

Scene switcherChromaScene()
{
    return {.name = QStringLiteral("switcher-chroma"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                const auto media = prepare(fixture, size);
                if (!media)
                    return {&fixture.mainWindow()};
                AppState& state = fixture.state();
                SlotSetups::prepareSlot(state, 0, media->holdingSlide, Role::fullScreen);
                SlotSetups::prepareSlot(state, 1, media->greenSlide, Role::overlay);
                // The key is assigned straight to the compositor, so the change is announced by
                // hand afterwards. The card's body is then waited for, as its height decides where
                // to scroll.
                state.compositor().chromaKey = ChromaKey::greenScreen();
                state.switcher().noteChange();
                ChromaKeyCard& card = SlotSetups::chromaCard(fixture);
                test::runEventsUntil([&] { return card.body().isVisible(); }, kSlotSceneSettle);
                scrollTo(card);
                return {&fixture.mainWindow()};
            }};
}

} // namespace palomir::screens
