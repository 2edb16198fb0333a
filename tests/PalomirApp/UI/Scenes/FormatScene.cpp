/*
 * Builds the Recording page on a fixture of its own, brings its format card into view and, for two
 * of the moments, draws a dialog over it. The constructor prepares disk space, capture cards and
 * format first, then creates the page, calls appear() and opens the dialog. Scrolling waits for
 * showEvent, since the card's position depends on the layout. Teardown runs the other way: page,
 * then fixture, then simulator.
 */
#include "Scenes/FormatScene.h"

#include "Core/AppState.h"
#include "Core/RecordingFormats.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/FormatSetups.h"
#include "Fixture/RecordingSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "UI/Design/Palette.h"
#include "UI/Recording/FormatCard.h"
#include "UI/Recording/RecordingView.h"
#include "UI/Shared/CustomPresetRow.h"
#include "UI/Shared/SavePresetDialog.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace palomir::screens {

namespace {

constexpr int kFormatScenePageMargin = 24;
// Needs 64 bits: 12.4 billion is beyond the range of a 32-bit integer.
constexpr std::int64_t kFormatSceneLowSpace = 12'400'000'000;

} // namespace

FormatScene::FormatScene(Moment moment, const QSize& size)
    : fixture_(std::make_unique<test::UIFixture>())
    , freeBytes_(std::make_shared<std::atomic<std::int64_t>>(kFormatSceneLowSpace))
{
    setWindowTitle(QStringLiteral("Palomir"));
    resize(size);
    test::RecordingSetups::useDiskSpace(*fixture_, freeBytes_);
    test::useCaptureCards(*fixture_);
    if (!test::FormatSetups::twoCardInputs(*fixture_))
        std::fprintf(stderr, "palomir_screens: the Recording setup did not settle, shooting anyway\n");
    // The save and delete moments take the else branch too, so their dialogs open over the same
    // custom format as the custom moment. The format is set before the page exists, which
    // therefore starts out with it.
    if (moment == Moment::social)
        fixture_->state().recordingFormats().setRecordingPreset(RecordingPreset::streamingAndSocial);
    else
        test::FormatSetups::customFormat(*fixture_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* host = new QWidget;
    host->setAutoFillBackground(false);
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(kFormatScenePageMargin, kFormatScenePageMargin, kFormatScenePageMargin,
                                   kFormatScenePageMargin);
    page_ = new RecordingView(fixture_->state(), std::chrono::system_clock::now, std::chrono::steady_clock::now, host);
    hostLayout->addWidget(page_);
    scroll_->setWidget(host);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    page_->appear();

    FormatCard& card = *page_->format();
    if (moment == Moment::savePreset) {
        card.saveDialog()->nameField()->setText(QStringLiteral("Interview B-cam"));
        showOverPage(card.saveDialog());
    } else if (moment == Moment::deletePreset && !card.savedRows().empty()) {
        // The confirmation is read after click() has run the button's directly connected slots. It
        // belongs to the last saved row; the empty() test above guards back(), and without rows
        // the page is shown with no dialog.
        CustomPresetRow* row = card.savedRows().back();
        row->trashButton()->click();
        showOverPage(row->confirmation());
    }
}

// The page goes before the state it reads, and the simulator is emptied after both.
FormatScene::~FormatScene()
{
    page_->leave();
    // Takes the host and page_ with it. Left to the QWidget destructor, they would be deleted
    // after the members, when the fixture and its state are already gone.
    delete scroll_;
    fixture_.reset();
    test::SimControl::reset();
}

Scene FormatScene::entry(const QString& name, Moment moment)
{
    return {name, [moment](const QSize& size) {
                std::vector<std::unique_ptr<QWidget>> windows;
                // Pushed rather than listed in braces, because an initializer list copies its
                // elements and a unique_ptr can only be moved.
                windows.push_back(std::make_unique<FormatScene>(moment, size));
                return windows;
            }};
}

void FormatScene::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once laid out at its shown size.
    QTimer::singleShot(0, this, &FormatScene::scrollToFormat);
}

// The inputs column's format card at the top of the view, as an operator scrolls to it.
void FormatScene::scrollToFormat()
{
    // Mapped to the scrolled widget, not the viewport, so the result does not depend on the
    // current scroll position. A card at y 500 sets the bar to 476, leaving the 24-pixel margin
    // above it; the bar clamps values outside its range.
    const QPoint top = page_->format()->mapTo(scroll_->widget(), QPoint(0, 0));
    scroll_->verticalScrollBar()->setValue(top.y() - kFormatScenePageMargin);
}

void FormatScene::showOverPage(QWidget* dialog)
{
    if (!dialog)
        return;
    // Drawn inside the scene's window, where a screenshot of one window shows it over the page.
    dialog->setParent(this, Qt::Widget);
    // setParent hides a widget even if it was visible, so show() has to follow it; raise() then
    // puts the dialog above the scroll area, its sibling.
    dialog->adjustSize();
    dialog->show();
    dialog->raise();
}

void FormatScene::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir::screens
