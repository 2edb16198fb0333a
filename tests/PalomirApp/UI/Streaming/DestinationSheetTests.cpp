// The destination editor sheet on a real state with the in-memory vault: how it loads, the preset
// rule, what it accepts, what saving writes (and, on a refused key, what it keeps), and that no
// stream key reaches a file or the trace.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Fixture/StreamingSetups.h"
#include "Fixture/UIFixture.h"
#include "Live/RTMPAddress.h"
#include "Models/StreamDestinationStore.h"
#include "System/PalomirSecretStoreError.h"
#include "System/StreamKeys.h"
#include "TestSupport/FilesHolding.h"
#include "TestSupport/HeldKeyringSaves.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/StandardErrorCapture.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Streaming/DestinationSheet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace palomir {
namespace {

using Preset = StreamDestination::Preset;

// The editing test relies on this address matching no preset, since that is what makes the sheet
// show "Custom" for it.
constexpr const char* kOwnURL = "rtmp://127.0.0.1:1935/own";

// Finds a preset by its exact name. An unknown name is reported with ADD_FAILURE and answered with
// 0, because the fatal FAIL() can't be used in a function that returns a value; the test then runs
// on with the first preset.
int presetIndex(const char* name)
{
    // The position found here also serves as the combo box index in choose(), so the two lists
    // must keep the same order.
    const auto& all = Preset::all();
    for (std::size_t index = 0; index < all.size(); ++index)
        if (all[index].name == name)
            return int(index);
    ADD_FAILURE() << name;
    return 0;
}

// As the operator picks a service.
void choose(DestinationSheet& sheet, const char* name)
{
    // Sets the index before sending the signal, so a handler that reads the combo box finds the
    // new service there and not the old one. Qt emits activated for a user's choice but not for
    // setCurrentIndex, so it has to be emitted by hand.
    const int index = presetIndex(name);
    sheet.service().setCurrentIndex(index);
    emit sheet.service().activated(index);
}

// An unknown name has already failed the test inside presetIndex; what comes back is then the
// first preset, so the comparisons that follow it mean nothing.
const Preset& preset(const char* name)
{
    return Preset::all()[std::size_t(presetIndex(name))];
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Walks one new sheet through the name rule: a name that still reads as the service's own follows
// the next choice, while a typed name stays.
TEST(DestinationSheetTest, ANewSheetOpensOnTheFirstServiceAndPresetsFillInWhatTheyShould)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    DestinationSheet sheet(state, std::nullopt);
    sheet.show();
    EXPECT_EQ(sheet.title().text(), QStringLiteral("Add a destination"));
    EXPECT_EQ(sheet.service().currentText(), QStringLiteral("YouTube"));
    EXPECT_EQ(sheet.nameField().text(), QStringLiteral("YouTube"));
    EXPECT_EQ(sheet.urlField().text(), q(preset("YouTube").url));
    EXPECT_EQ(sheet.keyField().placeholderText(), QStringLiteral("Stream key"));
    EXPECT_EQ(sheet.keyField().echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet.confirmButton().text(), QStringLiteral("Add"));
    // The preset has already filled in the name and the address, so the empty key alone keeps Add
    // off. One character is enough to switch it on, as nothing here checks the form of a key.
    EXPECT_FALSE(sheet.confirmButton().isEnabled());
    sheet.keyField().setText(QStringLiteral("k"));
    EXPECT_TRUE(sheet.confirmButton().isEnabled());
    EXPECT_EQ(sheet.width(), DestinationSheet::kWidth);

    // The name still reads "YouTube", as the sheet filled it in, so the choice replaces it
    // together with the address.
    choose(sheet, "Facebook Live");
    EXPECT_EQ(sheet.nameField().text(), QStringLiteral("Facebook Live"));
    EXPECT_EQ(sheet.urlField().text(), q(preset("Facebook Live").url));
    sheet.nameField().setText(QStringLiteral("Our page"));
    // "Custom" has no address to offer, so the one from Facebook Live stays for the operator to
    // edit, and the typed "Our page" stays too.
    choose(sheet, "Custom");
    EXPECT_EQ(sheet.nameField().text(), QStringLiteral("Our page"));
    EXPECT_EQ(sheet.urlField().text(), q(preset("Facebook Live").url));
}

TEST(DestinationSheetTest, EditingLoadsTheDestinationAndAServiceReplacesOnlyTheAddress)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    // Neither destination gets a key here, which is why both sheets show the placeholder "Stream
    // key" and not the one about keeping the present key.
    const StreamDestination own(UUID::random(), "Studio feed", kOwnURL, true);
    const StreamDestination twitch(UUID::random(), "Gaming", preset("Twitch").url, true);
    state.streamingControl().setDestinations({own, twitch});
    struct Case {
        const char* name;
        StreamDestination destination;
        const char* service;
    };
    // The service isn't stored with a destination; the sheet works it out from the address.
    // kOwnURL matches no preset and gives "Custom", and Twitch's address gives "Twitch" although
    // the destination is called "Gaming".
    for (const auto& row :
         std::vector<Case> {{"an address of no preset", own, "Custom"}, {"Twitch's", twitch, "Twitch"}}) {
        SCOPED_TRACE(row.name);
        DestinationSheet sheet(state, row.destination);
        sheet.show();
        EXPECT_EQ(sheet.title().text(), QStringLiteral("Edit destination"));
        EXPECT_EQ(sheet.confirmButton().text(), QStringLiteral("Save"));
        EXPECT_EQ(sheet.service().currentText(), QString::fromLatin1(row.service));
        EXPECT_EQ(sheet.nameField().text(), q(row.destination.name));
        EXPECT_EQ(sheet.urlField().text(), q(row.destination.url));
        EXPECT_TRUE(sheet.keyField().text().isEmpty());
        // Without a stored key the field asks for one, but saving is allowed without.
        EXPECT_EQ(sheet.keyField().placeholderText(), QStringLiteral("Stream key"));
        EXPECT_TRUE(sheet.confirmButton().isEnabled());
    }

    DestinationSheet sheet(state, own);
    sheet.show();
    // Unlike on a new sheet, the service must not touch the name: "Studio feed" stays while the
    // address changes from kOwnURL to Twitch's.
    choose(sheet, "Twitch");
    EXPECT_EQ(sheet.nameField().text(), QStringLiteral("Studio feed"));
    EXPECT_EQ(sheet.urlField().text(), q(preset("Twitch").url));
}

TEST(DestinationSheetTest, OnlyAnRTMPAddressAndANonEmptyNameAreAccepted)
{
    test::UIFixture fixture;
    DestinationSheet sheet(fixture.state(), std::nullopt);
    sheet.show();
    // Set once for the whole table, so a missing key can't be what switches the button off; each
    // row then depends on its name and address alone.
    sheet.keyField().setText(QStringLiteral("k"));
    struct Case {
        const char* name;
        const char* url;
        bool valid;
    };
    // The scheme may be in capitals, but it needs both slashes, so "rtmp:/x" fails. A leading
    // space in the address is not trimmed away and makes it invalid, while a name of one space
    // counts as not empty.
    const std::vector<Case> cases = {
        {"Studio", "RTMPS://live.example.invalid/app", true},
        {"Studio", "rtmp://live.example.invalid/app", true},
        {"Studio", "http://live.example.invalid/app", false},
        {"Studio", "rtmp:/x", false},
        {"Studio", " rtmp://live.example.invalid/app", false},
        {" ", "rtmp://live.example.invalid/app", true},
        {"", "rtmp://live.example.invalid/app", false},
        {"Studio", "rtmp://user:pw@live.example.invalid/app", false},
        {"Studio", "rtmps://user@live.example.invalid/app", false},
        // An '@' after the server, in the application or key, is no sign-in.
        {"Studio", "rtmp://live.example.invalid/app/key@x", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.name) + "|" + row.url);
        sheet.nameField().setText(QString::fromLatin1(row.name));
        sheet.urlField().setText(QString::fromLatin1(row.url));
        EXPECT_EQ(sheet.isValid(), row.valid);
        EXPECT_EQ(sheet.confirmButton().isEnabled(), row.valid);
        // A sign-in in the address is refused with the sentence that says where it goes.
        const bool signIn = std::string_view(row.url).find("@live") != std::string_view::npos;
        // "@live" is found in the two rows with a sign-in before the server, but not in
        // "app/key@x". Rows refused for another reason, such as http or an empty name, must leave
        // the note hidden, so the sentence can't be mistaken for a general error.
        EXPECT_EQ(sheet.note().isVisible(), signIn);
        if (signIn) {
            EXPECT_EQ(sheet.note().text().toStdString(), RTMPAddress::kSignIn);
        }
    }
}

// Adding stores the key and appends the destination switched on; editing with the field empty
// keeps the key and saves name and address; a new key replaces it. None reaches a file or the trace.
TEST(DestinationSheetTest, SavingWritesTheListAndTheVaultAndNoKeyAnywhereElse)
{
    // Two distinctive words, neither contained in the other, so a hit in a file or in the trace
    // can be put down to one key.
    const std::string firstKey = "sheetSecretFirst41", secondKey = "sheetSecretSecond97";
    // Made before the fixture, so what is written to standard error while the state starts up is
    // searched as well.
    test::StandardErrorCapture trace;
    test::UIFixture fixture;
    AppState& state = fixture.state();
    {
        DestinationSheet adding(state, std::nullopt);
        adding.show();
        choose(adding, "Custom");
        adding.nameField().setText(QStringLiteral("Studio"));
        adding.urlField().setText(QString::fromLatin1(kOwnURL));
        adding.keyField().setText(q(firstKey));
        QTest::mouseClick(&adding.confirmButton(), Qt::LeftButton);
        // The click returns before the vault has answered, so the sheet closes from the event loop
        // and the test has to wait for it.
        EXPECT_TRUE(test::runEventsUntil([&] { return !adding.isVisible(); }));
        // The sheet object lives on after closing, so the key must be cleared from the field and
        // not merely hidden with it.
        EXPECT_TRUE(adding.keyField().text().isEmpty());
    }
    const auto added = test::StreamingSetups::stored(state);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].name, "Studio");
    EXPECT_EQ(added[0].url, kOwnURL);
    EXPECT_TRUE(added[0].isEnabled);
    EXPECT_EQ(StreamKeys::key(added[0].id), firstKey);
    EXPECT_TRUE(state.streaming().destinationsWithKeys.get().contains(added[0].id));

    {
        DestinationSheet editing(state, added[0]);
        editing.show();
        EXPECT_EQ(editing.keyField().placeholderText(), QStringLiteral("New stream key (leave blank to keep)"));
        editing.nameField().setText(QStringLiteral("Studio B"));
        choose(editing, "Vimeo");
        // Return in the name field confirms like the button. With no key typed there is no vault
        // answer to wait for, so the sheet must be closed as soon as the key press returns.
        QTest::keyClick(&editing.nameField(), Qt::Key_Return);
        EXPECT_FALSE(editing.isVisible());
    }
    auto saved = test::StreamingSetups::stored(state);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Studio B");
    EXPECT_EQ(saved[0].url, preset("Vimeo").url);
    // Keys are looked up by the destination's id. If an edit gave it a new one, the stored key
    // would no longer be found.
    EXPECT_EQ(saved[0].id, added[0].id);
    EXPECT_EQ(StreamKeys::key(added[0].id), firstKey);

    {
        DestinationSheet editing(state, saved[0]);
        editing.show();
        editing.keyField().setText(q(secondKey));
        QTest::mouseClick(&editing.confirmButton(), Qt::LeftButton);
        EXPECT_TRUE(test::runEventsUntil([&] { return !editing.isVisible(); }));
    }
    EXPECT_EQ(StreamKeys::key(added[0].id), secondKey);

    // Searched last, after a first key, an edit without a key and a replaced key, so each way of
    // saving has had its chance to leave a trace.
    for (const auto& key : {firstKey, secondKey}) {
        EXPECT_TRUE(test::filesHolding(fixture.environment().home(), key).empty()) << key;
        EXPECT_EQ(trace.text().find(key), std::string::npos) << key;
    }
}

TEST(DestinationSheetTest, ARefusedKeyShowsTheVaultsSentenceAndKeepsTheSheetOpen)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    const PalomirVaultStatus refusal = PalomirVaultStatus::failed(9, "Refused.");
    // Built from the same error type and subject as the sheet's text, so the test follows the
    // wording if it changes.
    const std::string sentence = PalomirSecretStoreError(refusal, StreamKeys::kSubject).what();
    fixture.environment().secrets().setSaveFailure(refusal);

    DestinationSheet adding(state, std::nullopt);
    adding.show();
    adding.keyField().setText(QStringLiteral("refusedKey1"));
    // Name and address come from the first preset, so the key is the one thing that had to be
    // typed.
    QTest::mouseClick(&adding.confirmButton(), Qt::LeftButton);
    // Waits for the save to end, not for the sheet to close: a refused key leaves it open, and a
    // wait for closing would run out.
    ASSERT_TRUE(test::runEventsUntil([&] { return !adding.isSaving(); }));
    EXPECT_TRUE(adding.isVisible());
    EXPECT_TRUE(adding.confirmButton().isEnabled()) << "the operator may try again";
    EXPECT_FALSE(adding.note().isHidden());
    EXPECT_EQ(adding.note().text(), q(sentence));
    // A new destination is listed once the vault has taken its key, so a refusal leaves no entry
    // without a key behind.
    EXPECT_TRUE(state.streaming().destinations.get().empty());
    EXPECT_TRUE(test::StreamingSetups::stored(state).empty());

    // Editing saves the name and the address before the key, and keeps them.
    fixture.environment().secrets().setSaveFailure(std::nullopt);
    // The destination is put in the list with the failure switched off, and the refusal is set
    // again before the sheet opens, so the key typed there is what meets it.
    const StreamDestination existing(UUID::random(), "Studio", kOwnURL, true);
    state.streamingControl().setDestinations({existing});
    fixture.environment().secrets().setSaveFailure(refusal);
    DestinationSheet editing(state, existing);
    editing.show();
    editing.nameField().setText(QStringLiteral("Renamed"));
    editing.keyField().setText(QStringLiteral("refusedKey2"));
    QTest::mouseClick(&editing.confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return !editing.isSaving(); }));
    EXPECT_TRUE(editing.isVisible());
    EXPECT_EQ(editing.note().text(), q(sentence));
    ASSERT_EQ(test::StreamingSetups::stored(state).size(), 1u);
    EXPECT_EQ(test::StreamingSetups::stored(state)[0].name, "Renamed");
    // There was no key before the edit and the new one was refused, so neither the vault nor the
    // set of keyed destinations may name this id, even though the new name was saved.
    EXPECT_FALSE(StreamKeys::key(existing.id).has_value());
    EXPECT_FALSE(state.streaming().destinationsWithKeys.get().contains(existing.id));
}

// A keyring slow to take the key leaves the window answering: the sheet stays open with Save and
// Cancel off until the vault's answer, then closes with the destination listed.
TEST(DestinationSheetTest, AHeldKeyLeavesTheWindowAnsweringAndClosesOnceTheVaultTookIt)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    DestinationSheet adding(state, std::nullopt);
    adding.show();
    adding.keyField().setText(QStringLiteral("heldKey61"));
    {
        // Saves are held while this object lives. The end of the block lets them go, which is why
        // the wait for the sheet to close stands after it.
        test::HeldKeyringSaves held(fixture.environment().secrets());
        QTest::mouseClick(&adding.confirmButton(), Qt::LeftButton);
        // Called straight after the click, before the event loop runs again, so that
        // releasedLate() judges the click alone.
        held.returned();
        EXPECT_FALSE(held.releasedLate()) << "the click waited for the keyring";
        // From here on the save is known to be waiting in the vault. Without this wait the checks
        // below could pass merely because the save had not got there yet.
        ASSERT_TRUE(test::runEventsUntil([&] { return fixture.environment().secrets().heldSaves() == 1; }));
        bool ticked = false;
        // A timer fires only when the main thread's event loop runs, so the tick shows that the
        // held save isn't blocking it.
        QTimer::singleShot(10, [&] { ticked = true; });
        EXPECT_TRUE(test::runEventsUntil([&] { return ticked; })) << "the main thread runs on";
        EXPECT_TRUE(adding.isVisible());
        EXPECT_TRUE(adding.isSaving());
        EXPECT_FALSE(adding.confirmButton().isEnabled()) << "one write at a time";
        EXPECT_FALSE(adding.cancelButton().isEnabled());
        // Return takes another way to the same save as the button, so switching the button off
        // isn't enough. A second save would show up as a second destination in the count at the
        // end.
        QTest::keyClick(&adding.nameField(), Qt::Key_Return);
        EXPECT_TRUE(state.streaming().destinations.get().empty());
    }
    ASSERT_TRUE(test::runEventsUntil([&] { return !adding.isVisible(); }));
    ASSERT_EQ(state.streaming().destinations.get().size(), 1u) << "Return while saving added nothing more";
    EXPECT_EQ(StreamKeys::key(state.streaming().destinations.get()[0].id), "heldKey61");
}

} // namespace
} // namespace palomir
