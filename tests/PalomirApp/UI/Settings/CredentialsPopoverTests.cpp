#include "SettingsPageFixture.h"

#include "Camera/CameraCredentials.h"
#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Settings/CredentialsPopover.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <mutex>
#include <QTimer>

namespace palomir {
namespace {

using test::SettingsPageFixture;

// The sign-ins the picture probe plays its RTSP addresses with.
struct PlayedSignIns {
    // Guards the list, which the play check appends to and the test reads, possibly on different
    // threads.
    std::mutex mutex;
    std::vector<std::optional<RTSPCredentials>> credentials;

    // Takes the lock itself, so it must not be called with the mutex held: std::mutex can't be
    // locked twice by one thread.
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return credentials.size();
    }
};

class CredentialsPopoverTest : public SettingsPageFixture {
protected:
    CredentialsPopoverTest()
    {
        // The check holds its own share of the record, so a probe that is still running when the
        // fixture goes has somewhere valid to write.
        ui_.environment().environment().rtspPlayCheck =
            [played = played_](const std::string&, const std::optional<RTSPCredentials>& credentials,
                               std::chrono::milliseconds) {
                std::lock_guard lock(played->mutex);
                played->credentials.push_back(credentials);
                // No address ever plays, so a probe tries its sign-ins without finding a picture.
                return false;
            };
    }
    std::shared_ptr<PlayedSignIns> played_ = std::make_shared<PlayedSignIns>();

    // Seeds a ready-made camera, changes the copy and seeds the list again with it, so the record
    // differs from the usual one only in its video and user name.
    Camera seed(CameraVideo video, std::optional<std::string> username = std::nullopt)
    {
        Camera camera = ui_.seedCameras(1).front();
        camera.video = std::move(video);
        camera.username = std::move(username);
        ui_.seedCameras({camera});
        state();
        return camera;
    }
    // The popover has no parent and goes away by itself after it is closed. The returned reference
    // is good only until then; popover_ turns null and can be asked at any time.
    CredentialsPopover& open(const Camera& camera)
    {
        popover_ = new CredentialsPopover(state(), camera);
        popover_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover_.data()));
        return *popover_;
    }
    // Waits for the end of a save, whether it was written or refused. Call it after the click on
    // Save, as it is also true before a save begins, and it fails if the popover is gone.
    bool saved() { return settle([&] { return popover_ && !popover_->isSaving(); }); }
    QColor noteColour() { return popover_->noteLabel()->palette().color(QPalette::WindowText); }

    QPointer<CredentialsPopover> popover_;
};

TEST_F(CredentialsPopoverTest, StartsFromAdminAndSavesOnlyWithAPassword)
{
    const Camera camera = seed(CameraVideo::builtIn());
    // What is already stored for the camera must not show: the user name comes from the record,
    // which has none and so gives "admin", and the password starts empty.
    CameraCredentials::store("stored", "vault", camera.id);
    CredentialsPopover& popover = open(camera);
    EXPECT_EQ(popover.usernameField()->text(), "admin");
    EXPECT_EQ(popover.passwordField()->text(), "");
    EXPECT_FALSE(popover.saveButton()->isEnabled());
    // One character is enough to allow saving, and deleting it forbids it again.
    QTest::keyClicks(popover.passwordField(), "x");
    EXPECT_TRUE(popover.saveButton()->isEnabled());
    QTest::keyClick(popover.passwordField(), Qt::Key_Backspace);
    EXPECT_FALSE(popover.saveButton()->isEnabled());
    popover.close();
}

TEST_F(CredentialsPopoverTest, AnEmptyUserNameSavesAndTheFieldIsEmptiedWithSavedInGreen)
{
    const Camera camera = seed(CameraVideo::builtIn(), "old");
    CredentialsPopover& popover = open(camera);
    EXPECT_EQ(popover.usernameField()->text(), "old");
    popover.usernameField()->clear();
    QTest::keyClicks(popover.passwordField(), "secret");
    QTest::mouseClick(popover.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(saved());
    EXPECT_EQ(popover.noteLabel()->text(), "Saved");
    EXPECT_EQ(noteColour(), Palette::ok());
    EXPECT_EQ(popover.passwordField()->text(), "");
    EXPECT_FALSE(popover.saveButton()->isEnabled());
    EXPECT_TRUE(popover.isVisible()) << "saving leaves it open";
    // An emptied user name is kept as an empty string, which is not the same as none: a record
    // with none would start the popover from "admin" again.
    ASSERT_EQ(cameras().front().username, std::optional<std::string>(""));
    const auto stored = CameraCredentials::credential(camera.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->username, "");
    EXPECT_EQ(stored->password, "secret");
    // Something that must not happen can't be polled for, so a probe is given 300 ms to show up
    // before the count is read.
    QTest::qWait(300);
    EXPECT_EQ(played_->count(), 0u) << "a camera with a picture only has its feed reopened";
    popover.close();
}

TEST_F(CredentialsPopoverTest, ACameraWithoutAPictureIsProbedAgainWithTheNewSignIn)
{
    const Camera camera = seed(CameraVideo::none());
    CredentialsPopover& popover = open(camera);
    QTest::keyClicks(popover.passwordField(), "secret");
    QTest::mouseClick(popover.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(saved());
    // The probe follows the save, so the end of saving does not mean it has played anything yet.
    ASSERT_TRUE(settle([&] { return played_->count() > 0; }));
    {
        // The list is read directly under the lock, in a scope of its own so that the lock is
        // released before the popover is closed.
        std::lock_guard lock(played_->mutex);
        ASSERT_TRUE(played_->credentials.front().has_value());
        EXPECT_EQ(played_->credentials.front()->username, "admin");
        EXPECT_EQ(played_->credentials.front()->password, "secret");
    }
    EXPECT_EQ(cameras().front().username, "admin");
    popover.close();
}

TEST_F(CredentialsPopoverTest, AHeldWriteLeavesTheWindowResponsiveAndLandsAfterTheClose)
{
    const Camera camera = seed(CameraVideo::builtIn());
    CredentialsPopover& popover = open(camera);
    QTest::keyClicks(popover.passwordField(), "secret");
    // Set before the click, so the write is caught on its way and stays unfinished until it is
    // released.
    ui_.environment().secrets().holdSaves();
    QTest::mouseClick(popover.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return ui_.environment().secrets().heldSaves() == 1; }));
    EXPECT_TRUE(popover.isSaving());
    EXPECT_FALSE(popover.saveButton()->isEnabled()) << "one write at a time";
    // The timer fires only if the main thread's event loop runs, so a tick while the write is held
    // shows that saving does not block it.
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    EXPECT_TRUE(settle([&] { return ticked; })) << "the main thread runs on";
    // Closed before the write is released: updating the camera's record must not depend on the
    // popover still being there.
    popover.close();
    ui_.environment().secrets().releaseSaves();
    EXPECT_TRUE(settle([&] { return cameras().front().username == "admin"; })) << "the write the keyring took lands";
}

TEST_F(CredentialsPopoverTest, ARefusedWriteShowsTheKeyringsSentenceInWarnAndChangesNothing)
{
    const Camera camera = seed(CameraVideo::none());
    CredentialsPopover& popover = open(camera);
    QTest::keyClicks(popover.passwordField(), "secret");
    ui_.environment().secrets().setSaveFailure(PalomirVaultStatus::failed(-1, "The keyring is locked."));
    QTest::mouseClick(popover.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(saved());
    EXPECT_TRUE(popover.noteLabel()->text().startsWith("The keyring refused it: ")) << popover.noteLabel()->text().toStdString();
    EXPECT_TRUE(popover.noteLabel()->text().contains("The keyring is locked."));
    EXPECT_EQ(noteColour(), Palette::warn()) << "a refusal must not read as saved";
    // The password stays in the field and Save stays enabled, so the operator can try again
    // without typing it anew.
    EXPECT_EQ(popover.passwordField()->text(), "secret");
    EXPECT_TRUE(popover.saveButton()->isEnabled());
    // The whole record is compared with the seeded one, so the user name must still be unset.
    EXPECT_EQ(cameras().front(), camera);
    QTest::qWait(300);
    EXPECT_EQ(played_->count(), 0u) << "nothing is probed";
    ui_.environment().secrets().setSaveFailure(std::nullopt);
    popover.close();
}

TEST_F(CredentialsPopoverTest, ClosingUnsavedTouchesNothing)
{
    const Camera camera = seed(CameraVideo::none());
    // Counted before the popover opens, so that only writes made from here on make a difference.
    const int saves = ui_.environment().secrets().saves();
    CredentialsPopover& popover = open(camera);
    QTest::keyClicks(popover.passwordField(), "secret");
    popover.close();
    // Waits until the popover is really gone, so that anything it does on closing has happened
    // before the checks.
    EXPECT_TRUE(settle([&] { return popover_.isNull(); }));
    EXPECT_EQ(ui_.environment().secrets().saves(), saves);
    EXPECT_EQ(cameras().front(), camera);
    EXPECT_FALSE(CameraCredentials::credential(camera.id));
}

} // namespace
} // namespace palomir
