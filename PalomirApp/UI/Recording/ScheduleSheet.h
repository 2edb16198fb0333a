#pragma once

#include "Models/RecordingSchedule.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;
class QVBoxLayout;

namespace palomir {

class AppState;
class DayChip;
class DurationStepper;
class PalomirButton;
class RecordingScheduler;
class SegmentedControl;

// The window-modal sheet that adds a recording schedule or edits one: name, recurring weekdays or
// one date, start time, duration and the sources to record. Nothing reaches the scheduler before
// the confirm button, which stays disabled while the entry is invalid; Cancel keeps nothing. Made
// afresh for every opening. Main thread only.
class ScheduleSheet : public QDialog {
    Q_OBJECT
public:
    using Instant = RecordingSchedule::Instant;

    static constexpr int kWidth = 460;
    static constexpr int kPadding = 22;
    static constexpr int kSpacing = 14;
    static constexpr int kDaySpacing = 6;
    static constexpr int kHeadingSpacing = 3;
    static constexpr int kColumnsSpacing = 20;
    static constexpr int kGridRowSpacing = 4;
    static constexpr int kProgrammeGap = 4;
    static constexpr int kStartHour = 9;
    // Beside a date's text: the field's padding either side, its chevron, its outline, and the 2 a
    // line edit keeps inside its frame.
    static constexpr int kDateFieldInset = 2 * 10 + 28 + 2 + 2 * 2;
    // A one-off's day is stored at midday local time, clear of any clock change.
    static constexpr int kOnceHour = 12;
    static constexpr int kDaysInWeek = 7;
    static constexpr int kDefaultWeekday = 1;
    static constexpr const char* kWarning = "Choose at least one, or this schedule will not record anything.";
    static constexpr const char* kProgrammeTitle = "The switched programme — the Switcher's live cut";

    // Adding when `existing` is empty. `now` dates a new one-off. `state` and `scheduler` must
    // outlive the sheet.
    ScheduleSheet(AppState& state, RecordingScheduler& scheduler, std::optional<RecordingSchedule> existing,
                  Instant now, QWidget* parent = nullptr);

    bool isEditing() const { return existing_.has_value(); }
    bool isValid() const;
    // Leading and trailing spaces, tabs and other space separators removed; line breaks stay.
    static QString trimmed(const QString& name);

    QString title() const;
    QLineEdit* nameField() const { return name_; }
    SegmentedControl* kind() const { return kind_; }
    const std::vector<DayChip*>& dayChips() const { return chips_; }
    QWidget* daysBox() const { return days_; }
    QWidget* dateBox() const { return dateBox_; }
    QDateEdit* dateField() const { return date_; }
    QTimeEdit* timeField() const { return time_; }
    DurationStepper* duration() const { return duration_; }
    const std::vector<QCheckBox*>& channelBoxes() const { return channels_; }
    QCheckBox* programmeBox() const { return programme_; }
    QLabel* warning() const { return warning_; }
    PalomirButton* cancelButton() const { return cancel_; }
    PalomirButton* confirmButton() const { return confirm_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildDays(QVBoxLayout* column);
    void buildDate(QVBoxLayout* column);
    void buildTiming(QVBoxLayout* column);
    void buildSources(QVBoxLayout* column, int channelCount);
    void load();
    void save();
    void refresh();
    bool recurs() const;
    std::set<std::int64_t> chosenWeekdays() const;
    std::set<std::int64_t> chosenChannels() const;
    std::optional<Instant> onceDate() const;

    RecordingScheduler& scheduler_;
    std::optional<RecordingSchedule> existing_;
    Instant now_;
    int channelCount_;
    bool loaded_ = false;
    QLabel* title_ = nullptr;
    QLineEdit* name_ = nullptr;
    SegmentedControl* kind_ = nullptr;
    QWidget* days_ = nullptr;
    std::vector<DayChip*> chips_;
    QWidget* dateBox_ = nullptr;
    QDateEdit* date_ = nullptr;
    QTimeEdit* time_ = nullptr;
    DurationStepper* duration_ = nullptr;
    std::vector<QCheckBox*> channels_;
    QCheckBox* programme_ = nullptr;
    QLabel* warning_ = nullptr;
    PalomirButton* cancel_ = nullptr;
    PalomirButton* confirm_ = nullptr;
};

} // namespace palomir
