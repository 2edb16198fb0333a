/*
 * Drives the sign-in sheet the way a user would and reads the results back from the sheet, the
 * camera list and the fixture's secret store. A test sets the cameras facet's credentialPrompt
 * value, and the content view answers by showing a sheet for that camera. Typing and clicking act
 * on the sheet directly, but showing it, finishing a save and closing it need the event loop, so
 * those steps are followed by a wait. The last test builds a sheet on its own, since it only looks
 * at the title.
 */
#include "UI/Shell/CredentialPromptSheet.h"

#include "Camera/CameraCredentials.h"
#include "Core/AppState.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "Fixture/DiscoveryPeers.h"
#include "Fixture/UIFixture.h"
#include "System/PalomirSecretStoreError.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/CredentialPromptPresenter.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace palomir {
namespace {

using namespace std::chrono_literals;

class CredentialPromptTest : public testing::Test {
protected:
    // The first seeding creates two cameras, and the second puts them back with camera 0 changed.
    // Its stored name "operator" differs from the "admin" the sheet starts with, so a test can
    // tell which of the two a field or a camera holds.
    void SetUp() override
    {
        seeded = fixture.seedCameras(2);
        seeded[0].username = "operator";
        seeded[0].host = "127.0.0.2";
        fixture.seedCameras(seeded);
        fixture.content();
    }
    CamerasFacet& cameras() { return fixture.state().cameras(); }
    // The sheet the main window shows for the camera asked for.
    CredentialPromptSheet& prompt(int seededIndex)
    {
        // The camera comes from seeded, not from the live list. A test that edits the list has to
        // update seeded as well, as the save test does with its port.
        cameras().credentialPrompt.set(seeded.at(std::size_t(seededIndex)));
        const UUID id = seeded.at(std::size_t(seededIndex)).id;
        // Asked afresh on each poll, because the sheet of an earlier camera can still be up. The
        // wait therefore compares the camera's id as well as visibility before the sheet is handed
        // out.
        auto shown = [&] { return fixture.content().credentialPrompt().sheet(); };
        EXPECT_TRUE(test::runEventsUntil([&] { return shown() && shown()->camera().id == id && shown()->isVisible(); }));
        return *shown();
    }
    // Looks the camera up by id in the live list, so it shows what a save changed while seeded
    // keeps the values from before. An id that is not in the list gives a default Camera.
    Camera current(int seededIndex)
    {
        for (const auto& camera : cameras().cameras.get())
            if (camera.id == seeded.at(std::size_t(seededIndex)).id)
                return camera;
        return {};
    }
    // The sheet may be deleted while events run, which turns the QPointer null. Gone and hidden
    // both count as closed, and callers must not use the sheet afterwards.
    bool closed(QPointer<CredentialPromptSheet>& sheet)
    {
        return test::runEventsUntil([&] { return sheet.isNull() || !sheet->isVisible(); });
    }

    test::UIFixture fixture;
    std::vector<Camera> seeded;
};

TEST_F(CredentialPromptTest, TheSheetStartsAtAdminAndSavesOnlyWithBothFieldsAndNeverOnReturn)
{
    auto& sheet = prompt(0);
    EXPECT_EQ(sheet.title()->text(), QStringLiteral("Camera 1 needs a sign-in"));
    EXPECT_EQ(sheet.usernameField()->text(), QStringLiteral("admin")) << "whatever the camera stores";
    EXPECT_EQ(sheet.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(sheet.passwordField()->text().isEmpty());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_EQ(sheet.saveButton()->toolTip(), QStringLiteral("Type a user name and a password first."));

    QTest::keyClicks(sheet.passwordField(), QStringLiteral("x"));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    sheet.usernameField()->clear();
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    QTest::keyClicks(sheet.usernameField(), QStringLiteral(" "));
    EXPECT_TRUE(sheet.saveButton()->isEnabled()) << "no trimming";

    // Both fields are filled and Save is enabled here, so Return would save if it were tied to the
    // button. The condition on the next line is never true, so the wait lasts its full 200 ms and
    // leaves time for an unwanted save or close to show.
    QTest::keyClick(sheet.passwordField(), Qt::Key_Return);
    test::runEventsUntil([] { return false; }, 200ms);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(fixture.environment().secrets().saves(), 0);
}

TEST_F(CredentialPromptTest, ARefusedWriteShowsTheKeyringsSentenceAndChangesNothing)
{
    // Kept in a variable because the expected note is built from this same status further down. It
    // has to be set as the save failure before Save is clicked.
    const auto refusal = PalomirVaultStatus::failed(-25308, "User interaction is not allowed.");
    fixture.environment().secrets().setSaveFailure(refusal);
    // The token marks the picture as it is now. It stays current as long as the feed is not
    // reopened, which is how the test sees that a refused save left it alone.
    const auto token = fixture.state().feeds().retain(seeded[0], CameraFeedHub::Tier::thumbnail);
    QPointer<CredentialPromptSheet> sheet = &prompt(0);
    QTest::keyClicks(sheet->passwordField(), QStringLiteral("secret"));
    sheet->saveButton()->click();
    // Read straight after the click with no events run in between, so it sees the sheet while the
    // write is still pending.
    EXPECT_FALSE(sheet->laterButton()->isEnabled()) << "both buttons wait for the keyring";
    ASSERT_TRUE(test::runEventsUntil([&] { return sheet->note()->isVisibleTo(sheet); }));
    EXPECT_EQ(sheet->note()->text().toStdString(),
              PalomirSecretStoreError(refusal, CameraCredentials::kSubject).errorDescription());
    EXPECT_EQ(sheet->note()->palette().color(QPalette::WindowText), Palette::warn());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(current(0).username, std::optional<std::string>("operator"));
    EXPECT_TRUE(fixture.state().feeds().isCurrent(seeded[0].id, token)) << "the picture is left alone";
    EXPECT_TRUE(cameras().credentialPrompt.get().has_value());
    fixture.state().feeds().release(seeded[0], CameraFeedHub::Tier::thumbnail, token);
}

TEST_F(CredentialPromptTest, ASaveStoresTheSignInReopensThePictureAndClosesTheSheet)
{
    // The camera has no picture yet; its own HTTP picture answers at 127.0.0.2.
    test::DiscoveryPeers peers;
    // The new port has to reach the state and seeded[0] alike: the state's list is what current()
    // reads, while retain() and prompt() below are given seeded[0].
    auto list = cameras().cameras.get();
    list[0].port = peers.port();
    fixture.state().setCameras(list);
    seeded[0] = list[0];
    const auto token = fixture.state().feeds().retain(seeded[0], CameraFeedHub::Tier::thumbnail);
    QPointer<CredentialPromptSheet> sheet = &prompt(0);
    // Neither the sheet's "admin" nor the stored "operator", so finding "director" later proves
    // that the typed name was saved.
    sheet->usernameField()->setText(QStringLiteral("director"));
    QTest::keyClicks(sheet->passwordField(), QStringLiteral("secret"));
    sheet->saveButton()->click();
    ASSERT_TRUE(closed(sheet));
    EXPECT_EQ(current(0).username, std::optional<std::string>("director"));
    EXPECT_FALSE(fixture.state().feeds().isCurrent(seeded[0].id, token)) << "the picture reopens";
    // The probe goes over the network and ends after the sheet has closed, hence a wait of its own
    // with a longer limit.
    EXPECT_TRUE(test::runEventsUntil([&] { return current(0).video.kind() == CameraVideo::Kind::builtIn; }, 30s))
        << "probed again for a picture, with the sign-in";
    EXPECT_FALSE(cameras().credentialPrompt.get().has_value());
    const auto stored = CameraCredentials::credential(seeded[0].id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->username, "director");
    EXPECT_EQ(stored->password, "secret");
}

TEST_F(CredentialPromptTest, LaterAndEscapeStoreNothingAndEmptyThePrompt)
{
    // The second pass asks for the same camera again, so it also shows that a dismissed prompt can
    // be raised once more. The save counter runs across both passes and must still be 0 at the
    // end.
    for (const bool escape : {false, true}) {
        QPointer<CredentialPromptSheet> sheet = &prompt(0);
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("secret"));
        if (escape)
            QTest::keyClick(sheet.data(), Qt::Key_Escape);
        else
            sheet->laterButton()->click();
        ASSERT_TRUE(closed(sheet));
        EXPECT_FALSE(cameras().credentialPrompt.get().has_value());
        EXPECT_EQ(fixture.environment().secrets().saves(), 0);
        EXPECT_EQ(current(0).username, std::optional<std::string>("operator"));
    }
}

TEST_F(CredentialPromptTest, AnotherCameraReplacesTheSheet)
{
    QPointer<CredentialPromptSheet> first = &prompt(0);
    // Asked for while the first sheet is still open. If closing that sheet emptied the prompt, as
    // Later does, the second camera's request would be lost, so the test ends by checking that the
    // prompt still holds camera 2.
    auto& second = prompt(1);
    EXPECT_TRUE(closed(first));
    EXPECT_EQ(second.title()->text(), QStringLiteral("Camera 2 needs a sign-in"));
    EXPECT_EQ(cameras().credentialPrompt.get()->id, seeded[1].id) << "replacing is no closing";
}

TEST_F(CredentialPromptTest, ACameraNamedLikeMarkupShowsItsCharacters)
{
    Camera marked = seeded[1];
    marked.name = "<b>Cam</b>";
    CredentialPromptSheet sheet(fixture.state(), marked);
    // QLabel's text() returns the raw string whatever the format, so the text check alone would
    // pass even if the name were drawn in bold. This line is what rules out markup.
    EXPECT_EQ(sheet.title()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet.title()->text(), QStringLiteral("<b>Cam</b> needs a sign-in"));
}

} // namespace
} // namespace palomir
