#pragma once

#include "UI/Design/KeyedRows.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Recording/ScheduleClock.h"
#include "UI/Recording/ScheduleRow.h"
#include "UI/Recording/ScheduleSheet.h"

#include <QPointer>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace palomir {

class AppState;
class MainThreadScheduler;
class PalomirButton;
class RecordingScheduler;

// The Recording page's last card: the recording schedules in the scheduler's order, one row each
// (kept by id across changes, so a row keeps its time and open dialogs), divided by lines, with
// "Add" opening the editor sheet. Follows the scheduler's changes; edits go through the scheduler.
// Main thread only.
class ScheduleCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 16;
    static constexpr qreal kRadius = 14;
    static constexpr int kSpacing = 12;
    static constexpr int kListGap = 4;
    static constexpr const char* kNote = "Starts and stops automatically whilst Palomir remains open";
    static constexpr const char* kEmpty = "No scheduled recording yet";

    // The rows' shared clock ticks on `scheduler` and reads `wallClock`; `state` and `scheduler`
    // must outlive the card.
    ScheduleCard(AppState& state, MainThreadScheduler& scheduler, ScheduleClock::WallClock wallClock,
                 QWidget* parent = nullptr);
    ~ScheduleCard() override;

    const std::vector<ScheduleRow*>& rows() const { return rows_.rows(); }
    // The dividers in order, one after each row but the last.
    const std::vector<QWidget*>& dividers() const { return rows_.dividers(); }
    QLabel* emptyText() const { return empty_; }
    PalomirButton* addButton() const { return add_; }
    ScheduleSheet* addingSheet() const { return adding_; }
    ScheduleClock& clock() { return clock_; }

private:
    void refresh();
    void add();

    AppState& state_;
    RecordingScheduler& scheduler_;
    ScheduleClock clock_;
    PalomirButton* add_;
    QLabel* empty_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    KeyedRows<ScheduleRow, &ScheduleRow::schedule> rows_;
    QPointer<ScheduleSheet> adding_;
};

} // namespace palomir
