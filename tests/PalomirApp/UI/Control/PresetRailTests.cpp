/*
 * Runs the preset rail inside the main window's control page, against a fake camera that records
 * the commands it receives. Clicks and typing go through the rail to the application state and on
 * to the camera; notes, pictures and names come back through the event loop, which is why many
 * checks wait. The fixture selects the fake camera as the second of two, and the other one serves
 * to show what a change of selection resets. The window has to be active before the name fields
 * can take the focus.
 */
#include "UI/Control/PresetRail.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Fixture/ControlSetups.h"
#include "Fixture/LoopbackCamera.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/MainLoop.h"
#include "UI/Control/CameraControlView.h"
#include "UI/Control/PresetButton.h"
#include "UI/Control/PresetNameField.h"
#include "UI/Control/PresetPicture.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <filesystem>

namespace palomir {
namespace {

using namespace std::chrono_literals;

// Makes a plain one-colour picture in memory for the fake camera to serve. The bytes are binary,
// and the conversion keeps their full length, zero bytes included.
std::string jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.toStdString();
}

class PresetRailTest : public testing::Test {
protected:
    void SetUp() override
    {
        studio = aw.record("Studio left");
        studio.video = CameraVideo::none();
        wide = test::loopbackCamera("Wide", 80, CameraProtocol::panasonicAW, CameraVideo::none());
        // Given once the state runs: start-up clears ports that are not the protocol's own.
        fixture.state().setCameras({wide, studio});
        // Selects the second camera in the list just set, which is the one backed by the fake
        // camera.
        fixture.selectCamera(2);
        page = &test::mainControlPage(fixture);
        // Name fields take the focus only in the active window.
        fixture.mainWindow().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.mainWindow()));
    }

    // Looked up afresh on each call, because a change of camera replaces the rail and a kept
    // reference would then dangle.
    PresetRail& rail() { return *page->presetRail(); }
    std::vector<int> numbers()
    {
        std::vector<int> result;
        for (const auto* tile : rail().tiles())
            result.push_back(tile->number());
        return result;
    }
    // The number must be on the page being shown, since only that page's tiles are searched.
    PresetButton& tile(int number)
    {
        const auto& tiles = rail().tiles();
        return **std::find_if(tiles.begin(), tiles.end(), [number](auto* tile) { return tile->number() == number; });
    }
    // Searches every command received so far, so a match can come from an earlier step of the same
    // test.
    bool received(const std::string& command)
    {
        const auto commands = aw.commands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }
    // Asks whether the label would show if the rail did, which leaves the window's own visibility
    // out of it.
    bool shows(const QLabel& label) { return label.isVisibleTo(&rail()); }
    QColor colourOf(const QLabel& label) { return label.palette().color(QPalette::WindowText); }

    // Declared before the application fixture, so the fake camera outlives the state that talks to
    // it.
    test::FakeAWCamera aw;
    test::UIFixture fixture;
    Camera studio;
    Camera wide;
    CameraControlView* page = nullptr;
};

TEST_F(PresetRailTest, EighteenPresetsInPagesOfEightWithTheEndButtonsDisabled)
{
    struct Step {
        const char* header;
        std::vector<int> numbers;
        bool previous;
        bool next;
    };
    // Eighteen presets in pages of eight make 8 + 8 + 2, so the third page has only two tiles.
    const Step steps[] {
        {"Page 1 of 3", {1, 2, 3, 4, 5, 6, 7, 8}, false, true},
        {"Page 2 of 3", {9, 10, 11, 12, 13, 14, 15, 16}, true, true},
        {"Page 3 of 3", {17, 18}, true, false},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(rail().pageLabel().text(), step.header);
        EXPECT_EQ(numbers(), step.numbers) << step.header;
        EXPECT_EQ(rail().previousButton().isEnabled(), step.previous) << step.header;
        EXPECT_EQ(rail().nextButton().isEnabled(), step.next) << step.header;
        // Clicked after the last step too, where the button is disabled and the page must stay as
        // it is.
        QTest::mouseClick(&rail().nextButton(), Qt::LeftButton);
    }
    // The disabled button did nothing.
    EXPECT_EQ(rail().pageLabel().text(), "Page 3 of 3");
    EXPECT_EQ(PresetRail::presetsOnPage(0, 8, 8), (std::vector<int> {1, 2, 3, 4, 5, 6, 7, 8}));
    // Eight presets fill one page exactly and must not open an empty second one.
    EXPECT_EQ(PresetRail::pageCount(8, 8), 1);
}

TEST_F(PresetRailTest, StoreModeStoresOnePresetWithItsPictureThenClicksRecall)
{
    // Set before storing, so the stored preset can get a picture.
    aw.serveSnapshot(jpeg(64, 36));
    EXPECT_TRUE(shows(rail().hintLabel()));
    EXPECT_FALSE(shows(rail().warningLabel()));

    QTest::mouseClick(&rail().storeButton(), Qt::LeftButton);
    EXPECT_TRUE(rail().storeMode());
    EXPECT_EQ(rail().storeButton().text(), "Store: On");
    EXPECT_EQ(std::get<PalomirGhostButtonStyle>(rail().storeButton().variant()).tint, Palette::warn());
    EXPECT_TRUE(shows(rail().warningLabel()));
    EXPECT_FALSE(shows(rail().hintLabel()));
    EXPECT_EQ(tile(5).picture().whatsThis(),
        "Store is on. Activating overwrites this preset with the camera's current position.");

    QTest::mouseClick(&tile(5).picture(), Qt::LeftButton);
    // Store mode is already off when the click returns, before the camera has answered, so a
    // second click cannot overwrite another preset.
    EXPECT_FALSE(rail().storeMode());
    EXPECT_EQ(rail().storeButton().text(), "Store: Off");
    // Storing talks to the camera and finishes later; the note in the state marks its end, so the
    // checks on the command and the picture file come after it.
    ASSERT_TRUE(test::runEventsUntil([&] { return fixture.state().cameras().presetNote.get().has_value(); }, 10s));
    EXPECT_EQ(fixture.state().cameras().presetNote.get(), "Preset 5 stored on Studio left.");
    // The preset number goes out as two digits: M05 stores preset 5 and R05, further down, recalls
    // it.
    EXPECT_TRUE(received("#M05"));
    // The file name joins the camera's id and the preset number, so the same preset on two cameras
    // does not share a picture.
    EXPECT_TRUE(std::filesystem::exists(PresetThumbnails::directory() / (studio.id.string() + "-5.jpg")));
    // A second wait, because the rail takes up the note after the state has it.
    ASSERT_TRUE(test::runEventsUntil([&] { return shows(rail().noteLabel()); }));
    EXPECT_EQ(rail().noteLabel().text(), "Preset 5 stored on Studio left.");
    EXPECT_EQ(colourOf(rail().noteLabel()), Palette::ok());
    EXPECT_TRUE(tile(5).picture().hasThumbnail());
    EXPECT_EQ(tile(5).picture().accessibleDescription(), "Stored");
    EXPECT_EQ(tile(6).picture().accessibleDescription(), "Empty");
    EXPECT_FALSE(shows(rail().hintLabel()));

    // The same click on the same tile now recalls, since storing used up the mode.
    QTest::mouseClick(&tile(5).picture(), Qt::LeftButton);
    EXPECT_TRUE(test::runEventsUntil([&] { return received("#R05"); }, 10s));
    EXPECT_EQ(tile(5).picture().whatsThis(), "Recalls this shot.");
}

TEST_F(PresetRailTest, ANoteThatSaysNotStoredIsAWarning)
{
    // Puts the note straight into the state, so the colour is checked without a camera that fails.
    fixture.state().cameras().presetNote.set(std::string("Preset 2 was not stored \u2014 the camera did not answer"));
    ASSERT_TRUE(test::runEventsUntil([&] { return shows(rail().noteLabel()); }));
    EXPECT_EQ(colourOf(rail().noteLabel()), Palette::warn());
    fixture.state().cameras().presetNote.set(std::nullopt);
    ASSERT_TRUE(test::runEventsUntil([&] { return !shows(rail().noteLabel()); }));
}

TEST_F(PresetRailTest, NamesKeepTheirSpacesWhileTypedAndReadBackWhenEditingEnds)
{
    PresetNameField& field = tile(4).nameField();
    const auto stored = [&] { return fixture.state().cameraDriving().presetName(studio.id, 4); };
    EXPECT_EQ(tile(4).picture().accessibleName(), QString::fromUtf8("4 \u2014 preset 4"));

    // The field has the focus while it is typed in, and selecting its text makes the typing
    // replace the old name instead of adding to it.
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, "Wide left");
    EXPECT_EQ(field.text(), "Wide left");
    EXPECT_EQ(stored(), "Wide left");
    QTest::keyClick(&field, Qt::Key_Return);
    // The name is kept at once, but the tile's accessible name follows through the event loop.
    ASSERT_TRUE(test::runEventsUntil([&] { return tile(4).picture().accessibleName().startsWith("Wide"); }));
    EXPECT_EQ(tile(4).picture().accessibleName(), QString::fromUtf8("Wide left \u2014 preset 4"));

    struct Case {
        QString typed;
        std::string stored;
        QString shown;
    };
    // Blank text and the preset's own number both leave no name, so the number is shown; 80
    // letters are cut to 64.
    const Case cases[] {
        {"   ", "4", "4"},
        {"4", "4", "4"},
        {QString(80, 'x'), std::string(64, 'x'), QString(64, 'x')},
    };
    for (const auto& c : cases) {
        field.setFocus();
        field.selectAll();
        QTest::keyClicks(&field, c.typed);
        EXPECT_EQ(stored(), c.stored) << c.typed.toStdString();
        // Losing the focus ends the editing just as Return does, and the field then shows the kept
        // name instead of the typed text.
        field.clearFocus();
        EXPECT_EQ(field.text(), c.shown) << c.typed.toStdString();
    }
    EXPECT_EQ(PresetButton::accessibilityName("Wide", 4), QString::fromUtf8("Wide \u2014 preset 4"));
    // A label of nothing but white space falls back to the plain preset number.
    EXPECT_EQ(PresetButton::accessibilityName(" \t", 4), "Preset 4");
}

TEST_F(PresetRailTest, ANewSelectionShowsTheFirstPageWithStoreModeOff)
{
    QTest::mouseClick(&rail().storeButton(), Qt::LeftButton);
    // Moves off the first page with store mode on, so both have something to lose when the camera
    // changes.
    QTest::mouseClick(&rail().nextButton(), Qt::LeftButton);
    ASSERT_TRUE(rail().storeMode());
    // This pointer turns null when the rail is destroyed, which shows that the new camera gets a
    // new rail and not the old one refilled.
    const QPointer<PresetRail> before = &rail();
    fixture.selectCamera(1);
    ASSERT_TRUE(test::runEventsUntil([&] { return rail().camera() == wide.id; }));
    EXPECT_TRUE(before.isNull());
    EXPECT_FALSE(rail().storeMode());
    EXPECT_EQ(rail().page(), 0);
    EXPECT_EQ(rail().pageLabel().text(), "Page 1 of 3");
}

} // namespace
} // namespace palomir
