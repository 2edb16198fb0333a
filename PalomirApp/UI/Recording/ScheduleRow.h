#pragma once

#include "Models/RecordingSchedule.h"
#include "UI/Design/DestructiveConfirmation.h"
#include "UI/Design/Font.h"
#include "UI/Recording/ScheduleSheet.h"

#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>

class QLabel;

namespace palomir {

class AppState;
class PalomirTag;
class RecordingScheduler;
class ScheduleClock;
class StatusPill;
class Switch;
class SymbolButton;

// One schedule of the card: its switch, name, tags and description, its status as of the row's
// `now`, and its edit and delete buttons. `now` is the time the row was made until the shared
// clock's first tick, then each tick's; the status moves only then. The card hands a rebuilt
// schedule of the same id to the same row, so `now` and an open dialog or sheet survive.
class ScheduleRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kVerticalPadding = 7;
    static constexpr int kSpacing = 10;
    static constexpr int kNameSpacing = 6;
    static constexpr int kTextSpacing = 2;
    static constexpr int kSymbolSize = Font::kSmallestSize;
    static constexpr int kButtonSide = 20;
    static constexpr const char* kRemovalMessage =
        "It stops recording anything on its own from then on. This does not stop a recording already running.";

    // `state`, `scheduler` and `clock` must outlive the row.
    ScheduleRow(AppState& state, RecordingScheduler& scheduler, ScheduleClock& clock, RecordingSchedule schedule,
                QWidget* parent = nullptr);

    void setSchedule(RecordingSchedule schedule);
    const RecordingSchedule& schedule() const { return schedule_; }
    std::chrono::system_clock::time_point now() const { return now_; }
    // What the status shows: the pill's label while running, else the text.
    QString statusText() const;
    bool isRunningShown() const;

    // "Delete <name>?", or "Delete this schedule?" for an unnamed one.
    static QString removalTitle(const RecordingSchedule& schedule);

    QString nameText() const;
    QString descriptionText() const;
    // The tags' texts as passed, in order.
    QStringList tagTexts() const;
    Switch* enableSwitch() const { return switch_; }
    SymbolButton* editButton() const { return edit_; }
    SymbolButton* removeButton() const { return remove_; }
    // The delete confirmation and the editor sheet while open.
    DestructiveConfirmation* confirmation() const { return confirmation_; }
    ScheduleSheet* sheet() const { return sheet_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshTags();
    void refreshStatus();
    void tick(std::chrono::system_clock::time_point now);
    void setEnabledByUser(bool on);
    void confirmRemoval();
    void remove();
    void edit();

    AppState& state_;
    RecordingScheduler& scheduler_;
    ScheduleClock& clock_;
    RecordingSchedule schedule_;
    std::chrono::system_clock::time_point now_;
    QMetaObject::Connection subscription_;
    Switch* switch_;
    QLabel* name_;
    QWidget* tags_;
    PalomirTag* channelsTag_ = nullptr;
    PalomirTag* programmeTag_ = nullptr;
    QLabel* description_;
    StatusPill* pill_;
    QLabel* status_;
    SymbolButton* edit_;
    SymbolButton* remove_;
    QPointer<DestructiveConfirmation> confirmation_;
    QPointer<ScheduleSheet> sheet_;
};

} // namespace palomir
