/*
 * Checks the camera search sheet against the cameras facet. Most tests build the sheet directly
 * and write the found cameras, the running flag or the added count themselves, while the last two
 * present it over the main window, which also starts a search. The widgets follow the facet
 * through the event loop, so a change made after the sheet exists needs a wait before it is
 * checked. A test that starts a real run also ends it, through the sheet's buttons or the adoption
 * object.
 */
#include "UI/Shared/DiscoverySheet.h"

#include "Camera/CameraDiscovery.h"
#include "Core/AppState.h"
#include "Core/CameraAdoption.h"
#include "Fixture/DiscoveryPeers.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Spinner.h"
#include "UI/Shared/DiscoveryCandidateRow.h"
#include "UI/Shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::foundCamera;

class DiscoverySheetTest : public testing::Test {
protected:
    CamerasFacet& cameras() { return fixture.state().cameras(); }
    // Built on first use, so a test can fill the state beforehand. The sheet reads the state while
    // it is being built, which is why rows set earlier can be checked without running events.
    DiscoverySheet& sheet()
    {
        if (!sheet_)
            sheet_ = std::make_unique<DiscoverySheet>(fixture.state());
        return *sheet_;
    }
    // True when the widget would be visible if the sheet were, so the tests can check what the
    // card shows without opening a window.
    bool shows(QWidget* widget) { return widget->isVisibleTo(&sheet()); }
    std::vector<std::string> rowNames()
    {
        std::vector<std::string> names;
        for (const auto* row : sheet().rows())
            names.push_back(row->nameLabel()->text().toStdString());
        return names;
    }
    void seedCameraAt(const std::string& host)
    {
        Camera camera;
        camera.id = UUID::random();
        camera.name = "By hand";
        camera.host = host;
        fixture.seedCameras({camera});
    }

    test::UIFixture fixture;
    // Declared after the fixture and so destroyed before it, because the sheet is built on the
    // fixture's state.
    std::unique_ptr<DiscoverySheet> sheet_;
};

TEST_F(DiscoverySheetTest, TheCardShowsTheListTheSearchOrTheEmptyStateAndTheSpinnerFollowsTheRun)
{
    const auto candidate = foundCamera("Cam", "127.0.0.2", 80);
    struct Case {
        bool found;
        bool discovering;
        bool list;
        bool searching;
        bool empty;
    };
    // Found cameras win over a running search: the list stays and the spinner turns beside it.
    // From the first case to the second only the spinner changes, so the wait below has to look at
    // the spinner too. The list alone would already match, and the checks would read the old
    // state.
    for (const Case& c : {Case {true, true, true, false, false}, Case {true, false, true, false, false},
                          Case {false, true, false, true, false}, Case {false, false, false, false, true}}) {
        SCOPED_TRACE(testing::Message() << "found " << c.found << ", discovering " << c.discovering);
        cameras().discovered.set(c.found ? std::vector<DiscoveredCamera> {candidate} : std::vector<DiscoveredCamera> {});
        cameras().isDiscovering.set(c.discovering);
        // The sheet follows the facet's coalesced notice.
        test::runEventsUntil([&] { return shows(sheet().spinner()) == c.discovering && shows(sheet().list()) == c.list; });
        EXPECT_EQ(shows(sheet().list()), c.list);
        EXPECT_EQ(shows(sheet().searchingLabel()), c.searching);
        EXPECT_EQ(shows(sheet().emptyState()), c.empty);
        EXPECT_EQ(shows(sheet().spinner()), c.discovering);
        EXPECT_EQ(shows(sheet().spinnerLabel()), c.discovering);
    }
    EXPECT_EQ(sheet().searchingLabel()->text(), QStringLiteral("Searching the local network…"));
}

TEST_F(DiscoverySheetTest, TheCountRowIsAbsentAtNoneAndSingularAtOne)
{
    struct Case {
        int count;
        const char* text;
    };
    for (const Case& c : {Case {0, ""}, Case {1, "Added 1 camera automatically."},
                          Case {2, "Added 2 cameras automatically."}}) {
        cameras().autoAddedCount.set(c.count);
        // The row and its text are awaited together. Going from 1 to 2 leaves the row visible, so
        // only the text tells that the sheet has caught up.
        ASSERT_TRUE(test::runEventsUntil([&] {
            return shows(sheet().countRow()) == (c.count > 0) && sheet().countLabel()->text().toStdString() == c.text;
        }));
        if (c.count > 0) {
            EXPECT_EQ(sheet().countLabel()->text().toStdString(), c.text);
        }
    }
}

TEST_F(DiscoverySheetTest, AddedFollowsTheExactHostWhateverThePort)
{
    seedCameraAt("127.0.0.2");
    cameras().discovered.set({foundCamera("Port 80", "127.0.0.2", 80), foundCamera("Port 8080", "127.0.0.2", 8080),
                              foundCamera("Longer host", "127.0.0.20", 80, false, "mDNS")});
    ASSERT_EQ(rowNames(), (std::vector<std::string> {"Port 80", "Port 8080", "Longer host"}));
    // A copy taken before the click, so that the row pointer from then can be compared with the
    // one the sheet holds after the update.
    const auto rows = sheet().rows();
    EXPECT_TRUE(rows[0]->isAdded());
    EXPECT_TRUE(rows[1]->isAdded()) << "the port is not compared";
    EXPECT_FALSE(rows[2]->isAdded()) << "a host is compared whole";
    EXPECT_TRUE(rows[0]->addedLabel()->isVisibleTo(rows[0]));
    EXPECT_FALSE(rows[0]->addButton()->isVisibleTo(rows[0]));
    EXPECT_EQ(rows[2]->detailLabel()->text(), QStringLiteral("127.0.0.20:80 · mDNS"));

    rows[2]->addButton()->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return sheet().rows()[2]->isAdded(); }, 10s));
    EXPECT_EQ(cameras().cameras.get().back().host, "127.0.0.20");
    EXPECT_EQ(sheet().rows()[2], rows[2]) << "rows are kept by the candidate's id";
}

TEST_F(DiscoverySheetTest, ALongListScrollsInsideItsCard)
{
    std::vector<DiscoveredCamera> many;
    // The candidates differ in port alone, and each must still get its own row: 3 now and 37 more
    // below make 40.
    for (int port = 1; port <= 3; ++port)
        many.push_back(foundCamera("Cam", "127.0.0.2", port));
    cameras().discovered.set(many);
    sheet().show();
    // Measured after show() with three rows in the list, as the height that forty rows must not
    // change.
    const int heightWithFew = sheet().height();
    for (int port = 4; port <= 40; ++port)
        many.push_back(foundCamera("Cam", "127.0.0.2", port));
    cameras().discovered.set(many);
    // A scroll bar's maximum rises above 0 once the content is taller than the viewport, which
    // also tells that the new rows have been laid out.
    ASSERT_TRUE(test::runEventsUntil([&] { return sheet().list()->verticalScrollBar()->maximum() > 0; }))
        << "the rows scroll";
    EXPECT_EQ(sheet().rows().size(), many.size());
    EXPECT_EQ(sheet().list()->height(), DiscoverySheet::kListHeight);
    EXPECT_EQ(sheet().height(), heightWithFew) << "the sheet does not grow";
    EXPECT_EQ(sheet().width(), DiscoverySheet::kWidth);
}

TEST_F(DiscoverySheetTest, NamesFromTheNetworkShowAsTheyAreNeverAsMarkup)
{
    // Markup is placed in the name and in the source text, which the row prints in its detail
    // line, so both labels must be set to plain text.
    cameras().discovered.set({foundCamera("<b>Cam</b>", "127.0.0.2", 80, true, "<img src=/etc/x>")});
    const auto* row = sheet().rows().at(0);
    EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("<b>Cam</b>"));
    EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->detailLabel()->textFormat(), Qt::PlainText);
}

TEST_F(DiscoverySheetTest, SearchAgainStartsARun)
{
    ASSERT_TRUE(shows(sheet().emptyState()));
    sheet().searchAgainButton()->click();
    // The flag is raised within the click itself, while the label and spinner follow once events
    // have run.
    EXPECT_TRUE(cameras().isDiscovering.get());
    ASSERT_TRUE(test::runEventsUntil([&] { return shows(sheet().searchingLabel()); }));
    EXPECT_TRUE(shows(sheet().spinner()));
    // Ends the run that the click started, so that it does not go on while the fixture is torn
    // down.
    fixture.state().cameraAdoption().stopDiscovery();
}

TEST_F(DiscoverySheetTest, AddByHandAddsACameraAndStopsTheRunBeforeItCloses)
{
    auto& window = fixture.mainWindow();
    QPointer<DiscoverySheet> shown = DiscoverySheet::present(fixture.state(), &window);
    ASSERT_TRUE(cameras().isDiscovering.get());
    ASSERT_TRUE(test::runEventsUntil([&] { return shown->isVisible(); }));
    std::optional<std::pair<std::size_t, bool>> atClose;
    // Takes the camera count and the running flag at the moment the sheet finishes. Looking after
    // the click could not tell whether the camera was added and the run stopped before the close
    // or after it.
    QObject::connect(shown.data(), &QDialog::finished, [&] {
        atClose = {cameras().cameras.get().size(), cameras().isDiscovering.get()};
    });
    // An empty list and a lowered flag bring up the button. The flag is then raised again just
    // before the click, so that there is something for the click to stop.
    cameras().discovered.set({});
    cameras().isDiscovering.set(false);
    ASSERT_TRUE(test::runEventsUntil([&] { return shown->addByHandButton()->isVisible(); }));
    cameras().isDiscovering.set(true);
    shown->addByHandButton()->click();
    ASSERT_TRUE(atClose.has_value());
    EXPECT_EQ(atClose->first, 1u) << "a camera with the defaults, added before the sheet closed";
    EXPECT_FALSE(atClose->second) << "the run stopped before the sheet closed";
    EXPECT_EQ(cameras().cameras.get().front().name, "Camera 1");
    ASSERT_TRUE(test::runEventsUntil([&] { return shown.isNull(); })) << "the presented sheet goes when closed";
    // The flag drops as soon as the run is told to stop, but the search itself may take longer to
    // wind down.
    EXPECT_TRUE(test::runEventsUntil([&] { return !fixture.state().discovery().isRunning(); }, 10s));
}

TEST_F(DiscoverySheetTest, ARunFillsTheSheetAndReturnEndsItThroughDone)
{
    test::DiscoveryPeers peers;
    // Has to come before present(), which starts the search at once.
    peers.pointAt(fixture);
    auto& window = fixture.mainWindow();
    QPointer<DiscoverySheet> shown = DiscoverySheet::present(fixture.state(), &window);
    ASSERT_TRUE(test::runEventsUntil([&] { return cameras().autoAddedCount.get() == 2; }, 30s));
    // A second wait, because the facet's count is set before the sheet has drawn its rows and its
    // sentence.
    ASSERT_TRUE(test::runEventsUntil([&] {
        return shown->rows().size() == 2 && shown->countLabel()->text() == QStringLiteral("Added 2 cameras automatically.");
    }));
    for (const auto* row : shown->rows())
        EXPECT_TRUE(row->isAdded()) << row->nameLabel()->text().toStdString();

    QTest::keyClick(shown.data(), Qt::Key_Escape);
    // Closing may already have deleted the sheet, so the null check has to come first.
    EXPECT_TRUE(shown.isNull() || !shown->isVisible());
    EXPECT_TRUE(cameras().isDiscovering.get()) << "only Done and Add by hand stop the run";

    // Opens a new sheet while the first run is still marked as running, which gives Return a run
    // to end.
    shown = DiscoverySheet::present(fixture.state(), &window);
    ASSERT_TRUE(test::runEventsUntil([&] { return shown->isVisible(); }));
    QTest::keyClick(shown.data(), Qt::Key_Return);
    EXPECT_FALSE(cameras().isDiscovering.get());
    ASSERT_TRUE(test::runEventsUntil([&] { return shown.isNull(); }));
    ASSERT_TRUE(test::runEventsUntil([&] { return !fixture.state().discovery().isRunning(); }, 10s));
}

} // namespace
} // namespace palomir
