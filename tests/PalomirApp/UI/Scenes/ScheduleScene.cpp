/*
 * Shows the schedules card in a window of its own and, for two of the three moments, the editor
 * sheet over it. The constructor seeds the fixture's state first, since the card and the sheet are
 * built on it, and makes the sheet without showing it. `showEvent` shows the sheet, and
 * `arrangeSheet` fills, sizes and raises it one turn of the event loop later.
 */
#include "Scenes/ScheduleScene.h"

#include "Core/AppState.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Fixture/ScheduleSetups.h"
#include "Fixture/UIFixture.h"
#include "UI/Design/Palette.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Recording/ScheduleCard.h"
#include "UI/Recording/ScheduleSheet.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace palomir::screens {

namespace {

constexpr int kSchedulePageMargin = 24;
constexpr int kSceneChannels = 4;
// Must match the place of "Once" in the sheet's kind control, whose segment `arrangeSheet` clicks
// in the middle.
constexpr int kOnceSegment = 1;

} // namespace

ScheduleScene::ScheduleScene(Moment moment, const QSize& size)
    : moment_(moment), fixture_(std::make_unique<test::UIFixture>(test::UIFixture::Clock::manual))
{
    setWindowTitle(QStringLiteral("Palomir"));
    resize(size);
    fixture_->state().capture().channelCount.set(kSceneChannels);
    fixture_->state().recordingScheduler().setSchedules(test::ScheduleSetups::week());
    // The card takes the time from this function instead of the system clock, so the shot does not
    // change with the day.
    card_ = new ScheduleCard(fixture_->state(), ticks_, [] { return test::ScheduleSetups::sceneNow(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSchedulePageMargin, kSchedulePageMargin, kSchedulePageMargin, kSchedulePageMargin);
    layout->addWidget(card_);
    layout->addStretch(1);
    if (moment_ != Moment::card)
        showSheet();
}

// The card and the sheet read the state: they go before the fixture does.
ScheduleScene::~ScheduleScene()
{
    // Left to `~QWidget`, the children would outlive the members, the fixture included. Direct
    // children suffice, as each deletes its own.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    fixture_.reset();
}

Scene ScheduleScene::entry(const QString& name, Moment moment)
{
    return {name, [moment](const QSize& size) {
                std::vector<std::unique_ptr<QWidget>> windows;
                windows.push_back(std::make_unique<ScheduleScene>(moment, size));
                return windows;
            }};
}

// Drawn inside the scene's window over a dimmed card, where one window's screenshot shows both.
void ScheduleScene::showSheet()
{
    const auto& schedules = fixture_->state().recordingScheduler().schedules();
    // Stays empty for a new schedule; editing hands over the first one of the seeded week.
    std::optional<RecordingSchedule> existing;
    if (moment_ == Moment::editing)
        existing = schedules.front();
    sheet_ = new ScheduleSheet(fixture_->state(), fixture_->state().recordingScheduler(), existing,
                               test::ScheduleSetups::sceneNow(), this);
    // As a plain widget the sheet is part of this window; changing the flags leaves it hidden
    // until `showEvent`.
    sheet_->setWindowFlags(Qt::Widget);
}

void ScheduleScene::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!sheet_)
        return;
    sheet_->show();
    // Once the sheet has filled its fields on showing.
    QTimer::singleShot(0, this, [this] { arrangeSheet(); });
}

void ScheduleScene::arrangeSheet()
{
    if (moment_ == Moment::onceWithoutSources) {
        // Real key and mouse events, so that the sheet's own handlers run.
        QTest::keyClicks(sheet_->nameField(), QStringLiteral("Christmas Eve"));
        QTest::mouseClick(sheet_->kind(), Qt::LeftButton, {}, sheet_->kind()->segmentRect(kOnceSegment).center());
        for (QCheckBox* box : sheet_->channelBoxes())
            box->setChecked(false);
    }
    // Sized after the fields have changed, then put above the card.
    sheet_->adjustSize();
    sheet_->raise();
}

void ScheduleScene::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir::screens
