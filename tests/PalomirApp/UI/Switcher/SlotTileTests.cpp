// The slide row's tiles on the Switcher page: their frame, picture and controls, and what their
// clicks do to the switcher.
#include "SlotRowFixture.h"

#include "Core/AtemPanelGlue.h"
#include "Core/SurfacesFacet.h"
#include "Core/SwitcherFacet.h"
#include "Core/SwitcherOperations.h"
#include "Fixture/AnsweringFileChooser.h"
#include "Models/MediaSlotStore.h"
#include "TestSupport/App/AtemClientPanel.h"
#include "UI/Design/DestructiveConfirmation.h"
#include "UI/Design/ElidedLabel.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Shared/SymbolButton.h"
#include "UI/Switcher/ClipPoster.h"
#include "UI/Switcher/ClipTransport.h"
#include "UI/Switcher/SlotGrid.h"
#include "UI/Switcher/SlotTile.h"
#include "UI/Switcher/WholeSecondSlider.h"

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace palomir::test {
namespace {

// Sends the enter or leave event straight to the widget, so the result doesn't depend on where the
// real pointer is. sendEvent delivers before it returns, which is why the tests read the controls'
// visibility right after this call without waiting.
void hover(QWidget& widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

// The click goes to the tile itself, at a point in the tile's own coordinates, and not to one of
// its child controls. What follows is therefore the tile's answer to a click on its picture: line
// up a slot with a file, or open the chooser for an empty one.
void clickPicture(SlotTile& tile)
{
    QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, tile.pictureRect().center());
}

// The confirmation a tile opened, once it shows.
DestructiveConfirmation* openBox(QWidget& owner)
{
    // The condition below stores each search's result here, so the caller gets null when no
    // confirmation turned up before the limit and has to check for it.
    DestructiveConfirmation* box = nullptr;
    runEventsUntil([&] { return (box = owner.findChild<DestructiveConfirmation*>()) != nullptr && box->isVisible(); });
    return box;
}

// Pins the order of precedence. Preview and programme together give the live colour at width 2, as
// do live and preview together; preview counts only when it is alone. With all three flags false
// the frame falls back to the line colour at width 1.
TEST(SlotTileBorder, LiveOrProgrammeBeforePreviewBeforeIdle)
{
    struct Case {
        bool isLive, isPreview, isProgram;
        QColor colour;
        qreal width;
    };
    for (const Case& c : {Case {true, false, false, Palette::live(), 2}, Case {false, false, true, Palette::live(), 2},
                          Case {false, true, true, Palette::live(), 2}, Case {true, true, false, Palette::live(), 2},
                          Case {false, true, false, Palette::ok(), 2}, Case {false, false, false, Palette::line(), 1}}) {
        // border gets its answer from the three flags alone, so the order can be checked here
        // without a page, a slot or an event loop.
        const auto shown = SlotTile::border(c.isLive, c.isPreview, c.isProgram);
        EXPECT_EQ(shown.colour, c.colour) << c.isLive << c.isPreview << c.isProgram;
        EXPECT_EQ(shown.width, c.width) << c.isLive << c.isPreview << c.isProgram;
    }
}

// Applies the rule of the border table to a real tile: with the slot on both buses, the live
// colour has to win over the preview's.
TEST_F(SlotRowTest, ASlotOnBothBusesIsFramedRed)
{
    const auto index = prepare(0, media_.holdingSlide, Role::fullScreen);
    // The programme bus is written directly, while the preview goes through the operations. The
    // tile's outline follows later, so it is waited for below.
    compositor().program = Source::slot(index);
    state().switcherOperations().setPreview(Source::slot(index));
    SlotTile& shown = tile(index);
    EXPECT_TRUE(settle([&] { return shown.outline().strokeColor() == Palette::live(); }));
    EXPECT_EQ(shown.outline().strokeWidth(), 2);
}

TEST_F(SlotRowTest, ThePictureFollowsTheRoleAndTheFile)
{
    const auto emptyStill = prepare(0, std::nullopt, Role::fullScreen);
    const auto still = prepare(1, media_.holdingSlide, Role::fullScreen);
    const auto emptyClip = prepare(2, std::nullopt, Role::video);
    const auto clip = prepare(3, media_.clip, Role::video);
    // The clip has to be ready before its poster is asked for; without this check a failed load
    // would show up only as a poster that never came.
    ASSERT_NE(SlotSetups::readyClip(state(), clip), nullptr);
    EXPECT_TRUE(settle([&] { return tile(clip).content() == SlotTile::Content::poster; }));
    // A tile can already be in poster mode with nothing drawn in it, so the frames are waited for
    // separately from the content.
    EXPECT_TRUE(settle([&] { return tile(clip).poster().framesShown() > 0; })) << "the poster shows the cued frame";
    EXPECT_TRUE(settle([&] { return tile(still).content() == SlotTile::Content::still; }));
    // The empty slots are read after both filled ones have settled, so a placeholder here is the
    // lasting picture and not one seen before loading had a chance to finish.
    EXPECT_EQ(tile(emptyStill).content(), SlotTile::Content::placeholder);
    EXPECT_EQ(tile(emptyClip).content(), SlotTile::Content::placeholder);
    // The still is drawn fitted on the raised background: its middle is not that background.
    const QImage drawn = tile(still).grab().toImage();
    EXPECT_NE(drawn.pixelColor(tile(still).pictureRect().center()), Palette::backgroundRaised());
    // Only the clip slot has a transport; a still has none.
    ASSERT_NE(tile(clip).transport(), nullptr);
    EXPECT_TRUE(tile(clip).transport()->isVisible());
    EXPECT_EQ(tile(still).transport(), nullptr);
}

// A chosen file is copied off the main thread: the tile says it is loading, and its role and
// picture wait for the copy; then it shows the still.
TEST_F(SlotRowTest, WhileItsFileIsCopiedTheTileShowsItIsLoading)
{
    // The slot starts empty, so the placeholder seen during the copy can be told apart from the
    // still that replaces it.
    const auto index = prepare(0, std::nullopt, Role::fullScreen);
    state().switcherOperations().setSlide(media_.holdingSlide, index);
    // The copy's end comes through the event loop, which has not run yet.
    SlotSetups::grid(ui_).refresh();
    // The grid was refreshed by a direct call because waiting for it to update by itself would run
    // the event loop, and the copy could then finish before the loading state was seen.
    EXPECT_TRUE(tile(index).isLoading());
    EXPECT_FALSE(tile(index).role().isEnabled());
    EXPECT_EQ(tile(index).content(), SlotTile::Content::placeholder);

    EXPECT_TRUE(settle([&] { return !tile(index).isLoading(); }));
    // The role unlocks with the end of the copy and does not wait for the picture, so it is read
    // at once, while the still gets a wait of its own.
    EXPECT_TRUE(tile(index).role().isEnabled());
    // The still is decoded off the main thread too.
    EXPECT_TRUE(settle([&] { return tile(index).content() == SlotTile::Content::still; }));
}

TEST_F(SlotRowTest, AClickWithAFileLinesUpOnPreviewAndStartsNoClip)
{
    const auto clip = prepare(0, media_.clip, Role::video);
    // The clip is held from before the click, so the transport read afterwards belongs to the very
    // clip that was cued.
    auto loaded = SlotSetups::readyClip(state(), clip);
    ASSERT_NE(loaded, nullptr);
    // Kept for comparison, since lining up may change the preview bus only.
    const Source programme = compositor().program;
    clickPicture(tile(clip));
    // The buses are read with no wait: the click has set the preview by the time it returns. Only
    // the outline's colour comes later.
    EXPECT_EQ(compositor().preview, Source::slot(clip));
    EXPECT_EQ(compositor().program, programme);
    EXPECT_EQ(loaded->transport(), VideoClip::Transport::held);
    EXPECT_TRUE(settle([&] { return tile(clip).outline().strokeColor() == Palette::ok(); }));
}

TEST_F(SlotRowTest, AClickOnAnEmptySlotOpensTheChooserForItsRole)
{
    const auto image = prepare(0, std::nullopt, Role::overlay);
    const auto movie = prepare(1, std::nullopt, Role::video);
    AnsweringFileChooser chooser;
    // Taken before the first click, to show that clicking an empty slot leaves the preview bus
    // alone.
    const Source preview = compositor().preview;
    clickPicture(tile(image));
    // The count of answers runs on through the test, so the three clicks wait for 1, 2 and 3, and
    // their requests are found at positions 0, 1 and 2.
    ASSERT_TRUE(settle([&] { return chooser.answered() == 1; }));
    EXPECT_EQ(compositor().preview, preview) << "an empty slot is not lined up";
    const QString imageName = QString::fromStdString(state().switcher().mediaSlots.get()[0].name);
    EXPECT_EQ(chooser.requests()[0].mode, FileChooser::Mode::file);
    EXPECT_EQ(chooser.requests()[0].message,
              "Choose an image for " + imageName + ". PNG with transparency works best for a lower third.");
    EXPECT_EQ(chooser.requests()[0].nameFilters,
              QStringList {"Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.webp)"});

    // The answer has to be in place before the click that opens the chooser.
    chooser.setAnswer(QString::fromStdString(media_.clip.string()));
    clickPicture(tile(movie));
    ASSERT_TRUE(settle([&] { return chooser.answered() == 2; }));
    // The name is spelled out from the slot's index here: an empty slot with index 6, for example,
    // would be asked for as "Slide 6".
    EXPECT_EQ(chooser.requests()[1].message,
              "Choose a clip for Slide " + QString::number(movie) + ". MOV, MP4, M4V and most other movie files.");
    EXPECT_EQ(chooser.requests()[1].nameFilters, QStringList {"Movies (*.mov *.mp4 *.m4v *.mkv)"});
    // The answer only starts the copy, and the slot gets its file name when that ends. The slot's
    // new name is read after this wait for the same reason.
    EXPECT_TRUE(settle([&] { return state().switcher().mediaSlots.get()[1].fileName.has_value(); }))
        << "the chosen file went into the slot once copied";
    const QString movieName = QString::fromStdString(state().switcher().mediaSlots.get()[1].name);
    EXPECT_EQ(movieName.toStdString(), "Countdown clip") << "the slot took the file's name";

    // An empty answer stands for a cancelled chooser.
    chooser.setAnswer(std::nullopt);
    // A copy, not a reference: a reference to the state's list would be compared with itself below
    // and could never differ.
    const auto before = state().switcher().mediaSlots.get();
    clickPicture(tile(image));
    ASSERT_TRUE(settle([&] { return chooser.answered() == 3; }));
    EXPECT_EQ(state().switcher().mediaSlots.get(), before) << "a cancel changes nothing";
}

// The two controls follow different rules: the trash needs only the pointer, while Replace also
// needs a file in the slot.
TEST_F(SlotRowTest, ReplaceShowsOnlyWithAFileAndUnderThePointer)
{
    const auto empty = prepare(0, std::nullopt, Role::fullScreen);
    const auto full = prepare(1, media_.holdingSlide, Role::fullScreen);
    SlotTile& emptyTile = tile(empty);
    SlotTile& fullTile = tile(full);
    EXPECT_FALSE(fullTile.replace().isVisible());
    EXPECT_FALSE(fullTile.remove().isVisible());
    // Both tiles can be under the pointer at once because the events are made by hand. That lets
    // the filled and the empty tile be compared in the same state.
    hover(fullTile, true);
    hover(emptyTile, true);
    EXPECT_TRUE(fullTile.replace().isVisible());
    EXPECT_TRUE(fullTile.remove().isVisible());
    EXPECT_FALSE(emptyTile.replace().isVisible());
    EXPECT_TRUE(emptyTile.remove().isVisible());
    EXPECT_EQ(fullTile.replace().accessibleName(), "Replace Holding's file");
    EXPECT_EQ(fullTile.remove().toolTip(), "Remove the Holding slot");
    EXPECT_EQ(fullTile.replace().size(), QSize(18, 18));
    hover(fullTile, false);
    EXPECT_FALSE(fullTile.replace().isVisible());
    EXPECT_FALSE(fullTile.remove().isVisible());
}

TEST_F(SlotRowTest, NamesStayPlainTextInTooltipsAndTheQuestion)
{
    const auto index = prepare(0, media_.holdingSlide, Role::fullScreen);
    auto slotList = state().switcher().mediaSlots.get();
    // The name holds a tag and an ampersand, so both kinds of special character are tried in each
    // place that shows it.
    slotList[0].name = "<b>Tom & Jerry</b>";
    state().switcherOperations().setMediaSlots(slotList);
    SlotTile& shown = tile(index);
    ASSERT_TRUE(settle([&] { return shown.name().fullText() == "<b>Tom & Jerry</b>"; }));
    // Qt guesses whether a tooltip is rich text, so the name has to be escaped there or its tags
    // would act as markup. Accessible names are plain strings, where the same escaping would be
    // read out as it stands.
    EXPECT_EQ(shown.remove().toolTip(), "Remove the &lt;b&gt;Tom &amp; Jerry&lt;/b&gt; slot");
    EXPECT_EQ(shown.remove().accessibleName(), "Remove the <b>Tom & Jerry</b> slot");
    EXPECT_EQ(shown.role().accessibleName(), "<b>Tom & Jerry</b> role");
}

TEST_F(SlotRowTest, TrashAsksThenRemovesTheSlotAndItsFile)
{
    const auto index = prepare(0, media_.holdingSlide, Role::fullScreen);
    // A copy, because the file name is still needed after the slot has left the list.
    const auto stored = state().switcher().mediaSlots.get()[0];
    ASSERT_TRUE(stored.fileName);
    SlotTile& shown = tile(index);
    // The trash shows only under the pointer. No leave event follows, so it is still there for the
    // second click.
    hover(shown, true);
    QTest::mouseClick(&shown.remove(), Qt::LeftButton);
    DestructiveConfirmation* box = openBox(shown);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->titleLabel()->text(), "Remove the Holding slot?");
    box->cancelButton()->click();
    // There is no condition to wait for when nothing should happen, so the queued notices are run
    // for a short while before the tile is looked for. Without this a removal still in the queue
    // would go unseen.
    catchUp();
    // Comparing addresses shows more than that the slot still exists: the tile was not rebuilt
    // either.
    ASSERT_EQ(SlotSetups::tile(ui_, index), &shown) << "a cancel keeps the slot";

    QTest::mouseClick(&shown.remove(), Qt::LeftButton);
    box = openBox(shown);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->actionButton()->text(), "Remove Slot");
    box->actionButton()->click();
    const auto& slotList = state().switcher().mediaSlots.get();
    // The slot leaves the list within the click, while its file and its tile go later and are
    // waited for. The tile is looked up by index from here on, as the reference to it may no
    // longer be valid.
    EXPECT_TRUE(std::none_of(slotList.begin(), slotList.end(), [&](const MediaSlot& s) { return s.index == index; }));
    // The file goes off the main thread, once the slot has.
    const auto file = state().slideStore().directory() / *stored.fileName;
    EXPECT_TRUE(settle([&] { return !std::filesystem::exists(file); }));
    EXPECT_TRUE(settle([&] { return SlotSetups::tile(ui_, index) == nullptr; }));
}

TEST_F(SlotRowTest, ALiveLowerThirdGivenAnotherRoleGoesOffAirAtOnce)
{
    const auto index = prepare(0, media_.alphaSlide, Role::overlay);
    SlotTile& shown = tile(index);
    ASSERT_TRUE(shown.onAir().isEnabled());
    EXPECT_EQ(shown.onAir().text(), "Put on air");
    QTest::mouseClick(&shown.onAir(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return shown.onAir().text() == "Take off air"; }));
    EXPECT_TRUE(std::holds_alternative<PalomirPrimaryButtonStyle>(shown.onAir().variant()));
    EXPECT_EQ(shown.outline().strokeColor(), Palette::live());

    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is sent by hand to stand for one.
    shown.role().setCurrentIndex(0);
    emit shown.role().activated(0);
    const auto& layers = compositor().overlayLayers();
    // Read without a wait, as the overlay must start to go the moment the role changes. Either no
    // layer is left or the one that remains has target 0.
    EXPECT_TRUE(layers.find(index) == layers.end() || layers.at(index).target == 0);
    EXPECT_TRUE(settle([&] { return shown.overlayControls().isHidden(); }));
    EXPECT_EQ(shown.outline().strokeColor(), Palette::line());
}

TEST_F(SlotRowTest, OnAirNeedsAFileAndCutHidesTheFadeWhichKeepsItsTime)
{
    const auto empty = prepare(0, std::nullopt, Role::overlay);
    SlotTile& shown = tile(empty);
    EXPECT_FALSE(shown.onAir().isEnabled());
    ASSERT_TRUE(shown.fade().isVisible());
    // A press at the far right of the band sets the longest fade.
    QTest::mouseClick(&shown.fade(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(shown.fade().width() - 1, shown.fade().height() - 4));
    // The slider's longest time becomes the value to be remembered: overlaySeconds goes from 5 to
    // 0 with Cut and back to 5 with the other segment.
    ASSERT_EQ(compositor().overlaySeconds, 5);
    const SegmentedControl& transition = shown.transition();
    EXPECT_EQ(transition.accessibleName(), "Overlay transition");
    QTest::mouseClick(&shown.transition(), Qt::LeftButton, Qt::NoModifier, transition.segmentRect(0).center());
    EXPECT_EQ(compositor().overlaySeconds, 0);
    // Hiding the slider must not lose its value. overlaySeconds is 0 by now, so the 5 seconds that
    // return cannot come from there.
    EXPECT_TRUE(settle([&] { return shown.fade().isHidden(); }));
    QTest::mouseClick(&shown.transition(), Qt::LeftButton, Qt::NoModifier, transition.segmentRect(1).center());
    EXPECT_EQ(compositor().overlaySeconds, 5);
    EXPECT_TRUE(settle([&] { return shown.fade().isVisible(); }));
    EXPECT_EQ(shown.fade().value(), 5);
}

TEST_F(SlotRowTest, ThePanelKeyRowShowsWithAPanelAndAKeyBelongsToOneSlot)
{
    const auto first = prepare(0, media_.alphaSlide, Role::overlay);
    const auto second = prepare(1, media_.greenSlide, Role::overlay);
    EXPECT_TRUE(tile(first).panelKeyRow().isHidden());
    auto& glue = state().atemPanelGlue();
    glue.setAtemPanelEnabled(true);
    glue.applyAtemPanelSettings();
    // The port is read only after the panel service reports that it is listening.
    ASSERT_TRUE(settle([&] { return state().surfaces().atemPanelStatus.get().listening; }));
    AtemClientPanel panel {PALOMIR_ATEM_CLIENT_DIR};
    ASSERT_TRUE(panel.connect(state().surfaces().atemPanelPort.get())) << panel.transcript();
    ASSERT_TRUE(settle([&] { return tile(first).panelKeyRow().isVisible(); }));

    // Takes a slot's index and a position in the key list, whereas keyOf below takes the slot's
    // position in the state's list. The two slot numbers are not interchangeable.
    const auto choose = [&](std::int64_t index, int item) {
        QComboBox& keys = tile(index).panelKey();
        keys.setCurrentIndex(item);
        emit keys.activated(item);
    };
    const auto keyOf = [&](std::size_t position) { return state().switcher().mediaSlots.get()[position].panelKey; };
    // Item 0 is the dash for no key, and item 2 is key 2, so an item's position is also its key
    // number.
    EXPECT_EQ(tile(first).panelKey().itemText(0), "—");
    EXPECT_EQ(tile(first).panelKey().itemText(2), "Key 2");
    choose(first, 2);
    EXPECT_EQ(keyOf(0), 2);
    // Gives the second slot a key the first one holds. The keys go from 2 and none to none and 2,
    // and choosing item 0 then leaves both slots without one.
    choose(second, 2);
    EXPECT_EQ(keyOf(1), 2);
    EXPECT_EQ(keyOf(0), std::nullopt) << "key 2 moved to the second slot";
    choose(second, 0);
    EXPECT_EQ(keyOf(1), std::nullopt);
}

} // namespace
} // namespace palomir::test
