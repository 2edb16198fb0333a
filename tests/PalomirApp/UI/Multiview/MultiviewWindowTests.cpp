/*
 * Checks the multiview window as a whole: its grid of tiles, the empty state, the footer's legends
 * and indicators, and what happens when it closes and reopens. One group runs on a manual clock
 * and changes the application state directly, then runs events and compares the widgets with the
 * layout or the expected text. The other feeds simulated capture-card inputs in real time and
 * waits, within limits, for pictures, sound, recording, a connected panel or a lost signal to
 * show. Setups::open supplies the window to both, so state that must exist beforehand is set
 * before that call.
 */
#include "Fixture/CaptureCards.h"
#include "Fixture/MultiviewSetups.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "TestSupport/App/AtemClientPanel.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PreviewView.h"
#include "UI/Multiview/MultiviewEmptyState.h"
#include "UI/Multiview/MultiviewFooter.h"
#include "UI/Multiview/MultiviewFooterItem.h"
#include "UI/Multiview/MultiviewGrid.h"
#include "UI/Multiview/MultiviewStreamIndicator.h"
#include "UI/Multiview/MultiviewSurface.h"
#include "UI/Multiview/MultiviewTile.h"
#include "UI/Multiview/MultiviewTileOverlay.h"
#include "UI/Multiview/MultiviewWindowView.h"
#include "UI/Shell/ApplicationShell.h"

#include "TestSupport/UI/PixelTestSupport.h"
#include "TestSupport/UI/SpokenDescription.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace palomir {
namespace {

using Source = ProgramCompositor::Source;
using Setups = test::MultiviewSetups;
using namespace std::chrono_literals;

// Replaces the whole assignment: a channel left out of the list loses its source, and its tile
// goes with it. Channel n takes card input n. The event pass lets an open grid rebuild before the
// caller looks at it.
void assignCardChannels(AppState& state, std::initializer_list<int> channels)
{
    std::map<int, VideoSource> sources;
    for (int channel : channels)
        sources.emplace(channel, VideoSource::deckLink(static_cast<std::uint32_t>(channel)));
    state.channelSourcesControl().setChannelSources(sources);
    QCoreApplication::processEvents();
}

// Whether the tile sits on the layout's cell, to the pixel each edge rounds to.
bool onCell(const QRect& tile, const QRectF& cell)
{
    // The far edges are taken as left plus width, because QRect::right() is one less than that
    // while QRectF::right() is the true edge. A cell from 10.4 to 200.6 matches a tile at 10 with
    // width 191: the edges 10 and 201 are each 0.4 away.
    return std::abs(tile.left() - cell.left()) <= 0.5 && std::abs(tile.top() - cell.top()) <= 0.5
        && std::abs(tile.left() + tile.width() - cell.right()) <= 0.5
        && std::abs(tile.top() + tile.height() - cell.bottom()) <= 0.5;
}

// The text has two parts. A live stream gives "STREAMING", or its warning in capitals, and NDI is
// appended after a dot. In the other four states the stream adds nothing, so NDI stands alone as
// "NDI OUT", and without NDI there is no indicator.
TEST(MultiviewStreamIndicator, OnlyALiveStreamCountsItsWarningShowsAndNDIJoinsIt)
{
    using Kind = StreamEngine::State::Kind;
    using Shown = std::optional<MultiviewStreamIndicator>;
    struct Case {
        Kind stream;
        bool ndi;
        std::optional<std::string> liveWarning;
        Shown shown;
    };
    // One destination down out of two; the engine's own wording is used, so the case checks how
    // that text is carried over into the footer.
    const std::string down = StreamEngine::destinationsDownText({1, 2});
    const std::vector<Case> cases {
        {Kind::live, true, {}, MultiviewStreamIndicator {"STREAMING \u00B7 NDI"}},
        {Kind::live, false, {}, MultiviewStreamIndicator {"STREAMING"}},
        // The top bar's warning, in the footer's capitals, in place of "STREAMING".
        {Kind::live, false, down, MultiviewStreamIndicator {"1 OF 2 DESTINATIONS DOWN", true}},
        {Kind::live, true, down, MultiviewStreamIndicator {"1 OF 2 DESTINATIONS DOWN \u00B7 NDI", true}},
        {Kind::live, false, StreamEngine::fallingBehindText(12),
         MultiviewStreamIndicator {"12 FPS \u2014 FALLING BEHIND", true}},
        {Kind::failed, true, {}, MultiviewStreamIndicator {"NDI OUT"}},
        {Kind::idle, true, {}, MultiviewStreamIndicator {"NDI OUT"}},
        {Kind::connecting, true, {}, MultiviewStreamIndicator {"NDI OUT"}},
        {Kind::stopping, true, {}, MultiviewStreamIndicator {"NDI OUT"}},
        {Kind::failed, false, {}, std::nullopt},
        {Kind::idle, false, {}, std::nullopt},
        {Kind::connecting, false, {}, std::nullopt},
        {Kind::stopping, false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.stream) << " ndi " << c.ndi << " " << c.liveWarning.value_or(""));
        const Shown shown = MultiviewStreamIndicator::shown({c.stream, {}}, c.ndi, c.liveWarning);
        EXPECT_EQ(shown.has_value(), c.shown.has_value());
        // Both sides must hold a value before they are dereferenced; a mismatch has already been
        // recorded above.
        if (shown && c.shown) {
            EXPECT_EQ(shown->text, c.shown->text);
            EXPECT_EQ(shown->warns, c.shown->warns);
        }
    }
}

class MultiviewWindowTest : public ::testing::Test {
protected:
    MultiviewWindowTest() : fixture_(test::UIFixture::Clock::manual) {}

    AppState& state() { return fixture_.state(); }
    // Opens the window on demand, so a test can arrange channels first and see them in the grid
    // from the start.
    MultiviewWindowView& window() { return Setups::open(fixture_); }

    test::UIFixture fixture_;
};

TEST_F(MultiviewWindowTest, WithNoSourceTheAreaShowsTheEmptyStateAboveTheFooter)
{
    // Clears the channel sources before the window opens, so the grid has nothing to lay out.
    state().channelSourcesControl().setChannelSources({});
    MultiviewWindowView& view = window();
    EXPECT_TRUE(view.grid().tiles().empty());
    ASSERT_TRUE(view.grid().emptyState().isVisible());
    EXPECT_EQ(view.grid().emptyState().titleLabel()->text(), "No inputs are open");
    EXPECT_EQ(view.grid().emptyState().captionLabel()->text(),
              "Assign a source to a channel on the Recording or Routing page and it appears here.");

    const MultiviewFooter& footer = view.footer();
    EXPECT_TRUE(footer.isVisible());
    // QRect::bottom() is the last row inside, so a footer flush with the window ends at height
    // less 1, and the grid's bottom plus 1 is the footer's first row: no gap and no overlap.
    EXPECT_EQ(footer.geometry().bottom(), view.height() - 1);
    EXPECT_EQ(view.grid().geometry().bottom() + 1, footer.geometry().top());
    EXPECT_EQ(footer.onAirLegend().value(), "Black");
    EXPECT_EQ(footer.nextLegend().value(), "Black");
    EXPECT_TRUE(footer.recordingIndicator().isHidden());
    EXPECT_TRUE(footer.streamIndicator().isHidden());

    // Black to the window's edges.
    const QImage image = test::grabbed(*view.window());
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(image.width() - 1, 0), QColor(Qt::black));
}

TEST_F(MultiviewWindowTest, LegendsNameTheProgrammeAndPreviewSources)
{
    state().switcherOperations().setMediaSlots(
        {MediaSlot(1, UUID::random(), "Sponsor card", std::nullopt, MediaSlot::Role::fullScreen, std::nullopt)});
    assignCardChannels(state(), {0});
    MultiviewWindowView& view = window();
    // Writing the program field announces nothing by itself; the setPreview call after it carries
    // the change, so one event pass updates both legends.
    state().compositor().program = Source::slot(1);
    state().switcherOperations().setPreview(Source::channel(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.footer().onAirLegend().value(), "Sponsor card");
    EXPECT_EQ(view.footer().nextLegend().value(), "DeckLink input");
    EXPECT_EQ(view.footer().onAirLegend().shownValue(), "Sponsor card") << "room to spare: nothing is cut";
    EXPECT_EQ(view.footer().nextLegend().shownValue(), "DeckLink input");
    // Drawn whole within the legend: the name is painted in the font it was measured in, so its last
    // letters are not cut at the legend's edge.
    state().switcherOperations().setMediaSlots(
        {MediaSlot(1, UUID::random(), "Simulated Card 1 Input 1", std::nullopt, MediaSlot::Role::fullScreen, std::nullopt)});
    QCoreApplication::processEvents();
    const MultiviewFooterItem& named = view.footer().onAirLegend();
    EXPECT_EQ(named.shownValue(), "Simulated Card 1 Input 1");
    const QImage shot = test::grabbed(*view.window());
    // Takes the legend's last pixel column in window coordinates. If a letter ran into the edge,
    // some rows there would differ from the top one; an even column means the text ended before
    // it.
    const int edge = named.mapTo(view.window(), QPoint(named.width() - 1, 0)).x();
    const int top = named.mapTo(view.window(), QPoint(0, 0)).y();
    for (int y = top; y < top + named.height(); ++y)
        EXPECT_EQ(shot.pixel(edge, y), shot.pixel(edge, top)) << "row " << y - top;

    // Short of width, the second legend's name gives way first; both keep square and label.
    view.window()->resize(640, 400);
    state().switcherOperations().setPreview(Source::black());
    state().compositor().program = Source::slot(2);
    // Two hundred wide letters cannot fit across 640 pixels, so the name on air must end in an
    // ellipsis. The legend may shrink to its minimum size hint but no further, and must stay
    // inside the window.
    state().switcherOperations().setMediaSlots(
        {MediaSlot(2, UUID::random(), std::string(200, 'W'), std::nullopt, MediaSlot::Role::fullScreen, std::nullopt)});
    QCoreApplication::processEvents();
    const MultiviewFooterItem& onAir = view.footer().onAirLegend();
    EXPECT_TRUE(onAir.shownValue().endsWith(QChar(0x2026)));
    EXPECT_GE(onAir.width(), onAir.minimumSizeHint().width());
    EXPECT_LE(onAir.geometry().right(), view.width());
}

TEST_F(MultiviewWindowTest, TilesFollowTheChannelListAndTheWindowsSize)
{
    assignCardChannels(state(), {0, 1, 2});
    MultiviewWindowView& view = window();
    // A reference to the grid's own map, so the lookups below see tiles added and removed later.
    const auto& tiles = view.grid().tiles();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_FALSE(view.grid().emptyState().isVisible());
    const MultiviewLayout expected = MultiviewLayout::of(3, view.grid().size());
    EXPECT_EQ(expected.columns, 2);
    // Channels 0 to 2 are consecutive here, so the channel number doubles as the index of its
    // cell.
    for (int channel : {0, 1, 2})
        EXPECT_TRUE(onCell(tiles.at(channel)->geometry(), expected.cells[std::size_t(channel)])) << channel;

    // QPointer turns null when its object is destroyed. That shows channel 1's tile was really
    // deleted and not just hidden, and lets channel 0's be compared by identity.
    QPointer<MultiviewTile> kept = tiles.at(0);
    QPointer<MultiviewTile> removed = tiles.at(1);
    assignCardChannels(state(), {0, 2, 3});
    EXPECT_EQ(tiles.at(0), kept.data()) << "an unchanged channel keeps its tile";
    EXPECT_TRUE(removed.isNull());
    ASSERT_TRUE(tiles.count(3));
    // Cells go by position in the channel list and not by channel number: in 0, 2, 3 channel 3 is
    // third, so it takes cell 2.
    EXPECT_TRUE(onCell(tiles.at(3)->geometry(), MultiviewLayout::of(3, view.grid().size()).cells[2]));

    // A wide, low window changes the layout from two columns to three; the tiles must move to the
    // new cells without being rebuilt.
    view.window()->resize(1600, 500);
    QCoreApplication::processEvents();
    const MultiviewLayout wide = MultiviewLayout::of(3, view.grid().size());
    EXPECT_EQ(wide.columns, 3);
    EXPECT_TRUE(onCell(tiles.at(3)->geometry(), wide.cells[2]));
    EXPECT_EQ(kept.data(), tiles.at(0));
}

TEST_F(MultiviewWindowTest, ClosingTheWindowStopsEveryTilesPullAndReopeningStartsNewOnes)
{
    assignCardChannels(state(), {0, 1, 2});
    std::vector<QPointer<MultiviewSurface>> first;
    for (auto* surface : window().findChildren<MultiviewSurface*>()) {
        EXPECT_TRUE(surface->isPulling());
        first.emplace_back(surface);
    }
    // Needed before the wait below, since all_of over an empty list is true and would pass without
    // any surface having been destroyed.
    ASSERT_EQ(first.size(), 3u);

    // Closing does not have to destroy the surfaces within the call, so events run until the
    // guarded pointers are null.
    fixture_.shell().openedWindow("multiview")->close();
    ASSERT_TRUE(test::runEventsUntil([&] {
        return std::all_of(first.begin(), first.end(), [](const auto& surface) { return surface.isNull(); });
    }));
    EXPECT_EQ(fixture_.shell().openedWindow("multiview"), nullptr);

    // window() opens a fresh window here, whose surfaces must be pulling again.
    const auto second = window().findChildren<MultiviewSurface*>();
    ASSERT_EQ(second.size(), 3);
    for (auto* surface : second)
        EXPECT_TRUE(surface->isPulling());
}

// The capture-card simulator's inputs, live, in real time.
class MultiviewLiveTest : public ::testing::Test {
protected:
    MultiviewLiveTest() { test::useCaptureCards(fixture_); }

    AppState& state() { return fixture_.state(); }

    test::UIFixture fixture_ {test::UIFixture::Clock::qt};
};

TEST_F(MultiviewLiveTest, TilesShowTheirInputsPicturesAndEmbeddedSound)
{
    ASSERT_TRUE(Setups::feedCardInputs(fixture_, 3));
    MultiviewWindowView& view = Setups::open(fixture_);
    ASSERT_EQ(view.grid().tiles().size(), 3u);
    // Pictures and sound levels may arrive at different moments, so the wait ends when both are
    // present on every tile together.
    EXPECT_TRUE(test::runEventsUntil([&] {
        for (const auto& [channel, tile] : view.grid().tiles())
            if (tile->surface().view().image().isNull() || !tile->meter().isVisible())
                return false;
        return true;
    }, 10s));
    for (const auto& [channel, tile] : view.grid().tiles()) {
        // Simulated inputs are named from 1 and channels from 0, so channel 0 shows "Sim In 1".
        EXPECT_EQ(tile->overlay().shownName(), QStringLiteral("Sim In %1").arg(channel + 1));
        EXPECT_EQ(tile->meter().width(), AudioMeter::widthFor(tile->levels().size()));
        EXPECT_TRUE(tile->meter().isSmoothing());
    }
}

TEST_F(MultiviewLiveTest, RecordingFollowsISORecordingAlone)
{
    ASSERT_TRUE(Setups::feedCardInputs(fixture_, 2));
    MultiviewWindowView& view = Setups::open(fixture_);
    const MultiviewFooterItem& recording = view.footer().recordingIndicator();

    state().programmeOutputs().startProgramRecording();
    ASSERT_TRUE(test::runEventsUntil([&] { return state().programRecorder().isRecording(); }));
    // The condition is never true, so this runs events for the full 300 ms. Absence can't be
    // waited for: the indicator gets time to appear wrongly before it is checked.
    test::runEventsUntil([] { return false; }, 300ms);
    EXPECT_TRUE(recording.isHidden()) << "a programme recording alone";

    // The programme recording is not stopped first, so the indicator has to appear because of the
    // ISO recording that joins it.
    state().isoRecording().startRecording();
    EXPECT_TRUE(test::runEventsUntil([&] { return recording.isVisible(); }));
    EXPECT_EQ(recording.label(), "RECORDING");
    EXPECT_TRUE(state().isoRecording().isRecording());
}

TEST_F(MultiviewLiveTest, APanelSeesTheChannelAClickPutsOnPreview)
{
    // The channels join the switcher before the panel server starts, so they are there when the
    // panel connects.
    for (int channel : {0, 1, 2})
        state().switcherOperations().addSwitcherChannel(channel);
    auto& glue = state().atemPanelGlue();
    glue.setAtemPanelEnabled(true);
    glue.applyAtemPanelSettings();
    // The port is read and the panel connected after the server reports that it is listening; an
    // earlier attempt could find nothing to connect to.
    ASSERT_TRUE(test::runEventsUntil([&] { return state().surfaces().atemPanelStatus.get().listening; }));
    assignCardChannels(state(), {0, 1, 2});
    test::AtemClientPanel panel {PALOMIR_ATEM_CLIENT_DIR};
    ASSERT_TRUE(panel.connect(state().surfaces().atemPanelPort.get())) << panel.transcript();

    Setups::open(fixture_);
    QTest::mouseClick(&Setups::tile(fixture_, 2), Qt::LeftButton);
    EXPECT_EQ(state().compositor().preview, Source::channel(2));
    // The panel numbers its inputs from 1, so channel 2 arrives as 3. The compositor is checked
    // first, which separates a click that failed from a change that did not reach the panel.
    EXPECT_TRUE(panel.sees([](const nlohmann::json& view) { return view["preview"] == 3; })) << panel.transcript();
}

// An input whose pictures stop is marked "No signal" in the warning colour on its tile alone, and
// told to a screen reader, within 2 s; its pictures back, the mark goes.
TEST_F(MultiviewLiveTest, ATileWhosePicturesStopSaysNoSignal)
{
    ASSERT_TRUE(Setups::feedCardInputs(fixture_, 2));
    Setups::open(fixture_);
    MultiviewTile& stopped = Setups::tile(fixture_, 0);
    MultiviewTile& moving = Setups::tile(fixture_, 1);
    // Combines three signs: the overlay has a mark, the warning colour is really painted inside
    // it, and the spoken text agrees. The empty check comes first because QImage::copy takes a
    // null rectangle to mean the whole image, where the colour could be found elsewhere.
    const auto marked = [](MultiviewTile& tile) {
        const QRect mark = tile.overlay().markRect();
        return !mark.isEmpty() && test::containsColour(test::grabbed(tile).copy(mark), Palette::warn(), 8)
            && test::spokenDescription(tile) == "No signal";
    };
    // Starts from a tile with a signal; otherwise a mark already there would count as the response
    // to the cut.
    ASSERT_TRUE(test::runEventsUntil([&] { return !stopped.overlay().isNoSignal(); }, 10s));

    // Cuts device 0 alone, so the second tile shows whether the mark stays with the input
    // concerned.
    test::SimControl::set(0, {{"signal", false}});
    const auto lost = std::chrono::steady_clock::now();
    // The wait allows more than the 2 s being tested, so a late mark fails on its timing and a
    // missing one fails here.
    ASSERT_TRUE(test::runEventsUntil([&] { return marked(stopped); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - lost, 2s);
    EXPECT_FALSE(moving.overlay().isNoSignal());
    EXPECT_NE(test::spokenDescription(moving), "No signal");

    test::SimControl::set(0, {{"signal", true}});
    EXPECT_TRUE(test::runEventsUntil([&] { return !stopped.overlay().isNoSignal(); }, 10s));
    EXPECT_NE(test::spokenDescription(stopped), "No signal");
}

} // namespace
} // namespace palomir
