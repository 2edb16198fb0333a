/*
 * Checks a camera tile in two settings: alone, with its commits caught in a vector, and on the
 * card, where a commit changes the camera list and the record comes back to the tile. The tile
 * keeps both the record it was given and a draft of the operator's edits, and much here turns on
 * which of the two a label, a dialog or a commit uses. Name edits are handed on with each
 * keystroke, addresses only once finished. As a commit carries the whole draft, changes made
 * elsewhere must reach the draft first, or the next keystroke would undo them.
 */
#include "SettingsPageFixture.h"

#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Settings/AddressField.h"
#include "UI/Settings/CameraCard.h"
#include "UI/Settings/CameraGrid.h"
#include "UI/Settings/CameraGridTile.h"
#include "UI/Settings/CameraPictureSource.h"
#include "UI/Settings/CaptionSymbolButton.h"
#include "UI/Settings/CredentialsPopover.h"
#include "UI/Settings/EditorDisclosureHeader.h"
#include "UI/Settings/TilePicture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace palomir {
namespace {

using test::SettingsPageFixture;

// Gives each camera a random id and no video, with a loopback host. Tests change the fields they
// are about on the returned copy.
Camera aCamera(const char* name, CameraProtocol protocol = CameraProtocol::panasonicAW)
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = name;
    camera.host = "127.0.0.1";
    camera.protocolKind = protocol;
    camera.video = CameraVideo::none();
    return camera;
}

// A tile on its own, its commits and removals counted.
class CameraTile : public SettingsPageFixture {
protected:
    // Puts a new tile in place of the last one, which is destroyed, so a reference from an earlier
    // call must not be used again. The commits are not cleared here: a test that makes several
    // tiles clears them itself.
    CameraGridTile& makeTile(const Camera& camera)
    {
        tile_ = std::make_unique<CameraGridTile>(
            state(), camera, 8, [this](const Camera& edited) { commits.push_back(edited); }, [this] { ++removals; });
        tile_->resize(230, 600);
        tile_->setExpanded(true);
        tile_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tile_.get()));
        return *tile_;
    }

    // Every record the tile hands on, oldest first, so back() is the latest draft.
    std::vector<Camera> commits;
    int removals = 0;
    // Declared after the vector and the counter its callbacks write to, so it is destroyed before
    // them.
    std::unique_ptr<CameraGridTile> tile_;
};

TEST_F(CameraTile, AnUnnamedCameraIsNamedForWhatItIs)
{
    CameraGridTile& tile = makeTile(aCamera(""));
    EXPECT_EQ(tile.picture()->nameLabel()->text(), "Unnamed");
    EXPECT_EQ(tile.signInButton()->accessibleName(), "Sign-in details for this camera");
    EXPECT_EQ(tile.removeButton()->accessibleName(), "Remove this camera");
    // The title takes the name as it stands, so an empty one leaves just the space before the
    // question mark. "Unnamed" belongs to the label on the picture.
    EXPECT_EQ(CameraGridTile::removalTitle(""), "Remove ?");
    EXPECT_EQ(tile.signInButton()->toolTip(), "Sign-in details for this camera, stored in the keyring");
    EXPECT_EQ(tile.removeButton()->toolTip(), "Remove this camera and forget its credentials");

    QTest::keyClicks(tile.nameField(), "Desk");
    EXPECT_EQ(tile.picture()->nameLabel()->text(), "Desk");
    EXPECT_EQ(tile.signInButton()->accessibleName(), "Sign-in details for Desk") << "the draft's name";
    EXPECT_EQ(tile.removeButton()->accessibleName(), "Remove this camera") << "the record's name, not the draft's";
    // Selecting the text first makes one Backspace empty the field.
    tile.nameField()->selectAll();
    QTest::keyClick(tile.nameField(), Qt::Key_Backspace);
    // No Return was pressed and the field still has the focus: a name is handed on as it is typed.
    ASSERT_FALSE(commits.empty());
    EXPECT_EQ(commits.back().name, "");
    EXPECT_EQ(tile.picture()->nameLabel()->text(), "Unnamed");
}

// An address, the host or the RTSP address, is handed on with the whole draft once the operator has
// finished it (Return, leaving the field, a pause in typing), never keystroke by keystroke: each
// address on the way would be contacted. Finished once, it is handed on once.
TEST_F(CameraTile, AnAddressIsHandedOnOnceFinishedNeverKeystrokeByKeystroke)
{
    enum class Finish { returnKey, leaving, pause };
    struct Case {
        const char* what;
        bool rtsp;
        Finish finish;
    };
    // Both address fields are finished in each of the three ways, as the rule is the same for
    // both.
    const Case cases[] = {
        {"host, Return", false, Finish::returnKey},
        {"host, leaving", false, Finish::leaving},
        {"host, pause", false, Finish::pause},
        {"RTSP address, Return", true, Finish::returnKey},
        {"RTSP address, leaving", true, Finish::leaving},
        {"RTSP address, pause", true, Finish::pause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The commits of the case before would otherwise be counted in this one.
        commits.clear();
        Camera camera = aCamera("Desk");
        camera.host = "";
        camera.video = CameraVideo::rtsp();
        CameraGridTile& tile = makeTile(camera);
        tile.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&tile));
        // Only the field differs between the two kinds of case; typing, finishing and counting are
        // shared.
        QLineEdit* field = c.rtsp ? tile.pictureSource()->rtspField() : tile.addressField();
        field->setFocus();
        const std::string typed = c.rtsp ? "rtsp://127.0.0.9/live" : "127.0.0.9";
        QTest::keyClicks(field, QString::fromStdString(typed));
        QElapsedTimer sinceLastKey;
        sinceLastKey.start();
        // Checked right after the last key, before the pause can run out, so a commit found here
        // can only come from a keystroke.
        EXPECT_EQ(commits.size(), 0u) << "a keystroke was handed on";
        switch (c.finish) {
        case Finish::returnKey:
            QTest::keyClick(field, Qt::Key_Return);
            break;
        case Finish::leaving:
            tile.nameField()->setFocus();
            break;
        // Nothing is touched in this case: the commit has to come from the tile by itself. The
        // elapsed time then shows that it waited for the pause and did not come early.
        case Finish::pause:
            ASSERT_TRUE(settle([&] { return !commits.empty(); }, std::chrono::seconds(5)));
            EXPECT_GE(sinceLastKey.elapsed(), AddressField::kTypingPause.count());
            break;
        }
        // The whole record is compared, so a commit that lost or changed another field fails as
        // well.
        Camera expected = camera;
        if (c.rtsp)
            expected.streamURL = typed;
        else
            expected.host = typed;
        ASSERT_EQ(commits.size(), 1u);
        EXPECT_EQ(commits.back(), expected);
        // Moves the focus away, presses Return in another field and waits 200 ms longer than the
        // typing pause. Leaving the field, or a timer still running from the typing, would add a
        // second commit here.
        tile.nameField()->setFocus();
        QTest::keyClick(tile.nameField(), Qt::Key_Return);
        settle([] { return false; }, AddressField::kTypingPause + std::chrono::milliseconds(200));
        EXPECT_EQ(commits.size(), 1u) << "an address finished once is handed on once";
    }
}

// A record of the camera arriving while an address is being typed (a picture the core found) is
// taken in without a word of the typing lost, and the finished address goes with it.
TEST_F(CameraTile, ARecordArrivingWhileAnAddressIsTypedKeepsTheTyping)
{
    Camera camera = aCamera("Desk");
    camera.host = "";
    CameraGridTile& tile = makeTile(camera);
    tile.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tile));
    tile.addressField()->setFocus();
    QTest::keyClicks(tile.addressField(), "127.0.0.9");
    // The arriving record has new video and a stream address, but its host is still empty. Taken
    // over as it is, it would wipe the address being typed.
    Camera found = camera;
    found.video = CameraVideo::rtsp();
    found.streamURL = "rtsp://127.0.0.9/found";
    tile.setCamera(found);
    EXPECT_EQ(tile.addressField()->text(), "127.0.0.9");
    QTest::keyClick(tile.addressField(), Qt::Key_Return);
    ASSERT_FALSE(commits.empty());
    // The commit has to join both sides: the video and stream address from the arriving record,
    // the host from the typing.
    Camera expected = found;
    expected.host = "127.0.0.9";
    EXPECT_EQ(commits.back(), expected);
}

TEST_F(CameraTile, AProtocolChangeClearsThePort)
{
    Camera camera = aCamera("Desk");
    camera.port = 8080;
    camera.streamURL = "rtsp://127.0.0.1/own";
    CameraGridTile& tile = makeTile(camera);
    tile.protocolPicker()->setCurrentIndex(2);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it itself.
    emit tile.protocolPicker()->activated(2);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].protocolKind, CameraProtocol::sonyCGI);
    // The 8080 set for the former protocol is dropped to no port at all, while the host and the
    // stream address stay as they were.
    EXPECT_FALSE(commits[0].port.has_value());
    EXPECT_EQ(commits[0].host, camera.host);
    EXPECT_EQ(commits[0].streamURL, camera.streamURL);
}

TEST_F(CameraTile, TheHeaderIsAccentWhileHoveredOrOpenOnTheHighlightWhileHovered)
{
    CameraGridTile& tile = makeTile(aCamera("Desk"));
    tile.setExpanded(false);
    EditorDisclosureHeader& header = *tile.header();
    // Looks for the content colour anywhere in the header, with some tolerance for smoothed edges,
    // and reads the background from a single pixel at the middle of the top, three pixels down.
    const auto shows = [&](const QColor& content, const QColor& background) {
        // Through the tile, which paints the fill the header's clear background shows.
        const QImage image = tile.grab(header.geometry()).toImage();
        const QColor corner = image.pixelColor(image.width() / 2, 3);
        return test::containsColour(image, content, 12) && test::colourDistance(corner, background) < 6;
    };
    const QColor tileFill = Palette::panelRaised();
    EXPECT_TRUE(shows(Palette::muted(), tileFill));
    // Finding the muted colour does not rule out accent beside it, so its absence is checked
    // separately.
    EXPECT_FALSE(test::containsColour(tile.grab(header.geometry()).toImage(), Palette::accent(), 12));

    // Enter and leave are sent to the header directly, so the hover state does not depend on where
    // the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&header, &enter);
    EXPECT_TRUE(shows(Palette::accent(), Palette::highlightSurface()));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&header, &leave);
    EXPECT_TRUE(shows(Palette::muted(), tileFill));

    // Four pixels from the right edge, at the far end of the row.
    QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(header.width() - 4, header.height() / 2));
    EXPECT_TRUE(tile.isExpanded()) << "the whole row answers";
    // Ends any hover, so that the accent found next can only come from the header being open.
    QCoreApplication::sendEvent(&header, &leave);
    EXPECT_TRUE(shows(Palette::accent(), tileFill)) << "open stays accent";
}

// Tiles as the card makes them, within a shown page: their commits go to the camera list, and
// changes to the list come back to them as records.
class CameraTileOnTheCard : public SettingsPageFixture {
protected:
    // Finds a button of the open removal dialog by its text. The result is null when no dialog is
    // open or neither button reads so, and callers that go on to use the button have to allow for
    // that.
    QAbstractButton* dialogButton(CameraGridTile& tile, const QString& text)
    {
        if (!tile.removalDialog())
            return nullptr;
        for (QAbstractButton* button : {tile.removalDialog()->cancelButton(), tile.removalDialog()->actionButton()})
            if (button->text() == text)
                return button;
        return nullptr;
    }
    // The first camera's tile opened, and its sign-in popover.
    CredentialsPopover* signIn(CameraGridTile*& tile)
    {
        ui_.seedCameras(1);
        showPage();
        tile = &openTile(0);
        QTest::mouseClick(tile->signInButton(), Qt::LeftButton);
        return tile->credentialsPopover();
    }
};

TEST_F(CameraTileOnTheCard, CancelKeepsTheCameraAndConfirmRemovesTheRecordTheTileWasGivenOnce)
{
    const auto seeded = ui_.seedCameras(2);
    showPage();
    CameraGridTile& tile = openTile(0);
    QTest::keyClicks(tile.nameField(), " edited");
    // The record the card hands back carries the edit; the dialog names the record.
    ASSERT_TRUE(settle([&] { return tile.camera().name == "Camera 1 edited"; }));
    QTest::mouseClick(tile.removeButton(), Qt::LeftButton);
    ASSERT_NE(tile.removalDialog(), nullptr);
    EXPECT_EQ(tile.removalDialog()->titleLabel()->text(), "Remove Camera 1 edited?");
    EXPECT_EQ(tile.removalDialog()->messageLabel()->text(), "Its stored credentials are removed from the keyring too.");
    QTest::mouseClick(dialogButton(tile, "Cancel"), Qt::LeftButton);
    // The dialog goes away some time after the click, so its absence is waited for.
    ASSERT_TRUE(settle([&] { return tile.removalDialog() == nullptr; }));
    EXPECT_EQ(cameras().size(), 2u);

    QTest::mouseClick(tile.removeButton(), Qt::LeftButton);
    QAbstractButton* confirm = dialogButton(tile, "Remove Camera");
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_EQ(cameras().size(), 1u);
    // Compared by id, since the name of the removed camera was edited and the records seeded above
    // are older copies.
    EXPECT_EQ(cameras().front().id, seeded[1].id);
    EXPECT_TRUE(settle([&] { return card().grid()->tile(seeded[0].id) == nullptr; }));
}

TEST_F(CameraTileOnTheCard, AUserNameSavedInThePopoverSurvivesTheNextKeystroke)
{
    CameraGridTile* opened = nullptr;
    CredentialsPopover* popover = signIn(opened);
    ASSERT_NE(popover, nullptr);
    CameraGridTile& tile = *opened;
    popover->usernameField()->setText("operator");
    QTest::keyClicks(popover->passwordField(), "secret");
    QTest::mouseClick(popover->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return cameras().front().username == "operator"; }));
    // The user name reaches the list first and the tile's draft after it. Typing before the draft
    // has it would commit the old user name over the one just saved.
    ASSERT_TRUE(settle([&] { return tile.draft().username == "operator"; }));
    popover->close();

    tile.nameField()->setFocus();
    QTest::keyClicks(tile.nameField(), "!");
    EXPECT_EQ(cameras().front().name, "Camera 1!");
    EXPECT_EQ(cameras().front().username, "operator");

    // The first popover was closed, so the tile is asked for the new one instead of using the
    // earlier pointer.
    QTest::mouseClick(tile.signInButton(), Qt::LeftButton);
    EXPECT_EQ(tile.credentialsPopover()->usernameField()->text(), "operator") << "starts from the current user name";
    tile.credentialsPopover()->close();
}

// The first tile sits at the window's left edge: the panel is kept on the screen, its arrow on the button.
TEST_F(CameraTileOnTheCard, ThePopoversArrowPointsAtTheSignInButtonWhereverThePanelLies)
{
    CameraGridTile* tile = nullptr;
    CredentialsPopover* popover = signIn(tile);
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(settle([&] { return popover->isVisible(); }));
    // The popover is a window of its own, so the button and the arrow are compared in global
    // coordinates. The point is the middle of the button's top edge.
    const QPoint button = tile->signInButton()->mapToGlobal(QPoint(tile->signInButton()->width() / 2, 0));
    const QPoint tip = popover->mapToGlobal(popover->arrowTip());
    EXPECT_EQ(tip.x(), button.x());
    // Above the button, or below it where the screen's top leaves no room.
    const int buttonEdge = popover->isBelow() ? button.y() + tile->signInButton()->height() : button.y();
    // The gap is measured away from the button on either side. For a button from y 100 with a
    // height of 20, the tip lies at 120 plus the gap when the panel is below, and at 100 minus the
    // gap when it is above.
    EXPECT_EQ(tip.y(), buttonEdge + (popover->isBelow() ? 1 : -1) * CredentialsPopover::kAnchorGap);
    EXPECT_FALSE(popover->mask().isEmpty()) << "the corners and the arrow are its shape";
    // Two pixels from the tip towards the panel, which is downwards when the panel is below the
    // button and upwards otherwise.
    EXPECT_TRUE(popover->mask().contains(popover->arrowTip() + QPoint(0, popover->isBelow() ? 2 : -2)));
    EXPECT_FALSE(popover->mask().contains(QPoint(0, 0))) << "a rounded corner";
    popover->close();
}

TEST_F(CameraTileOnTheCard, AHostRepairedWhileTheNameHasFocusSurvivesTheNextKeystroke)
{
    ui_.seedCameras(1);
    showPage();
    CameraGridTile& tile = openTile(0);
    page().activateWindow();
    tile.nameField()->setFocus();
    QTest::keyClicks(tile.nameField(), " A");

    // The core repairs the host and renames the camera meanwhile (the name is being typed).
    Camera repaired = cameras().front();
    // One update carries two changes with opposite outcomes: the host must be taken into the
    // draft, while the name must not replace the text of the focused field.
    repaired.host = "127.0.0.7";
    repaired.name = "Elsewhere";
    upkeep().update(repaired);
    ASSERT_TRUE(settle([&] { return tile.draft().host == "127.0.0.7"; }));
    EXPECT_EQ(tile.addressField()->text(), "127.0.0.7");
    EXPECT_EQ(tile.draft().name, "Camera 1 A") << "the field being typed in keeps its text";

    // This keystroke commits the whole draft. The host stays repaired because the draft took it
    // in, and the name in the list goes from "Elsewhere" to what was typed.
    QTest::keyClicks(tile.nameField(), "B");
    EXPECT_EQ(cameras().front().host, "127.0.0.7");
    EXPECT_EQ(cameras().front().name, "Camera 1 AB");
}

} // namespace
} // namespace palomir
