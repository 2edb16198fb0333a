/*
 * Builds the form in the constructor, fills it the first time it is shown, and turns its fields
 * back into a schedule on confirmation. The edits that bear on validity run refresh(), which picks
 * the days or the date to show, the warning, and whether the confirm button works. load() copies
 * an existing schedule into the fields, or ticks the inputs for a new one. save() reads the fields
 * back, passes the result to the scheduler and closes the sheet, so until then the scheduler knows
 * nothing of the edits.
 */
#include "UI/Recording/ScheduleSheet.h"

#include "Core/AppState.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Design/SheetFrame.h"
#include "UI/Design/Style.h"
#include "UI/Recording/DayChip.h"
#include "UI/Recording/DurationStepper.h"
#include "UI/Recording/ScheduleFormatting.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace palomir {

namespace {

// The segment numbers follow the order in which the constructor lists the labels, "Recurring" then
// "Once"; reordering one without the other would swap the two kinds.
constexpr int kRecurringSegment = 0;
constexpr int kOnceSegment = 1;
constexpr int kGridColumns = 2;

QVBoxLayout* sheetStack(QWidget* box, int spacing)
{
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A tab is a control character in Unicode, not a space separator, so it is tested by itself. Line
// feeds are control characters too and do not match, while a no-break space does.
bool isNameBlank(QChar character)
{
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

} // namespace

// The channel count is read once, with a negative one taken as 0, so the boxes stay the same while
// the sheet is open. `existing_` is set before the body runs, as title() and the confirm button's
// label depend on it.
ScheduleSheet::ScheduleSheet(AppState& state, RecordingScheduler& scheduler, std::optional<RecordingSchedule> existing,
                             Instant now, QWidget* parent)
    : QDialog(parent)
    , scheduler_(scheduler)
    , existing_(std::move(existing))
    , now_(now)
    , channelCount_(std::max(state.capture().channelCount.get(), 0))
{
    setWindowTitle(title());
    SheetFrame::apply(*this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    // Sized to its content as parts show and hide, at the sheet's width.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The strut holds the column's inner width at 460 - 2 * 22 = 416, which with the margins makes
    // the sheet 460 wide whichever parts are hidden.
    column->addStrut(kWidth - 2 * kPadding);
    title_ = PlainLabel::make(title(), Font::cardTitle(), Palette::text());
    column->addWidget(title_);
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("Name"));
    palomirField(name_);
    column->addWidget(name_);
    kind_ = new SegmentedControl({{QStringLiteral("Recurring"), QString()}, {QStringLiteral("Once"), QString()}}, this);
    kind_->setCurrentIndex(kRecurringSegment);
    column->addWidget(kind_);
    buildDays(column);
    buildDate(column);
    buildTiming(column);
    buildSources(column, channelCount_);
    warning_ = PlainLabel::make(QString::fromLatin1(kWarning), Font::caption(), Palette::warn(), true);
    column->addWidget(warning_);

    auto* buttons = new QHBoxLayout;
    cancel_ = new PalomirButton(QStringLiteral("Cancel"), PalomirGhostButtonStyle {true, Palette::text()}, this);
    confirm_ = new PalomirButton(isEditing() ? QStringLiteral("Save") : QStringLiteral("Add"),
                                 PalomirPrimaryButtonStyle {true, std::nullopt}, this);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QAbstractButton::clicked, this, &ScheduleSheet::save);
    // Connected only after the builders have filled `chips_` and `channels_`, and because
    // refresh() touches widgets made further up. The time and duration fields are left out, as
    // isValid() does not read them.
    connect(name_, &QLineEdit::textChanged, this, &ScheduleSheet::refresh);
    connect(kind_, &SegmentedControl::activated, this, &ScheduleSheet::refresh);
    for (DayChip* chip : chips_)
        connect(chip, &QAbstractButton::toggled, this, &ScheduleSheet::refresh);
    for (QCheckBox* box : channels_)
        connect(box, &QAbstractButton::toggled, this, &ScheduleSheet::refresh);
    connect(programme_, &QAbstractButton::toggled, this, &ScheduleSheet::refresh);
    connect(date_, &QDateEdit::dateChanged, this, &ScheduleSheet::refresh);
    // Sets the first state without waiting for an edit: a blank name leaves the confirm button
    // disabled.
    refresh();
}

// Needs three things: a name that is not blank, at least one source, and a day. The day is at
// least one weekday when recurring, else a date the calendar can turn into an instant. The hidden
// half of the form does not count.
bool ScheduleSheet::isValid() const
{
    if (trimmed(name_->text()).isEmpty())
        return false;
    if (chosenChannels().empty() && !programme_->isChecked())
        return false;
    return recurs() ? !chosenWeekdays().empty() : onceDate().has_value();
}

// Moves two indexes inwards and cuts once. For " Ab " `first` goes from 0 to 1 and `end` from 4 to
// 3, giving the 2 characters "Ab". In a name of blanks only, `first` reaches `end`, the second
// loop does not run and the result is empty, which isValid() refuses.
QString ScheduleSheet::trimmed(const QString& name)
{
    qsizetype first = 0;
    qsizetype end = name.size();
    while (first < end && isNameBlank(name[first]))
        ++first;
    while (end > first && isNameBlank(name[end - 1]))
        --end;
    return name.mid(first, end - first);
}

QString ScheduleSheet::title() const
{
    return isEditing() ? QStringLiteral("Edit schedule") : QStringLiteral("Add a schedule");
}

// A widget can be shown more than once, so load() itself guards against filling the fields again.
void ScheduleSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    load();
}

// The chips run from weekday 1 to 7 whatever day the locale's week starts on; the locale gives
// only their letters. One chip starts checked, so a new recurring schedule already has a day.
void ScheduleSheet::buildDays(QVBoxLayout* column)
{
    days_ = new QWidget(this);
    QVBoxLayout* box = sheetStack(days_, kDaySpacing);
    box->addWidget(new SectionTitle(QStringLiteral("DAYS"), days_));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(kDaySpacing);
    const QLocale locale;
    for (int weekday = 1; weekday <= kDaysInWeek; ++weekday) {
        auto* chip =
            new DayChip(weekday, ScheduleFormatting::weekdayName(weekday, locale, QLocale::NarrowFormat), days_);
        chip->setChecked(weekday == kDefaultWeekday);
        chips->addWidget(chip);
        chips_.push_back(chip);
    }
    chips->addStretch(1);
    box->addLayout(chips);
    column->addWidget(days_);
}

void ScheduleSheet::buildDate(QVBoxLayout* column)
{
    dateBox_ = new QWidget(this);
    QVBoxLayout* box = sheetStack(dateBox_, kHeadingSpacing);
    box->addWidget(new SectionTitle(QStringLiteral("DATE"), dateBox_));
    date_ = new QDateEdit(dateBox_);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("d MMM yyyy"));
    // Its calendar opens from the chevron; no stepper buttons take the text's room, and the field
    // is as wide as the widest day and month beside the chevron (its own hint measures the
    // earliest date it offers).
    date_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The style can change the font when it polishes the widget, so that is forced before the text
    // is measured.
    date_->ensurePolished();
    const QString widest = QLocale().toString(QDate(2000, 9, 28), date_->displayFormat());
    // The inset adds 20 + 28 + 2 + 4 = 54 to the width of the text.
    date_->setMinimumWidth(date_->fontMetrics().horizontalAdvance(widest) + kDateFieldInset);
    // Qt's own minimum is in 1752, and a date edit moves an earlier date up to its minimum. The
    // limit is therefore lowered before a date is set.
    date_->setMinimumDate(QDate(100, 1, 1));
    const auto today = Calendar::current().day(now_);
    // Today comes from the `now` passed in, and from the system's date only if the calendar gives
    // no day for it.
    date_->setDate(today ? ScheduleFormatting::date(*today) : QDate::currentDate());
    box->addWidget(date_, 0, Qt::AlignLeft);
    column->addWidget(dateBox_);
}

void ScheduleSheet::buildTiming(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(kColumnsSpacing);
    auto* start = new QVBoxLayout;
    start->setSpacing(kHeadingSpacing);
    start->addWidget(new SectionTitle(QStringLiteral("START TIME"), this));
    time_ = new QTimeEdit(QTime(kStartHour, 0), this);
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    // Typed, or stepped with the arrow keys: no stepper buttons beside the field.
    time_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    start->addWidget(time_, 0, Qt::AlignLeft);
    auto* length = new QVBoxLayout;
    length->setSpacing(kHeadingSpacing);
    length->addWidget(new SectionTitle(QStringLiteral("DURATION"), this));
    duration_ = new DurationStepper(this);
    length->addWidget(duration_);
    row->addLayout(start);
    row->addLayout(length, 1);
    // Both columns keep to the top, so their headings stay level even if the time field and the
    // stepper differ in height.
    row->setAlignment(start, Qt::AlignTop);
    row->setAlignment(length, Qt::AlignTop);
    column->addLayout(row);
}

// The boxes are added in channel order, so a box's place in `channels_` is its zero-based channel
// ID; load() and chosenChannels() rely on this. With no channels the grid is left out and the
// programme is the only source.
void ScheduleSheet::buildSources(QVBoxLayout* column, int channelCount)
{
    auto* sources = new QWidget(this);
    sources->setFont(Font::caption());
    QVBoxLayout* box = sheetStack(sources, kDaySpacing);
    box->addWidget(new SectionTitle(QStringLiteral("SELECT WHICH SOURCES TO RECORD"), sources));
    if (channelCount >= 1) {
        auto* grid = new QGridLayout;
        grid->setVerticalSpacing(kGridRowSpacing);
        for (int channel = 0; channel < channelCount; ++channel) {
            auto* toggle = new QCheckBox(QStringLiteral("Input %1").arg(channel + 1), sources);
            // Fills row by row: channel 2, labelled "Input 3", goes to row 2 / 2 = 1, column 2 % 2
            // = 0.
            grid->addWidget(toggle, channel / kGridColumns, channel % kGridColumns);
            channels_.push_back(toggle);
        }
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        box->addLayout(grid);
        box->addSpacing(kProgrammeGap);
    }
    programme_ = new QCheckBox(QString::fromUtf8(kProgrammeTitle), sources);
    box->addWidget(programme_);
    column->addWidget(sources);
}

// Once per opening: the fields keep what the operator changed if the sheet is shown again.
void ScheduleSheet::load()
{
    if (loaded_)
        return;
    loaded_ = true;
    // A new schedule starts with its inputs ticked and the programme not. Its other fields keep
    // what the constructor gave them.
    if (!existing_) {
        for (QCheckBox* box : channels_)
            box->setChecked(true);
        refresh();
        return;
    }
    const RecordingSchedule& schedule = *existing_;
    const Calendar calendar = Calendar::current();
    name_->setText(QString::fromStdString(schedule.name));
    // A schedule without weekdays is a one-off; save() keeps to the same rule.
    kind_->setCurrentIndex(schedule.weekdays.empty() ? kOnceSegment : kRecurringSegment);
    // For a one-off the hidden chips go back to the default day, so switching to Recurring starts
    // with one day chosen.
    for (DayChip* chip : chips_)
        chip->setChecked(schedule.weekdays.empty() ? chip->weekday() == kDefaultWeekday
                                                   : schedule.weekdays.contains(chip->weekday()));
    // A recurring schedule has no date of its own, so the hidden date field gets today. If the
    // calendar gives no day, the date from the constructor stays.
    const auto onceDay = schedule.onceDate ? calendar.day(*schedule.onceDate) : calendar.day(now_);
    if (onceDay)
        date_->setDate(ScheduleFormatting::date(*onceDay));
    // QTime is invalid outside 0 to 23 hours and 0 to 59 minutes, so a stored hour of 30 is shown
    // as 23.
    time_->setTime(QTime(static_cast<int>(std::clamp<std::int64_t>(schedule.startHour, 0, 23)),
                         static_cast<int>(std::clamp<std::int64_t>(schedule.startMinute, 0, 59))));
    duration_->setMinutes(static_cast<int>(schedule.durationMinutes));
    for (std::size_t channel = 0; channel < channels_.size(); ++channel)
        channels_[channel]->setChecked(schedule.channelIDs.contains(static_cast<std::int64_t>(channel)));
    programme_->setChecked(schedule.recordProgramme);
    // Setting a check box to the value it already has emits no signal, so the state is worked out
    // once more with the fields filled.
    refresh();
}

// Checks validity again rather than relying on the button being disabled.
void ScheduleSheet::save()
{
    if (!isValid())
        return;
    // An edit starts from the existing schedule, so its UUID and whatever the form does not show
    // are kept. A new one gets a random UUID, and the fields below replace the placeholder times
    // and sources.
    RecordingSchedule schedule =
        existing_.value_or(RecordingSchedule {UUID::random(), {}, true, {}, std::nullopt, 0, 0, 60, {}, false});
    const bool recurring = recurs();
    schedule.name = trimmed(name_->text()).toStdString();
    // Only one of the weekdays and the date is stored; what was chosen in the hidden half is
    // dropped.
    schedule.weekdays = recurring ? chosenWeekdays() : std::set<std::int64_t> {};
    schedule.onceDate = recurring ? std::nullopt : onceDate();
    schedule.startHour = time_->time().hour();
    schedule.startMinute = time_->time().minute();
    schedule.durationMinutes = duration_->minutes();
    schedule.channelIDs = chosenChannels();
    schedule.recordProgramme = programme_->isChecked();
    if (isEditing())
        scheduler_.update(schedule);
    else
        scheduler_.add(schedule);
    accept();
}

// Only reads the fields and sets visibility and the button, so it can run after any edit in any
// order. The warning is about sources alone: a missing name or day disables the button without it.
void ScheduleSheet::refresh()
{
    days_->setVisible(recurs());
    dateBox_->setVisible(!recurs());
    warning_->setVisible(chosenChannels().empty() && !programme_->isChecked());
    confirm_->setEnabled(isValid());
}

// Any segment but Once counts as recurring, so exactly one of the days and the date is shown.
bool ScheduleSheet::recurs() const
{
    return kind_->currentIndex() != kOnceSegment;
}

// Reads the chips even while they are hidden, so callers look at recurs() first.
std::set<std::int64_t> ScheduleSheet::chosenWeekdays() const
{
    std::set<std::int64_t> weekdays;
    for (const DayChip* chip : chips_)
        if (chip->isChecked())
            weekdays.insert(chip->weekday());
    return weekdays;
}

std::set<std::int64_t> ScheduleSheet::chosenChannels() const
{
    std::set<std::int64_t> channels;
    for (std::size_t channel = 0; channel < channels_.size(); ++channel)
        if (channels_[channel]->isChecked())
            channels.insert(static_cast<std::int64_t>(channel));
    return channels;
}

// Carries the day only: the start time is stored apart, in the schedule's hour and minute. Empty
// when the calendar has no instant for that day, which makes a one-off invalid.
std::optional<ScheduleSheet::Instant> ScheduleSheet::onceDate() const
{
    return Calendar::current().instant(ScheduleFormatting::day(date_->date()), kOnceHour, 0);
}

} // namespace palomir
