#include "UI/Recording/ScheduleCard.h"

#include "Core/AppState.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "UI/About/AboutText.h"
#include "UI/Design/Divider.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Recording/ScheduleRow.h"
#include "UI/Recording/ScheduleSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

ScheduleCard::ScheduleCard(AppState& state, MainThreadScheduler& scheduler, ScheduleClock::WallClock wallClock,
                           QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , scheduler_(state.recordingScheduler())
    , clock_(scheduler, std::move(wallClock))
    , add_(new PalomirButton(QStringLiteral("Add"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , empty_(AboutText::label(QString::fromLatin1(kEmpty), Font::caption(), Palette::faint(), true))
    , list_(new QWidget(this))
    , listLayout_(new QVBoxLayout(list_))
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(kSpacing);
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionTitle(QStringLiteral("Scheduled recording"), this));
    header->addStretch(1);
    header->addWidget(add_);
    content->addLayout(header);
    content->addWidget(AboutText::label(QString::fromLatin1(kNote), Font::caption(), Palette::faint(), true));
    empty_->setContentsMargins(0, kListGap, 0, 0);
    content->addWidget(empty_);
    listLayout_->setContentsMargins(0, kListGap, 0, 0);
    listLayout_->setSpacing(0);
    content->addWidget(list_);

    connect(add_, &QAbstractButton::clicked, this, &ScheduleCard::add);
    connect(&scheduler_, &RecordingScheduler::changed, this, &ScheduleCard::refresh);
    refresh();
}

// The rows go while the clock they listen to is still there.
ScheduleCard::~ScheduleCard()
{
    qDeleteAll(rows_);
}

// Rows are matched by id, the n-th row of an id to the n-th schedule of it (the list may repeat
// an id); rows of ids that left go, after their own signal handlers have returned.
void ScheduleCard::refresh()
{
    const auto& schedules = scheduler_.schedules();
    std::vector<ScheduleRow*> unused = rows_;
    std::vector<ScheduleRow*> ordered;
    ordered.reserve(schedules.size());
    for (const RecordingSchedule& schedule : schedules) {
        const auto found = std::find_if(unused.begin(), unused.end(),
                                        [&](const ScheduleRow* row) { return row->schedule().id == schedule.id; });
        if (found == unused.end()) {
            ordered.push_back(new ScheduleRow(state_, scheduler_, clock_, schedule, list_));
            continue;
        }
        (*found)->setSchedule(schedule);
        ordered.push_back(*found);
        unused.erase(found);
    }
    for (ScheduleRow* row : unused) {
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(ordered);
    placeRows();
    empty_->setVisible(rows_.empty());
    list_->setVisible(!rows_.empty());
}

void ScheduleCard::placeRows()
{
    for (QWidget* line : dividers_)
        delete line;
    dividers_.clear();
    while (listLayout_->count() > 0)
        delete listLayout_->takeAt(0);
    const auto& schedules = scheduler_.schedules();
    for (ScheduleRow* row : rows_) {
        listLayout_->addWidget(row);
        row->show();
        if (row->schedule().id == schedules.back().id)
            continue;
        dividers_.push_back(new Divider(list_));
        listLayout_->addWidget(dividers_.back());
        dividers_.back()->show();
    }
}

void ScheduleCard::add()
{
    // A closed sheet waits for deletion and does not count.
    if (adding_ && adding_->isVisible())
        return;
    adding_ = new ScheduleSheet(state_, scheduler_, std::nullopt, clock_.now(), this);
    adding_->setAttribute(Qt::WA_DeleteOnClose);
    adding_->open();
}

} // namespace palomir
