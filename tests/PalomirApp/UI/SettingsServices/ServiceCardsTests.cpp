/*
 * Puts the settings cards for the router, the panels, the Stream Deck, the controller and the
 * switcher keys on screen and checks both directions: what a user types or clicks must reach the
 * state, and what changes in the state must reach the labels. Stored values are read straight
 * after an edit, while texts that depend on a connection or a status are awaited by running the
 * event loop. Each test declares its fixture before the card, so the card is destroyed first and
 * never outlives the state it was built over. Some tests use real loopback sockets; others write a
 * status into the state to reach a case directly.
 */
#include "Core/AppState.h"
#include "Core/ControllerActions.h"
#include "Core/SwitcherKeys.h"
#include "Core/RouterConnection.h"
#include "TestSupport/LineClient.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ScriptedRouter.h"
#include "TestSupport/StreamDeckLines.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SliderRow.h"
#include "UI/Design/Switch.h"
#include "UI/Design/SymbolView.h"
#include "UI/Settings/AtemPanelCard.h"
#include "UI/Settings/ControllerFeelCard.h"
#include "UI/Settings/PanelCard.h"
#include "UI/Settings/PortField.h"
#include "UI/Settings/RouterCard.h"
#include "UI/Settings/SettingsStatusRow.h"
#include "UI/Settings/ShortcutField.h"
#include "UI/Settings/StreamDeckCard.h"
#include "UI/Settings/SwitcherShortcutsCard.h"
#include "Fixture/UIFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

namespace palomir {
namespace {

using test::runEventsUntil;

// One card on screen over the fixture's real state.
template <typename Card>
struct Shown {
    // Passes the arguments through unchanged, so cards that take a local address or a port use the
    // same helper as those that take the state alone.
    template <typename... Args>
    explicit Shown(Args&&... args) : card(std::forward<Args>(args)...)
    {
        // The width is fixed and the height comes from the card's own hint, so the layout has room
        // before the first click is sent.
        card.resize(420, card.sizeHint().height());
        card.show();
        // Checks of isVisible() on a part of the card mean something only once the card itself is
        // shown. The expectation is non-fatal because googletest's fatal assertions cannot be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&card));
    }
    Card card;
};

QString summaryOf(const SettingsStatusRow& row) { return row.text()->text(); }

// Enters a port as a finished edit. setText() does not count as a user's edit in Qt, so the signal
// is sent by hand at the end and the commit does not hang on whether the window really had the
// focus. Losing the focus may send the same signal too, so committing one text twice has to give
// the same result as committing it once.
void commitPort(PortField& field, const QString& text)
{
    field.setFocus();
    field.setText(text);
    field.clearFocus();
    emit field.editingFinished();
}

TEST(RouterCardTest, ReturnConnectsAndTheTicksBeyondTheChannelsWarnWhileLabelsStayPlain)
{
    test::ScriptedRouter router;
    // The labels are picked for how they display: markup, an ampersand and an empty name come
    // first. There are eight outputs for four channels, which leaves room to tick more than the
    // channels can take.
    router.serve({.inputs = {"CAM 1", "CAM 2"},
                  .outputs = {"<b>OUT</b>", "A & B", "", "REC 1", "REC 2", "Monitor", "REC 3", "Spare"},
                  .routing = {}});
    test::UIFixture fixture;
    fixture.seedSettings({{"channelCount", 4}});
    // The port is set before the state is taken from the fixture, so the connection made later
    // goes to the scripted router.
    fixture.environment().environment().ports.videohubPort = router.port();
    AppState& state = fixture.state();
    Shown<RouterCard> shown(state);
    RouterCard& card = shown.card;
    EXPECT_EQ(card.summary().text(), "No router set. The Routing page stays empty.");
    EXPECT_FALSE(card.destinations().isVisible());

    // Typing goes in key by key, and each key changes the stored address. If an edit also
    // connected, half-typed addresses would be dialled, so only Return starts the connection.
    card.addressField().setFocus();
    QTest::keyClicks(&card.addressField(), "127.0.0.1");
    EXPECT_EQ(state.routing().routerAddress.get(), "127.0.0.1") << "every edit is stored";
    EXPECT_FALSE(state.routing().routerState.get().connected) << "nothing connects before Return";
    QTest::keyClick(&card.addressField(), Qt::Key_Return);
    // Eight boxes, one for each output label, show that the labels have arrived. The wait is fatal
    // on failure because the lines below index into the list.
    ASSERT_TRUE(runEventsUntil([&] { return card.outputBoxes().size() == 8; }));
    EXPECT_EQ(card.connectButton().text(), "Reconnect");
    EXPECT_EQ(card.dot().color(), Palette::ok());
    EXPECT_EQ(card.destinationsExplanation().text(),
              "Detected from the labels: the first 4, one per channel. Tick to choose them yourself.");
    EXPECT_TRUE(card.outputBoxes()[3]->isChecked());

    // A row shows the output's index plus one, then its label. Qt reads a single ampersand in a
    // check box text as a shortcut marker, so "A & B" has to be passed as "A && B" to look right,
    // while the angle brackets stay as they are.
    EXPECT_EQ(card.outputBoxes()[0]->text(), "1 · <b>OUT</b>");
    EXPECT_EQ(card.outputBoxes()[1]->text(), "2 · A && B") << "the ampersand is no mnemonic";
    EXPECT_EQ(card.outputBoxes()[2]->text(), "3 · ");

    // The stored indexes start at 0 and the warning counts from 1. Five ticks against four
    // channels leave the first four, 0, 2, 4 and 6, in use; they are named as 1, 3, 5 and 7, and
    // index 7, shown as output 8, is the one left over.
    state.routerConnection().setRouterRecordOutputs({0, 2, 4, 6, 7});
    ASSERT_TRUE(runEventsUntil([&] { return card.warning().isVisible(); }));
    EXPECT_EQ(card.warning().text(), "5 outputs are ticked, but there are only 4 channels. Routing uses outputs 1, 3, "
                                     "5, 7; untick the rest to choose different ones.");
    // The summary counts the four outputs that routing uses, not the five that are ticked.
    EXPECT_TRUE(card.summary().text().endsWith(" — 4 recording destination(s)."));
    EXPECT_EQ(card.destinationsExplanation().text(),
              "Chosen by hand. Untick them all to go back to detecting from the labels.");
}

TEST(RouterCardTest, TickingStoresSortedAndUntickingTheLastGoesBackToDetecting)
{
    test::ScriptedRouter router;
    router.serve({.inputs = {"CAM 1"}, .outputs = {"Monitor", "REC 1", "Spare"}, .routing = {}});
    test::UIFixture fixture;
    fixture.environment().environment().ports.videohubPort = router.port();
    AppState& state = fixture.state();
    state.routerConnection().setRouterAddress("127.0.0.1");
    state.routerConnection().connectRouter();
    Shown<RouterCard> shown(state);
    // Held by reference, so that each look at the list sees the boxes as they are after the latest
    // events.
    auto& boxes = shown.card.outputBoxes();
    ASSERT_TRUE(runEventsUntil([&] { return boxes.size() == 3; }));
    // Detection has ticked index 1, "REC 1". The first tick by hand starts from that detected
    // list, so adding index 2 stores {1, 2} and not {2} alone.
    boxes[2]->click();
    EXPECT_EQ(state.routing().routerRecordOutputs.get(), (std::vector<int> {1, 2}));
    // The second click on box 2 leaves {1}, and unticking box 1 leaves an empty list. Empty is
    // also the stored form of "detect from the labels", so there is no way to choose no output at
    // all.
    boxes[2]->click();
    boxes[1]->click();
    EXPECT_TRUE(state.routing().routerRecordOutputs.get().empty());
    // The click has just unticked this box. It is ticked again because the empty list brings
    // detection back, and detection finds "REC 1" once more.
    ASSERT_TRUE(runEventsUntil([&] { return boxes[1]->isChecked(); })) << "detected again";
}

TEST(AtemPanelCardTest, APortOutOfRangeIsRefusedTextIsIgnoredAndReturnBindsTheNewPort)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    Shown<AtemPanelCard> shown(state, std::nullopt);
    AtemPanelCard& card = shown.card;
    EXPECT_EQ(card.instruction(), nullptr) << "no local address, no instruction";
    EXPECT_EQ(summaryOf(card.status()), "Not answering.");

    // A number above 65535 never binds the highest port: it is refused as 0 is.
    const std::pair<const char*, int> entries[] = {{"9911", 9911}, {"70000", 0},   {"9911", 9911},
                                                   {"99999999999999999999", 0}, {"-1", 0}, {"port", 0},
                                                   {"1.5", 0}};
    // The second 9911 puts a good port back, so that the long row of nines is seen to change it to
    // 0. The last three entries start from a stored 0 and show that no part of them gets in as a
    // number: "1.5" does not become 1, nor "-1" a large port.
    for (const auto& [text, stored] : entries) {
        commitPort(card.portField(), text);
        EXPECT_EQ(state.surfaces().atemPanelPort.get(), stored) << text;
    }
    EXPECT_EQ(card.portField().text(), "0") << "the field shows the kept port";

    // Simply cutting 70000 to 16 bits would give 4464, a valid port nobody asked for. It is stored
    // as 0 instead, and turning the emulator on then reports that 0 cannot be used. The switch
    // stays on all the same.
    commitPort(card.portField(), "70000");
    QTest::mouseClick(&card.toggle(), Qt::LeftButton);
    EXPECT_TRUE(state.surfaces().atemPanelEnabled.get());
    EXPECT_TRUE(runEventsUntil([&] { return summaryOf(card.status()) == "0 is not a usable port number."; }))
        << summaryOf(card.status()).toStdString();
    // A port that is free on this machine keeps the test clear of other programs. The switch is
    // still on from above, so Return alone has to bind the new port without turning the emulator
    // off and on.
    const std::uint16_t port = test::LoopbackUDPSocket::freePort();
    card.portField().setFocus();
    card.portField().setText(QString::number(port));
    QTest::keyClick(&card.portField(), Qt::Key_Return);
    // The port in the status is awaited first, since it proves that the listener has moved; the
    // label follows from that status.
    ASSERT_TRUE(runEventsUntil([&] { return state.surfaces().atemPanelStatus.get().port == port; }));
    EXPECT_TRUE(runEventsUntil([&] {
        return summaryOf(card.status()) == QString("Answering on UDP %1. No panel has connected yet.").arg(port);
    }));
    EXPECT_EQ(card.status().dot()->color(), Palette::accent());
}

TEST(AtemPanelCardTest, TheAddressIsSelectableAndAnErrorWinsInWarn)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    Shown<AtemPanelCard> shown(state, std::string("192.168.7.20"));
    ASSERT_NE(shown.card.instruction(), nullptr);
    EXPECT_EQ(shown.card.instruction()->text(),
              "In the panel's network settings, set the switcher address to 192.168.7.20");
    // The address is meant to be copied into the panel's own settings, so the label has to allow
    // selecting with the mouse.
    EXPECT_TRUE(shown.card.instruction()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The status is written straight into the state, with no socket involved. It is listening and
    // failed at once, which shows that the error takes the place of the listening line. The markup
    // in it has to appear letter by letter, hence the check for plain text.
    ATEMSwitcherEmulator::Status failed;
    failed.listening = true;
    failed.error = "UDP 9910 is <i>in use</i>.";
    state.surfaces().atemPanelStatus.set(failed);
    ASSERT_TRUE(runEventsUntil([&] { return summaryOf(shown.card.status()) == "UDP 9910 is <i>in use</i>."; }));
    EXPECT_EQ(shown.card.status().text()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown.card.status().dot()->color(), Palette::accent());
}

TEST(PanelCardTest, OffAndListeningLinesTheSearchButtonAndTheFollowPicker)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    Shown<PanelCard> shown(state, std::string("192.168.7.20"));
    PanelCard& card = shown.card;
    EXPECT_EQ(summaryOf(card.panelStatus()), "Not listening.");
    EXPECT_EQ(summaryOf(card.viscaStatus()), "VISCA listener off.");
    const auto awPort = state.surfaces().panelPort.get();
    ASSERT_NE(card.pointAt(), nullptr);
    EXPECT_EQ(card.pointAt()->text(), QString("Point the panel at 192.168.7.20:%1").arg(awPort));

    // One switch starts both the AW and the VISCA and Pelco listeners, so both lines are awaited
    // together. The expected ports are read from the state and its environment, not written out
    // here.
    QTest::mouseClick(&card.toggle(), Qt::LeftButton);
    const auto& ports = state.environment().ports;
    EXPECT_TRUE(runEventsUntil([&] {
        return summaryOf(card.panelStatus())
                == QString("Listening on port %1. No panel has sent anything yet.").arg(awPort)
            && summaryOf(card.viscaStatus())
                == QString("Listening for VISCA panels on UDP %1 and Pelco panels on %2.")
                       .arg(ports.viscaPanelPort)
                       .arg(ports.pelcoPanelPort);
    })) << summaryOf(card.panelStatus()).toStdString() << " / " << summaryOf(card.viscaStatus()).toStdString();

    // A scan is played by setting its flag and its result by hand, so no network is searched. The
    // addresses are set before the flag is cleared, so the picker already has its full list when
    // it appears.
    state.surfaces().isScanningAddresses.set(true);
    ASSERT_TRUE(runEventsUntil([&] { return !card.searchButton().isEnabled(); }));
    EXPECT_EQ(card.searchButton().text(), "Scanning…");
    EXPECT_FALSE(card.freeAddressPicker().isVisible());
    state.surfaces().freeAddresses.set({"192.168.7.41", "192.168.7.42"});
    state.surfaces().isScanningAddresses.set(false);
    ASSERT_TRUE(runEventsUntil([&] { return card.freeAddressPicker().isVisible(); }));
    EXPECT_TRUE(card.freeAddressNote().isVisible());
    // The three entries are the dash, which stands for no address, and the two found addresses
    // after it.
    EXPECT_EQ(card.freeAddressPicker().count(), 3);
    EXPECT_EQ(card.freeAddressPicker().itemText(0), "—");

    // Sending activated() stands for a choice made by the user; changing the index from code would
    // not send that signal. With the dash at 0, index 2 is the second address found.
    card.freeAddressPicker().activated(2);
    EXPECT_EQ(state.surfaces().panelFollowAddress.get(), "192.168.7.42");
    ASSERT_TRUE(runEventsUntil([&] { return card.followField().text() == "192.168.7.42"; }));
    // The dash stores an empty address, so the press of the follow button just below has nothing
    // to follow and the selected slot stays hidden.
    card.freeAddressPicker().activated(0);
    EXPECT_EQ(state.surfaces().panelFollowAddress.get(), "");
    card.followButton().click();
    EXPECT_FALSE(card.selectedSlot().isVisible());
}

TEST(PanelCardTest, ACommandDescriptionHoldingMarkupShowsAsPlainText)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    Shown<PanelCard> shown(state, std::nullopt);
    EXPECT_EQ(shown.card.pointAt(), nullptr);
    // In order: listening, port, panel address, number of commands, last command and error. The
    // description comes from the network side, so markup in it must not be taken for rich text.
    PanelListener::Status heard {true, 8080, "10.0.0.9", 3, "<img src=x>pan", std::nullopt};
    state.surfaces().panelStatus.set(heard);
    ASSERT_TRUE(runEventsUntil(
        [&] { return summaryOf(shown.card.panelStatus()) == "3 commands from 10.0.0.9, last was <img src=x>pan."; }));
    EXPECT_EQ(shown.card.panelStatus().text()->textFormat(), Qt::PlainText);
}

TEST(StreamDeckCardTest, OffOnPairedAndANewCodeThatMustBePairedAgain)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    const auto port = state.environment().ports.streamDeckPort;
    Shown<StreamDeckCard> shown(state, port);
    StreamDeckCard& card = shown.card;
    EXPECT_EQ(summaryOf(card.status()), "Stream Deck control is off.");
    EXPECT_EQ(card.status().dot()->color(), Palette::faint());
    EXPECT_FALSE(card.pairing().isVisible());
    // The switch is still off here. An error is shown even so, in place of the "off" line and in
    // the warning colour.
    state.surfaces().streamDeckStatus.set({false, port, 0, "Port is taken."});
    ASSERT_TRUE(runEventsUntil([&] { return summaryOf(card.status()) == "Port is taken."; }));
    EXPECT_EQ(card.status().text()->palette().color(QPalette::WindowText), Palette::warn());

    // Turning the switch on starts the real listener, whose own status replaces the error written
    // above.
    QTest::mouseClick(&card.toggle(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] {
        return summaryOf(card.status()) == QString("Listening locally on port %1. 0 paired controllers.").arg(port);
    })) << summaryOf(card.status()).toStdString();
    EXPECT_TRUE(card.pairing().isVisible());
    EXPECT_TRUE(card.instruction().text().contains(QString("port %1 and this code").arg(port)));
    const QString code = card.code().text();
    EXPECT_EQ(code.toStdString(), state.streamDeck().pairingCode());
    EXPECT_EQ(code.size(), 6);

    // This client stays in scope to the end of the test, so the count falling to 0 further down
    // comes from the new code and not from a closed connection.
    test::LineClient client(port);
    ASSERT_TRUE(client.send(test::deckPairLine(code.toStdString())));
    ASSERT_TRUE(runEventsUntil([&] { return summaryOf(card.status()).endsWith("1 paired controller."); }));

    card.newCodeButton().click();
    // Read without running the event loop, since an old code left on screen for a moment could be
    // typed into a controller.
    EXPECT_EQ(card.code().text().toStdString(), state.streamDeck().pairingCode()) << "shown at once";
    EXPECT_TRUE(runEventsUntil([&] { return summaryOf(card.status()).endsWith("0 paired controllers."); }));
    if (card.code().text() != code) { // one renewal in a million draws the same code
        test::LineClient again(port);
        // That something does not happen cannot be awaited. The reply shows that the line was
        // handled, and the short wait after it gives a wrong change of the count time to reach the
        // label.
        ASSERT_TRUE(again.send(test::deckPairLine(code.toStdString())));
        EXPECT_TRUE(again.nextLine().has_value());
        QTest::qWait(50);
        EXPECT_TRUE(summaryOf(card.status()).endsWith("0 paired controllers.")) << "the old code pairs no more";
    }

}

TEST(ControllerFeelCardTest, StoredValuesShowUnclampedADamagedOneReadsADashAndMovesWriteThrough)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    // The mapping is read, changed and set as a whole, so the fields not touched here keep their
    // defaults, such as the response curve of 2.0 checked below.
    ControllerMapping mapping = state.surfaces().controllerMapping.get();
    mapping.deadZone = 0.5;
    mapping.maximumSpeed = 1e300;
    state.controllerActions().setControllerMapping(mapping);
    Shown<ControllerFeelCard> shown(state);
    ControllerFeelCard& card = shown.card;
    // Opening the card must show what is stored: 0.5 reads 50%, while 1e300 is too large to be a
    // percentage and reads as a dash.
    EXPECT_EQ(card.deadZone().valueText(), "50%");
    EXPECT_EQ(card.maximumSpeed().valueText(), "—");
    EXPECT_EQ(card.responseCurve().valueText(), "2.0");

    card.ramp().slider().setValue(card.ramp().slider().minimum());
    EXPECT_EQ(state.surfaces().keyboardRamp.get(), 0);
    EXPECT_EQ(card.ramp().valueText(), "Off");
    // The slider for the dead zone writes back the entire mapping, so the response curve is
    // checked to show that moving one slider does not reset its neighbours.
    card.deadZone().slider().setValue(card.deadZone().slider().minimum());
    EXPECT_EQ(state.surfaces().controllerMapping.get().deadZone, 0);
    EXPECT_EQ(state.surfaces().controllerMapping.get().responseCurve, 2.0) << "the rest of the mapping is kept";

    EXPECT_FALSE(card.controllerSymbol().isVisible());
    EXPECT_EQ(card.controllerText().text(), "No controller connected");
    EXPECT_EQ(card.controllerRow().toolTip(),
              "Any gamepad the system recognises will work — Xbox, DualSense and the like.");
    // Tooltips in Qt may be read as rich text, so the names are escaped there: "<One>" becomes
    // "&lt;One&gt;". Both names are joined by a comma, while the visible text stays the same for
    // one controller or several.
    state.surfaces().controllerNames.set({"Pad <One>", "Pad & Two"});
    state.surfaces().lastControllerAction.set("Preset 2 on Camera 1");
    ASSERT_TRUE(runEventsUntil([&] { return card.controllerSymbol().isVisible(); }));
    EXPECT_EQ(card.controllerText().text(), "Controller Connected");
    EXPECT_TRUE(card.controllerRow().toolTip().contains("Pad &lt;One&gt;, Pad &amp; Two"))
        << card.controllerRow().toolTip().toStdString();
    EXPECT_EQ(card.lastAction().text(), "Preset 2 on Camera 1");
}

TEST(SwitcherShortcutsCardTest, ACapturedKeyIsStoredAndAKeyChangedElsewhereShowsAtOnce)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    Shown<SwitcherShortcutsCard> shown(state);
    SwitcherShortcutsCard& card = shown.card;
    EXPECT_EQ(card.cut().button().text(), "Ctrl+K");
    EXPECT_EQ(card.autoTransition().button().text(), "Ctrl+J");
    card.cut().button().click();
    // The key goes to the card and not to the button, as a capture takes the next press wherever
    // the focus is. Shift is held, yet the stored key is the small "l".
    QTest::keyClick(&card, Qt::Key_L, Qt::ShiftModifier);
    EXPECT_EQ(state.switcher().switcherCutKey.get(), "l");
    // The same key must also be in the saved settings, or it would last only as long as this
    // state.
    EXPECT_EQ(fixture.state().settings().reader.string("switcherCutKey"), "l");
    // This change does not pass through the card, so the button can only learn of it from the
    // state. The stored "u" is shown as a capital.
    state.switcherKeys().setAutoKey("u");
    ASSERT_TRUE(runEventsUntil([&] { return card.autoTransition().button().text() == "Ctrl+U"; }));
}

} // namespace
} // namespace palomir
