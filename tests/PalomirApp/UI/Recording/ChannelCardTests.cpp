// The capture-card channel tile over snapshots the test hands to the telemetry.
#include "MultiviewPageFixture.h"

#include "Engines/Capture/ChannelTelemetry.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "UI/Design/AudioMeter.h"
#include "UI/Design/Glow.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Recording/ChannelCard.h"
#include "UI/Recording/RecordingMultiview.h"
#include "UI/Recording/RoundTileButton.h"
#include "UI/Recording/TileOverlay.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <optional>

namespace palomir::test {
namespace {

class ChannelCardTest : public MultiviewPageFixture {
protected:
    void SetUp() override
    {
        setSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}});
        showPage();
    }
    ChannelCard& card() { return channelCard(0); }
    void hover(bool inside)
    {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&card(), &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&card(), &leave);
        }
    }
    QString tooltipAt(const QPoint& position)
    {
        QHelpEvent help(QEvent::ToolTip, position, card().mapToGlobal(position));
        QCoreApplication::sendEvent(&card(), &help);
        return QToolTip::text();
    }
};

TEST_F(ChannelCardTest, HealthAndFormatFollowTheSnapshot)
{
    struct Case {
        const char* name;
        std::optional<Snapshot> snapshot;
        QString help;
        QColor colour;
        QString format;
    };
    auto signal = [](PalomirChannelHealth health, std::uint32_t width, double rate, bool interlaced) {
        Snapshot made = snapshot(0, health);
        made.width = width;
        made.frameRate = rate;
        made.interlaced = interlaced;
        return made;
    };
    const Case cases[] = {
        {"no snapshot", std::nullopt, "Reconfiguring", Palette::faint(), "Reconfiguring…"},
        {"locked", signal(PALOMIR_HEALTH_SIGNAL, 1920, 25, false), "Locked", Palette::ok(), "1920×1080p25.00"},
        {"no signal", signal(PALOMIR_HEALTH_NO_SIGNAL, 0, 0, false), "No signal", Palette::faint(), "No signal"},
        {"dropping", signal(PALOMIR_HEALTH_DROPPING, 1920, 59.94, true), "Writer overrun", Palette::warn(),
         "1920×1080i59.94"},
        {"in use", signal(PALOMIR_HEALTH_IN_USE, 1920, 25, false), "Fault", Palette::live(), "1920×1080p25.00"},
        {"writer failed", signal(PALOMIR_HEALTH_WRITER_FAILED, 0, 25, false), "Fault", Palette::live(), "No signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.snapshot ? std::vector {*c.snapshot} : std::vector<Snapshot> {});
        EXPECT_EQ(card().formatText(), c.format);
        EXPECT_EQ(tooltipAt(card().healthSymbolRect().center()), c.help);
        const QImage symbol = grabbed(card()).copy(card().healthSymbolRect());
        EXPECT_TRUE(containsColour(symbol, c.colour, 24)) << "the health symbol in its colour";
    }
}

// A status tick lays the tile's children out again only when what they are placed by changes: the
// meter shown or hidden, or its channel count; new levels alone lay nothing out.
TEST_F(ChannelCardTest, AStatusTickLaysTheTileOutOnlyWhenWhatItIsPlacedByChanges)
{
    Snapshot sounding = snapshot(0);
    sounding.audioLevels = {0.2f, 0.3f};
    publish({sounding});
    ASSERT_TRUE(card().meter().isVisibleTo(&card()));
    const std::uint64_t placed = card().placements();
    for (const float level : {0.5f, 0.1f, 0.7f}) {
        sounding.audioLevels = {level, level};
        publish({sounding});
    }
    EXPECT_EQ(card().placements(), placed) << "new levels on as many channels";

    sounding.audioLevels = {0.2f, 0.3f, 0.4f, 0.5f};
    publish({sounding});
    EXPECT_EQ(card().placements(), placed + 1) << "more channels";
    EXPECT_EQ(card().meter().width(), AudioMeter::widthFor(4));
    publish({snapshot(0)});
    EXPECT_EQ(card().placements(), placed + 2) << "the meter hidden";
}

TEST_F(ChannelCardTest, OnlyNewDropsShowAndClearIsOfferedUnderThePointer)
{
    Snapshot dropping = snapshot(0);
    dropping.framesDropped = 12;
    publish({dropping});
    EXPECT_EQ(card().dropsText(), "12 dropped");
    EXPECT_EQ(spokenDescription(card()), "Locked. 1920×1080p25.00. 12 dropped") << "as a screen reader hears the strip";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&card())->text(QAccessible::Name), "Input 1") << "named by its tag";
    EXPECT_FALSE(card().clearButton().isVisibleTo(&card())) << "not without the pointer";
    hover(true);
    ASSERT_TRUE(card().clearButton().isVisibleTo(&card()));
    QTest::mouseClick(&card().clearButton(), Qt::LeftButton);
    publish({dropping});
    EXPECT_EQ(card().dropsText(), "") << "equal to the acknowledged count";
    EXPECT_FALSE(card().clearButton().isVisibleTo(&card()));
    dropping.framesDropped = 13;
    publish({dropping});
    EXPECT_EQ(card().dropsText(), "1 dropped");
    hover(false);
    EXPECT_FALSE(card().clearButton().isVisibleTo(&card()));
}

TEST_F(ChannelCardTest, PictureClicksSelectTheStripTakesNoneAndSelectionShowsTheActions)
{
    publish({snapshot(0), snapshot(1)});
    EXPECT_FALSE(card().recordButton().isVisibleTo(&card()));
    const QPoint picture = card().pictureRect().center();
    QTest::mouseClick(&card(), Qt::LeftButton, {}, picture);
    settle();
    EXPECT_EQ(capture().selectedChannelIDs.get(), std::set<int>({0}));
    EXPECT_TRUE(card().recordButton().isVisibleTo(&card())) << "selected, without the pointer";
    EXPECT_TRUE(card().fullscreenButton().isVisibleTo(&card()));
    QTest::mouseClick(&card(), Qt::LeftButton, {}, card().stripRect().center());
    settle();
    EXPECT_EQ(capture().selectedChannelIDs.get(), std::set<int>({0})) << "the strip takes no clicks";
    QTest::mouseClick(&card(), Qt::LeftButton, {}, picture);
    settle();
    EXPECT_TRUE(capture().selectedChannelIDs.get().empty());
    EXPECT_FALSE(card().recordButton().isVisibleTo(&card()));
}

// A USB channel keeps the grid up while the card is prepared.
TEST_F(ChannelCardTest, TheReconfiguringBadgeShowsOnlyWhilePreparingWithoutASnapshot)
{
    setSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}, {2, VideoSource::camera("usb-1")}});
    const struct {
        PalomirRecorderState recorder;
        bool hasSnapshot;
        bool badge;
    } cases[] = {
        {PALOMIR_RECORDER_PREPARING, false, true},
        {PALOMIR_RECORDER_READY, false, false},
        {PALOMIR_RECORDER_PREPARING, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recorder << " " << c.hasSnapshot);
        capture().recorderState.set(c.recorder);
        publish(c.hasSnapshot ? std::vector {snapshot(0), snapshot(1)} : std::vector<Snapshot> {});
        ASSERT_NE(multiview().channelCard(0), nullptr);
        EXPECT_EQ(card().overlay().isReconfiguring(), c.badge);
        if (c.badge) {
            const QRect badge = card().overlay().badgeRect();
            EXPECT_LE(std::abs(badge.center().x() - card().pictureRect().center().x()), 1);
            EXPECT_LE(std::abs(badge.center().y() - card().pictureRect().center().y()), 1);
            EXPECT_TRUE(containsColour(grabbed(card()).copy(badge), Palette::muted(), 30));
        }
    }
}

// Recording paints the live border and a glow outside the edge, selection the ring inset 2, idle
// neither.
TEST_F(ChannelCardTest, BorderGlowAndRingAreDrawn)
{
    const struct {
        const char* name;
        bool recording;
        bool selected;
    } cases[] = {{"idle", false, false}, {"recording", true, false}, {"selected", false, true}};
    std::optional<QColor> idleOutside;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot shown = snapshot(0);
        shown.recording = c.recording;
        capture().selectedChannelIDs.set(c.selected ? std::set<int> {0} : std::set<int> {});
        publish({shown, snapshot(1)});
        const QImage page = grabbed(*page_);
        const QRect tile(card().mapTo(page_.get(), QPoint()), card().size());
        const int middle = tile.center().y();
        const QColor edge = page.pixelColor(tile.left(), middle);
        // In the gap before the next column.
        const QColor outside = page.pixelColor(tile.right() + 4, middle);
        const QColor ring = page.pixelColor(tile.left() + 3, middle);
        EXPECT_LT(colourDistance(edge, c.recording ? Palette::live() : Palette::line()), 40) << edge.name().toStdString();
        EXPECT_EQ(colourDistance(ring, Palette::accent()) < 60, c.selected) << ring.name().toStdString();
        if (!idleOutside)
            idleOutside = outside;
        // The live glow pulls the page towards red: its green falls.
        EXPECT_EQ(outside.green() < idleOutside->green() - 8, c.recording) << "the glow: " << outside.name().toStdString();
        EXPECT_EQ(card().overlay().outlineWidth(), c.recording ? 2 : 1);
    }
}

} // namespace
} // namespace palomir::test
