/*
 * Checks how a single multiview tile mirrors the switcher, the pointer, the audio telemetry and
 * the name of its source. The tests put values into the application state, run the event loop so
 * that the tiles catch up, and read the result back from grabbed pixels, geometry, tooltip and
 * accessible name. Tally tests go through setTally, which sets both buses at once, and border
 * tests measure colour runs with leftEdge and borderPixels. The fixture leaves the pointer off the
 * tiles, because hovering changes the border being measured.
 */
#include "Fixture/MultiviewSetups.h"
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Program/ProgramCompositor.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirTag.h"
#include "UI/Multiview/MultiviewTile.h"
#include "UI/Multiview/MultiviewTileOverlay.h"
#include "UI/Multiview/MultiviewWindowView.h"
#include "TestSupport/MainLoop.h"

#include "TestSupport/UI/PixelTestSupport.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace palomir {
namespace {

using Source = ProgramCompositor::Source;
using test::colourDistance;
using test::grabbed;

// Three capture-card channels in virtual time: no input delivers, so every tile is black and its
// border is the only colour on its left edge.
class MultiviewTileTest : public ::testing::Test {
protected:
    MultiviewTileTest() : fixture_(test::UIFixture::Clock::manual)
    {
        std::map<int, VideoSource> sources;
        for (int i = 0; i < 3; ++i)
            sources.emplace(i, VideoSource::deckLink(static_cast<std::uint32_t>(i)));
        state().channelSourcesControl().setChannelSources(sources);
        // The pointer starts on the footer, over no tile (by way of a tile, so that the window
        // has seen it enter and leave one).
        MultiviewWindowView& window = test::MultiviewSetups::open(fixture_);
        QTest::mouseMove(&tile(0), tile(0).rect().center());
        QTest::mouseMove(&window, QPoint(1, window.height() - 2));
        // Leaving a tile is reported through events. Without this wait tile 0 could still be
        // hovered, and an idle border would measure as accent instead of line.
        EXPECT_TRUE(settle([&] { return !tile(0).isHovering(); }));
    }

    AppState& state() { return fixture_.state(); }
    MultiviewTile& tile(int channel) { return test::MultiviewSetups::tile(fixture_, channel); }
    static bool settle(const std::function<bool()>& done) { return test::runEventsUntil(done, std::chrono::seconds(10)); }

    // The two buses are plain fields, so writing them tells nobody; noteChange announces the pair
    // once both are set, and the event pass lets the tiles take it up before the caller looks.
    void setTally(Source program, Source preview)
    {
        state().compositor().program = program;
        state().compositor().preview = preview;
        state().switcher().noteChange();
        QCoreApplication::processEvents();
    }

    // The colours across the tile's left edge, halfway down: pixels 0 to 4.
    std::vector<QColor> leftEdge(MultiviewTile& tile)
    {
        const QImage image = grabbed(tile);
        std::vector<QColor> edge;
        for (int x = 0; x < 5; ++x)
            edge.push_back(image.pixelColor(x, image.height() / 2));
        return edge;
    }

    // How many of the first edge pixels are within reach of the colour.
    static int borderPixels(const std::vector<QColor>& edge, const QColor& colour)
    {
        // Counts inwards from the edge and stops at the first pixel further than 12 from the
        // colour. A 3-pixel border over black gives 3, and a missing one gives 0. As five pixels
        // are sampled, a border that is too wide reads 4 or 5 and fails the comparison too.
        int count = 0;
        while (count < static_cast<int>(edge.size()) && colourDistance(edge[std::size_t(count)], colour) <= 12)
            ++count;
        return count;
    }

    test::UIFixture fixture_;
};

TEST_F(MultiviewTileTest, TallyShowsAsTagBorderAndSpokenText)
{
    struct Case {
        const char* name;
        Source program;
        Source preview;
        MultiviewTile::Tally tally;
        const char* tag;
        QColor border;
        int width;
        const char* spokenSuffix;
    };
    // Tile 0 is the one examined. With channel 0 on both buses, on air wins over next. In the
    // third case a media slot is on air, so channel 0 is merely next; in the last it is on neither
    // bus, and the null tag stands for no tag at all.
    const std::vector<Case> cases {
        {"on air", Source::channel(0), Source::channel(1), MultiviewTile::Tally::onAir, "ON AIR", Palette::live(), 3, ", on air"},
        {"on air and next", Source::channel(0), Source::channel(0), MultiviewTile::Tally::onAir, "ON AIR", Palette::live(), 3, ", on air"},
        {"next", Source::slot(1), Source::channel(0), MultiviewTile::Tally::next, "NEXT", Palette::ok(), 3, ", next"},
        {"neither", Source::channel(1), Source::black(), MultiviewTile::Tally::none, nullptr, Palette::line(), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setTally(c.program, c.preview);
        MultiviewTile& shown = tile(0);
        EXPECT_EQ(shown.tally(), c.tally);
        // Stops the test on a mismatch, because the lines below dereference the tag whenever the
        // case names one.
        ASSERT_EQ(shown.tag() != nullptr, c.tag != nullptr);
        if (c.tag) {
            // QRect::right() is the last column inside the rectangle, hence the extra 1: in a tile
            // 400 wide the tag ends at column 392, leaving columns 393 to 399 free.
            EXPECT_EQ(shown.tag()->text(), c.tag);
            // Top right, 7 points in.
            EXPECT_EQ(shown.tag()->geometry().right(), shown.width() - 1 - 7);
            EXPECT_EQ(shown.tag()->geometry().top(), 7);
        }
        EXPECT_EQ(borderPixels(leftEdge(shown), c.border), c.width);
        EXPECT_EQ(shown.accessibleName(), QStringLiteral("DeckLink input") + c.spokenSuffix);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&shown)->role(), QAccessible::Button) << "a click lines it up";
    }
}

// Channel 1 is on air and tile 0 idle. Hovering recolours tile 0's one-pixel border, which goes
// back to the line colour when the pointer moves on, while tile 1 keeps its three live pixels
// under the pointer because tally outranks hover.
TEST_F(MultiviewTileTest, ThePointerTurnsOnlyAnIdleTilesBorderAccent)
{
    setTally(Source::channel(1), Source::black());
    QTest::mouseMove(&tile(0), tile(0).rect().center());
    ASSERT_TRUE(settle([&] { return tile(0).isHovering(); }));
    EXPECT_EQ(borderPixels(leftEdge(tile(0)), Palette::accent()), 1);

    QTest::mouseMove(&tile(1), tile(1).rect().center());
    ASSERT_TRUE(settle([&] { return tile(1).isHovering() && !tile(0).isHovering(); }));
    EXPECT_EQ(borderPixels(leftEdge(tile(0)), Palette::line()), 1);
    EXPECT_EQ(borderPixels(leftEdge(tile(1)), Palette::live()), 3);
}

TEST_F(MultiviewTileTest, AClickLinesTheChannelUpInPreviewAndAnnouncesIt)
{
    struct Case {
        const char* name;
        Source program;
        Source preview;
        int clicked;
        MultiviewTile::Tally tallyAfter;
    };
    // In the second case the preview already holds the clicked channel, yet the click must still
    // be announced. In the third the channel ends up on both buses and its tile stays on air.
    const std::vector<Case> cases {
        {"an idle tile", Source::channel(0), Source::channel(1), 2, MultiviewTile::Tally::next},
        {"the tile already next", Source::channel(0), Source::channel(1), 1, MultiviewTile::Tally::next},
        {"the tile on air", Source::channel(0), Source::channel(1), 0, MultiviewTile::Tally::onAir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setTally(c.program, c.preview);
        // Read after setTally, which announces a change itself; taken earlier, the count would
        // rise even if the click announced nothing.
        const auto announced = state().switcher().changeGeneration();
        QTest::mouseClick(&tile(c.clicked), Qt::LeftButton);
        // The compositor is checked before events run, so the click has to set the preview at
        // once; the tile's own tally is read after the event pass below.
        EXPECT_EQ(state().compositor().preview, Source::channel(c.clicked));
        EXPECT_EQ(state().compositor().program, c.program) << "a click never cuts";
        EXPECT_GT(state().switcher().changeGeneration(), announced);
        QCoreApplication::processEvents();
        EXPECT_EQ(tile(c.clicked).tally(), c.tallyAfter);
    }
}

TEST_F(MultiviewTileTest, OnlyCaptureCardChannelsWithLevelsShowAMeter)
{
    // Channel 2 goes to an NDI source; channels 0 and 1 stay on the card, positions 0 and 1.
    auto sources = state().capture().channelSources.get();
    // `auto` made a copy of the map, so this edit reaches the state through setChannelSources.
    sources[2] = VideoSource::ndi("STUDIO (Camera 3)");
    state().channelSourcesControl().setChannelSources(sources);
    RecorderEngine::ChannelSnapshot first, second, past;
    first.id = 0;
    first.audioLevels = {0.5f, 0.25f};
    // Levels stay empty here: a card channel without sound gets no meter either.
    second.id = 1;
    // The id equals the NDI tile's channel number, so matching telemetry by channel number instead
    // of card position would give tile 2 a meter.
    past.id = 2; // past the card's two channels: no tile's
    past.audioLevels = {1.0f};
    state().channelTelemetry().update({first, second, past});
    QCoreApplication::processEvents();

    EXPECT_EQ(tile(0).levels(), first.audioLevels);
    ASSERT_TRUE(tile(0).meter().isVisible());
    // Two levels set the meter's width; it starts 5 in from the left and leaves 8 free above and
    // below, hence the height less 16.
    EXPECT_EQ(tile(0).meter().geometry(),
              QRect(5, 8, AudioMeter::widthFor(2), tile(0).height() - 16));
    EXPECT_TRUE(tile(1).levels().empty());
    EXPECT_FALSE(tile(1).meter().isVisible());
    EXPECT_TRUE(tile(2).levels().empty());
    EXPECT_FALSE(tile(2).meter().isVisible());
}

TEST_F(MultiviewTileTest, TheNameIsPlainTextInTheTooltipAndCutToTheTile)
{
    auto sources = state().capture().channelSources.get();
    // The name looks like markup and is too long for a tile. Qt tooltips can render rich text, so
    // there the tags and the ampersand must arrive escaped and the name uncut, while the overlay
    // keeps the raw characters and shortens the end.
    const std::string name = "<b>STUDIO</b> & Camera 2 on the long gallery rail above the stage, seen from the "
                             "back of the hall through the lighting truss";
    sources[1] = VideoSource::ndi(name);
    state().channelSourcesControl().setChannelSources(sources);
    QCoreApplication::processEvents();
    EXPECT_EQ(tile(1).toolTip(), "Click to line up &lt;b&gt;STUDIO&lt;/b&gt; &amp; Camera 2 on the long gallery rail "
                                 "above the stage, seen from the back of the hall through the lighting truss (NDI) "
                                 "in preview");
    EXPECT_EQ(tile(1).overlay().shownName().back(), QChar(0x2026)) << "cut at the tail";
    EXPECT_TRUE(tile(1).overlay().shownName().startsWith("<b>STUDIO</b>"));
}

} // namespace
} // namespace palomir
