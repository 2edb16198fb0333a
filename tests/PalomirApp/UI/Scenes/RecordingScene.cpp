/*
 * Builds the Recording page in a window of its own, over a fixture brought into one of six setups.
 * The constructor installs the disk-space figure first, runs the chosen setup to its end, and only
 * then creates the page, so the page opens on a state that is already in place. The destructor
 * takes the parts down in a fixed order.
 */
#include "Scenes/RecordingScene.h"

#include "Fixture/CaptureCards.h"
#include "Fixture/RecordingMultiviewSetups.h"
#include "Fixture/RecordingSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MediaCore/PacedNDISender.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "UI/Design/Palette.h"
#include "UI/Recording/RecordingView.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>

namespace palomir::screens {

namespace {
constexpr int kPageMargin = 24;
constexpr const char* kSceneNDISource = "Stage Left";
} // namespace

RecordingScene::RecordingScene(Setup setup, const QSize& size)
    : fixture_(std::make_unique<test::UIFixture>())
    , freeBytes_(std::make_shared<std::atomic<std::int64_t>>(test::RecordingSetups::kPlentyOfSpace))
{
    setWindowTitle(QStringLiteral("Palomir"));
    resize(size);
    test::RecordingSetups::useDiskSpace(*fixture_, freeBytes_);
    bool ready = true;
    if (setup == Setup::noDriver) {
        // The one setup that installs no capture cards before it looks for them.
        ready = test::RecordingSetups::scanCards(*fixture_);
    } else if (setup == Setup::multiviewGrid) {
        test::useCaptureCards(*fixture_);
        // The sender is up before grid() is given the same name to find. It is a member because it
        // must go on sending after the constructor returns.
        ndi_ = std::make_unique<test::PacedNDISender>(kSceneNDISource, 1280, 720);
        ready = test::RecordingMultiviewSetups::grid(*fixture_, kSceneNDISource);
    } else if (setup == Setup::multiviewFullscreen) {
        test::useCaptureCards(*fixture_);
        ready = test::RecordingMultiviewSetups::fullscreen(*fixture_);
    } else if (setup == Setup::multiviewFailed) {
        test::useCaptureCards(*fixture_);
        ready = test::RecordingMultiviewSetups::failedCard(*fixture_);
    } else {
        // Idle and take share the studio setup, and the take is tried only if that succeeded. It
        // is handed the same counter that useDiskSpace() was given, so a change to the free space
        // reaches the fixture.
        test::useCaptureCards(*fixture_);
        ready = test::RecordingSetups::studio(*fixture_);
        if (ready && setup == Setup::take)
            ready = test::RecordingSetups::troubledTake(*fixture_, *freeBytes_);
    }
    if (!ready)
        std::fprintf(stderr, "palomir_screens: the Recording setup did not settle, shooting anyway\n");
    // The page scrolls as in the main window, so it keeps its own height rather than the window's.
    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    page_ = new RecordingView(fixture_->state(), std::chrono::system_clock::now, std::chrono::steady_clock::now, column);
    rows->addWidget(page_);
    auto* scrollArea = new QScrollArea(this);
    scrollArea->setFrameShape(QFrame::NoFrame);
    // Lets the column follow the viewport's width; otherwise it would keep the width of its own
    // size hint.
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(column);
    scrollArea->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns this property on. With both backgrounds off, the
    // one drawn in paintEvent() shows through.
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);
    page_->appear();
}

// The page goes before the state it reads, and the simulator is emptied after both.
RecordingScene::~RecordingScene()
{
    page_->leave();
    // The page is a child of this window and would otherwise last until the base class is
    // destroyed, after the fixture. Deleting it here also takes it off its parent's list, so it is
    // not deleted twice.
    delete page_;
    fixture_.reset();
    ndi_.reset();
    test::SimControl::reset();
}

std::function<std::vector<std::unique_ptr<QWidget>>(const QSize&)> RecordingScene::builder(Setup setup)
{
    // Holds the setup by value, so it can be called long after builder() has returned, and makes a
    // fresh scene each time.
    return [setup](const QSize& size) {
        std::vector<std::unique_ptr<QWidget>> windows;
        windows.push_back(std::make_unique<RecordingScene>(setup, size));
        return windows;
    };
}

void RecordingScene::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir::screens
