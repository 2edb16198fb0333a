/*
 * Drives the schedules card as an operator would, by clicking its buttons and waiting until the
 * sheet they open is on screen. The card is built on first use, so a test can prepare schedules,
 * wall_ and the channel count beforehand.
 */
#include "ScheduleCardFixture.h"

#include "UI/Design/SegmentedControl.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Shared/SymbolButton.h"

#include <QCoreApplication>
#include <QTest>

namespace palomir::test {

ScheduleCardFixture::ScheduleCardFixture()
{
    // The zone comes before local(), which reads the date in it. previousLocale_ was initialised
    // before this body ran, so it holds the default locale that the destructor restores.
    useLondonTime();
    wall_ = local(2026, 12, 14, 10, 0);
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
}

ScheduleCardFixture::~ScheduleCardFixture()
{
    card_.reset();
    QLocale::setDefault(previousLocale_);
}

ScheduleCard& ScheduleCardFixture::card()
{
    if (!card_) {
        card_ = std::make_unique<ScheduleCard>(ui_.state(), ticks_, [this] { return wall_; });
        card_->resize(900, 400);
        card_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card_.get()));
    }
    return *card_;
}

ScheduleRow& ScheduleCardFixture::row(std::size_t index)
{
    // A wrong index is reported by the expectation, and at() then throws instead of reading past
    // the rows.
    const auto& rows = card().rows();
    EXPECT_LT(index, rows.size());
    return *rows.at(index);
}

ScheduleSheet& ScheduleCardFixture::openAdding()
{
    card().addButton()->click();
    EXPECT_NE(card().addingSheet(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(card().addingSheet()));
    return *card().addingSheet();
}

ScheduleSheet& ScheduleCardFixture::openEditing(std::size_t index)
{
    row(index).editButton()->click();
    EXPECT_NE(row(index).sheet(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(row(index).sheet()));
    return *row(index).sheet();
}

void ScheduleCardFixture::chooseKind(ScheduleSheet& sheet, int segment)
{
    QTest::mouseClick(sheet.kind(), Qt::LeftButton, {}, sheet.kind()->segmentRect(segment).center());
}

void ScheduleCardFixture::settleClosedWindows()
{
    // Delivers only the pending deleteLater() requests, at once, without running the rest of the
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

RecordingSchedule ScheduleCardFixture::named(RecordingSchedule schedule, const std::string& name)
{
    schedule.name = name;
    return schedule;
}

} // namespace palomir::test
