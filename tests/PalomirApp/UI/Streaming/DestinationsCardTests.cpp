// The destinations card and its rows on a real state: the lock while a stream runs, dividers,
// status colours and the key mark, wrapping and eliding, removal with its key, and a switch whose
// destination went meanwhile.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/StreamingSetups.h"
#include "Fixture/UIFixture.h"
#include "Models/StreamDestinationStore.h"
#include "System/StreamKeys.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/ElidedLabel.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Switch.h"
#include "UI/Shared/SymbolButton.h"
#include "UI/Streaming/DestinationRow.h"
#include "UI/Streaming/DestinationsCard.h"
#include "UI/Streaming/DestinationSheet.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Kind = StreamEngine::State::Kind;

// An upper limit for a wait that fails; each wait ends as soon as its condition holds, so a large
// value doesn't slow a passing run.
constexpr auto kCardPatience = 10s;
constexpr int kCardWidth = 520;
// The fake live kit of the fixture decides how a connection goes, so no server has to listen at
// this address.
constexpr const char* kCardURL = "rtmp://127.0.0.1:1/live";

// The width is fixed before the card is laid out, because wrapping, eliding and so the height all
// depend on it.
void showCard(DestinationsCard& card)
{
    card.setFixedWidth(kCardWidth);
    card.show();
    card.adjustSize();
}

// Settles the coalesced notices, so the card has followed every change.
void settle(DestinationsCard& card, std::size_t rows)
{
    // A failed ASSERT leaves this helper and not the test that called it, so the caller runs on
    // after the failure is recorded.
    ASSERT_TRUE(test::runEventsUntil([&] { return card.rows().size() == rows; }, kCardPatience));
    // The number of rows may be right while other notices, such as a status or a switch, are still
    // queued; one more pass delivers them.
    QCoreApplication::processEvents();
}

// Add, and the switch, edit and remove button of each present row, must agree: one left open
// during a stream would let the list change beneath it.
void expectLocked(const DestinationsCard& card, bool locked)
{
    EXPECT_EQ(card.addButton().isEnabled(), !locked);
    for (const DestinationRow* row : card.rows()) {
        EXPECT_EQ(row->enableSwitch().isEnabled(), !locked);
        EXPECT_EQ(row->editButton().isEnabled(), !locked);
        EXPECT_EQ(row->removeButton().isEnabled(), !locked);
    }
}

TEST(DestinationsCardTest, TheListIsLockedWhileAStreamConnectsRunsOrStopsAndOpenAgainWhenItFails)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    // The two scripts are used in order: the first go-live connects as usual, the second stays in
    // "connecting" long enough to be looked at. With no delay set, the connect call hangs until
    // releaseHungCalls().
    test::FakeLiveKit::Script hangs;
    hangs.connectDelay.reset();
    fixture.environment().liveKit().expect({});
    fixture.environment().liveKit().expect(hangs);
    test::addDestination(state, "Studio", kCardURL, "cardKey1");
    // A media slot on programme: the synthetic driver carries the programme sound the stream mixes.
    state.compositor().program = ProgramCompositor::Source::slot(1);
    DestinationsCard card(state);
    showCard(card);
    settle(card, 1);
    expectLocked(card, false);

    state.streamingControl().goLive();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::live; }, kCardPatience))
        << state.streamEngine().state().message;
    {
        SCOPED_TRACE("live");
        expectLocked(card, true);
        // The row hears of the engine's state through a later notice, so its text needs a wait of
        // its own even though the engine is already live.
        ASSERT_TRUE(test::runEventsUntil([&] { return card.rows()[0]->status().text() == "Live"; }, kCardPatience));
    }
    state.streamingControl().stopLive();
    {
        SCOPED_TRACE("stopping");
        // Checked with no events run since stopLive(), because the engine passes through
        // "stopping" on its way to idle and a pass of the event loop might already have ended it.
        ASSERT_EQ(state.streamEngine().state().kind, Kind::stopping);
        expectLocked(card, true);
    }
    ASSERT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kCardPatience));
    expectLocked(card, false);

    state.streamingControl().goLive();
    ASSERT_TRUE(
        test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::connecting; }, kCardPatience));
    {
        SCOPED_TRACE("connecting");
        expectLocked(card, true);
    }
    // Idle is awaited before the hung call is released, which shows that stopping doesn't depend
    // on the connection ever answering.
    state.streamingControl().stopLive();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kCardPatience));
    fixture.environment().liveKit().releaseHungCalls();

    // A destination without a key fails the go-live; its status stays on its row.
    auto list = state.streaming().destinations.get();
    // Added without a stored key and switched on, while "Studio", which has a key, is switched
    // off. That leaves no destination able to stream, so the go-live must fail.
    list.emplace_back(UUID::random(), "Keyless", kCardURL, true);
    list.front().isEnabled = false;
    state.streamingControl().setDestinations(list);
    settle(card, 2);
    state.streamingControl().goLive();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::failed; }, kCardPatience));
    // Lets the card take in the failure before it is checked: the lock has to open again and the
    // reason has to reach the second row.
    QCoreApplication::processEvents();
    SCOPED_TRACE("failed");
    expectLocked(card, false);
    EXPECT_EQ(card.rows()[1]->status().text().toStdString(), StreamEngine::kNoStreamKey);
    EXPECT_FALSE(card.rows()[1]->status().isHidden());
}

TEST(DestinationsCardTest, DividersFallBetweenRowsAndTheEmptyTextReturnsWithTheLastRemoval)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    DestinationsCard card(state);
    showCard(card);
    EXPECT_FALSE(card.emptyText().isHidden());
    EXPECT_EQ(card.emptyText().text(), QString::fromLatin1(DestinationsCard::kEmpty));

    test::addDestination(state, "One", kCardURL, "dividerKey1");
    settle(card, 1);
    // There is one divider fewer than there are rows, so a single row has none.
    EXPECT_TRUE(card.dividers().empty());
    EXPECT_TRUE(card.emptyText().isHidden());
    test::addDestination(state, "Two", kCardURL, "dividerKey2");
    test::addDestination(state, "Three", kCardURL, "dividerKey3");
    settle(card, 3);
    ASSERT_EQ(card.dividers().size(), 2u);
    // In the list's layout: row, line, row, line, row.
    const auto* layout = card.rows()[0]->parentWidget()->layout();
    ASSERT_EQ(layout->count(), 5);
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(layout->itemAt(index)->widget(),
                  index % 2 ? card.dividers()[std::size_t(index / 2)]
                            : static_cast<QWidget*>(card.rows()[std::size_t(index / 2)]));

    // Removing through the trash and its confirmation takes the key with it.
    for (const char* name : {"Three", "Two", "One"}) {
        SCOPED_TRACE(name);
        // The last row goes first, hence the names in reverse. It also removes rows from the end,
        // where a divider could be left hanging.
        DestinationRow* row = card.rows().back();
        ASSERT_EQ(row->name().text(), QString::fromLatin1(name));
        // Copied now, because the row goes away with its destination while the key still has to be
        // looked up afterwards.
        const UUID id = row->destination().id;
        ASSERT_TRUE(StreamKeys::key(id).has_value());
        QTest::mouseClick(&row->removeButton(), Qt::LeftButton);
        DestructiveConfirmation* box = row->confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->titleLabel()->text(), QStringLiteral("Remove ") + name + QLatin1Char('?'));
        EXPECT_EQ(box->messageLabel()->text(), QString::fromLatin1(DestinationRow::kRemovalMessage));
        EXPECT_EQ(box->actionButton()->text(), QStringLiteral("Remove Destination"));
        QTest::mouseClick(box->actionButton(), Qt::LeftButton);
        // The target is worked out before settle() runs the event loop. The card follows the list
        // through queued notices, so it still counts the removed row: 3 rows give a target of 2.
        settle(card, card.rows().size() - 1);
        // An empty call queued behind the removal's: once it has run, the key is gone. Without it
        // the next check could look before the key was deleted.
        state.streamKeyCalls().perform([] {}); // the removal's own key call, off the main thread
        EXPECT_FALSE(StreamKeys::key(id).has_value());
        // The empty card needs its own case, since subtracting 1 from an unsigned size of 0 would
        // wrap round to a huge number.
        EXPECT_EQ(card.dividers().size(), card.rows().empty() ? 0 : card.rows().size() - 1);
    }
    EXPECT_FALSE(card.emptyText().isHidden());
    EXPECT_TRUE(test::StreamingSetups::stored(state).empty());
}

TEST(DestinationsCardTest, AStatusIsGreenOnlyWhenExactlyLiveAndNoKeyShowsOnlyWithoutOne)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    const StreamDestination destination(UUID::random(), "Studio", kCardURL, true);
    struct Case {
        const char* name;
        std::optional<std::string> status;
        bool keyed;
        const char* shown; // none: nothing shown
        QColor colour;
    };
    // The match with "Live" is exact, so "live" is not green. A status wins over the key mark:
    // without a key and with a timeout, the timeout is shown. An empty status still counts as one
    // and is shown, unlike none.
    const std::vector<Case> cases = {
        {"Live", std::string("Live"), true, "Live", Palette::ok()},
        {"live", std::string("live"), true, "live", Palette::warn()},
        {"a sentence", std::string("Rejected — check the stream key."), true, "Rejected — check the stream key.",
         Palette::warn()},
        {"empty", std::string(), true, "", Palette::warn()},
        {"no key, no status", std::nullopt, false, DestinationRow::kNoKey, Palette::warn()},
        {"no key, a status", std::string("Timed out reaching the server."), false, "Timed out reaching the server.",
         Palette::warn()},
        {"keyed, no status", std::nullopt, true, nullptr, QColor()},
    };
    // One row serves the whole table, so each case also shows that the one before has been
    // cleared. The last, keyed and without a status, must hide a label that was showing a
    // sentence.
    DestinationRow row(state, destination, std::nullopt, false);
    row.show();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Written before setDestination, so that the row is refreshed with the status and the key
        // set of the same case.
        state.streaming().destinationsWithKeys.set(entry.keyed ? std::set<UUID> {destination.id} : std::set<UUID> {});
        row.setDestination(destination, entry.status, false);
        EXPECT_EQ(!row.status().isHidden(), entry.shown != nullptr);
        if (!entry.shown)
            continue;
        // Read as UTF-8 because one sentence holds a long dash, which Latin-1 would turn into
        // other characters.
        EXPECT_EQ(row.status().text(), QString::fromUtf8(entry.shown));
        // Plain text keeps markup in a server's message from being rendered by the label.
        EXPECT_EQ(row.status().textFormat(), Qt::PlainText);
        EXPECT_EQ(row.status().palette().color(QPalette::WindowText), entry.colour);
    }
    // The destination's name is part of the accessible name, so a screen reader can tell one row's
    // buttons from another's.
    EXPECT_EQ(row.editButton().accessibleName(), QStringLiteral("Edit Studio"));
    EXPECT_EQ(row.removeButton().accessibleName(), QStringLiteral("Remove Studio"));
    EXPECT_EQ(row.editButton().toolTip(), QStringLiteral("Change the address or the stream key"));
    EXPECT_EQ(row.removeButton().toolTip(), QStringLiteral("Remove this destination"));
    EXPECT_EQ(row.editButton().size(), QSize(DestinationRow::kButtonSide, DestinationRow::kButtonSide));
}

TEST(DestinationsCardTest, ALongStatusWrapsWithin150AndALongAddressStaysOnOneLineElidedInTheMiddle)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    const std::string url = "rtmp://a-very-long-ingest-host.example.invalid:1935/application/with/a/long/path/end";
    state.streamingControl().setDestinations({StreamDestination(UUID::random(), "Studio", url, true)});
    state.streaming().destinationsWithKeys.set({});
    DestinationsCard card(state);
    showCard(card);
    settle(card, 1);
    DestinationRow& row = *card.rows()[0];
    const std::string status = "Could not reach the server. Check the address and the firewall, then try again.";
    // Given to the row directly, as no stream runs here to report it. The row also has no key, so
    // its mark must give way to this sentence.
    row.setDestination(row.destination(), status, false);
    // The longer text first needs a layout pass, then the card takes its new height, and a second
    // pass settles the sizes measured below.
    QCoreApplication::processEvents();
    card.adjustSize();
    QCoreApplication::processEvents();

    EXPECT_LE(row.status().width(), DestinationRow::kStatusWidth);
    const QFontMetrics statusMetrics(row.status().font());
    // A label taller than one line of its font has wrapped; together with the width limit this
    // shows that the sentence grew downwards and not sideways.
    EXPECT_GT(row.status().height(), statusMetrics.height()) << "one line";
    EXPECT_LE(row.status().geometry().right(), row.editButton().geometry().left());

    const QFontMetrics urlMetrics(row.url().font());
    EXPECT_EQ(row.url().fullText().toStdString(), url);
    // The shown text differs from the full address, yet keeps its beginning and its end and has an
    // ellipsis (U+2026), so the cut must lie in the middle.
    EXPECT_NE(row.url().text(), row.url().fullText());
    EXPECT_TRUE(row.url().text().startsWith(QStringLiteral("rtmp://")));
    EXPECT_TRUE(row.url().text().endsWith(QStringLiteral("end")));
    EXPECT_TRUE(row.url().text().contains(QChar(0x2026)));
    // One pixel of slack for rounding; a second line would go well beyond it.
    EXPECT_LE(row.url().height(), urlMetrics.height() + 1);
}

// The row was made for a destination another path removed; its switch writes nothing back.
TEST(DestinationsCardTest, ASwitchWhoseDestinationVanishedWritesNothing)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    const StreamDestination gone(UUID::random(), "Gone", kCardURL, false);
    // Both destinations start switched off, so a click that wrote something would show as one
    // switched on or as "Gone" back in the list.
    const StreamDestination kept(UUID::random(), "Kept", kCardURL, false);
    state.streamingControl().setDestinations({kept});
    DestinationRow row(state, gone, std::nullopt, false);
    row.show();
    QTest::mouseClick(&row.enableSwitch(), Qt::LeftButton);
    // Compares the whole list and not just its size, so a changed "Kept" would be caught as well
    // as a returned "Gone".
    EXPECT_EQ(state.streaming().destinations.get(), std::vector<StreamDestination> {kept});
    EXPECT_EQ(test::StreamingSetups::stored(state), std::vector<StreamDestination> {kept});

    // The switch of a listed destination rewrites the whole list, in order.
    DestinationRow keptRow(state, kept, std::nullopt, false);
    keptRow.show();
    QTest::mouseClick(&keptRow.enableSwitch(), Qt::LeftButton);
    ASSERT_EQ(test::StreamingSetups::stored(state).size(), 1u);
    EXPECT_TRUE(test::StreamingSetups::stored(state)[0].isEnabled);
}

} // namespace
} // namespace palomir
