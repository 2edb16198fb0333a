/*
 * Shows a quality level and a bit rate, and reports the operator's changes through two callbacks
 * without applying them itself. Values come in through setValues(), which refreshes the combo box,
 * the slider and the number field; edits go out through pickLevel(), slide() and commitField().
 * The members for level, override and rate change only in setValues(), so after a callback the
 * caller has to hand the new values back for the whole picker to agree. Slider positions are
 * Mbit/s times kSliderSteps, while the incoming rate is in bit/s.
 */
#include "UI/Shared/QualityPicker.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/Style.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr double kPickerBitsPerMegabit = 1'000'000;

QString pickerLevelText(std::string_view text)
{
    // A string_view need not end in a null character, so its size is passed along.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// Both functions in writes must be set: they are called without a check, and an empty
// std::function throws.
QualityPicker::QualityPicker(Writes writes, QWidget* parent)
    : QWidget(parent)
    , writes_(std::move(writes))
    , level_(new QComboBox(this))
    , mode_(PlainLabel::make(QString(), Font::caption(), Palette::faint(), false, this))
    , slider_(new QSlider(Qt::Horizontal, this))
    , field_(new QLineEdit(this))
    , unit_(PlainLabel::make(QStringLiteral("Mbit/s"), Font::numeric(), Palette::muted(), false, this))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);

    auto* levelRow = new QHBoxLayout;
    levelRow->setSpacing(kSpacing);
    levelRow->addWidget(PlainLabel::make(QStringLiteral("Quality"), Font::body(), Palette::text(), false, this));
    // Each item carries its level's value as data, so setValues() and pickLevel() match by value
    // and don't depend on the order of the items.
    for (const RecordingQuality quality : RecordingQuality::allCases())
        level_->addItem(pickerLevelText(quality.title()), int(quality.value()));
    level_->setAccessibleName(QStringLiteral("Quality"));
    level_->setFont(Font::body());
    levelRow->addWidget(level_, 1);
    stack->addLayout(levelRow);

    auto* rateRow = new QHBoxLayout;
    rateRow->setSpacing(kRowSpacing);
    mode_->setFixedWidth(kLabelWidth);
    rateRow->addWidget(mode_);
    // The range is 100 to 10000. Setting it lifts the slider from 0 to 100, which reports nothing
    // because valueChanged is connected only further down.
    slider_->setRange(kMinimumMbps * kSliderSteps, kMaximumMbps * kSliderSteps);
    slider_->setAccessibleName(QStringLiteral("Bit rate"));
    rateRow->addWidget(slider_, 1);
    auto* number = new QWidget(this);
    number->setFixedWidth(kNumberWidth);
    auto* numberRow = new QHBoxLayout(number);
    numberRow->setContentsMargins(0, 0, 0, 0);
    numberRow->setSpacing(kNumberSpacing);
    numberRow->addStretch(1);
    palomirField(field_);
    field_->setFont(Font::numeric());
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setFixedWidth(kFieldWidth);
    field_->setValidator(new QIntValidator(kMinimumMbps, kMaximumMbps, field_));
    field_->setAccessibleName(QStringLiteral("Bit rate in Mbit/s"));
    field_->installEventFilter(this);
    numberRow->addWidget(field_);
    numberRow->addWidget(unit_);
    rateRow->addWidget(number);
    stack->addLayout(rateRow);

    connect(level_, &QComboBox::activated, this, &QualityPicker::pickLevel);
    // Refreshes set the slider with signals blocked: a change it reports is the operator's.
    connect(slider_, &QSlider::valueChanged, this, &QualityPicker::slide);
    // The validator lets only 1…100 finish an edit; other text is not taken.
    connect(field_, &QLineEdit::editingFinished, this, &QualityPicker::commitField);
    // Fills the controls from the defaults before the caller's first values arrive: no override
    // and a rate of 0, which shows as 1 Mbit/s.
    setValues(quality_, overrideMbps_, rate_);
}

void QualityPicker::setValues(RecordingQuality quality, std::optional<double> overrideMbps, std::int64_t rate)
{
    quality_ = quality;
    overrideMbps_ = overrideMbps;
    rate_ = rate;
    // A level that is not in the list gives -1, which leaves the box with no selection.
    const int index = level_->findData(int(quality.value()));
    if (level_->currentIndex() != index) {
        const QSignalBlocker quiet(level_);
        level_->setCurrentIndex(index);
    }
    AccessibleText::setHelp(*level_, pickerLevelText(quality.explanation()));
    mode_->setText(overrideMbps ? QStringLiteral("Custom") : QStringLiteral("At the incoming format"));
    const QColor tone = overrideMbps ? Palette::accent() : Palette::muted();
    PlainLabel::setColor(*unit_, tone);
    setFieldTone(tone);
    // Rounded rather than cut off, as the product may land just under a whole number: 12.34 Mbit/s
    // becomes position 1234.
    const int position = int(std::lround(shownMbps(overrideMbps, rate) * kSliderSteps));
    if (slider_->value() != position) {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(position);
    }
    // A field with the focus keeps its text, so a refresh during typing does not overwrite the
    // entry.
    if (!field_->hasFocus())
        showNumber();
}

double QualityPicker::shownMbps(std::optional<double> overrideMbps, std::int64_t rate)
{
    // An override is returned as it is, outside 1…100 too; the slider then stops at its end while
    // the field shows the full number.
    if (overrideMbps)
        return *overrideMbps;
    // The cast comes before the division to keep the fraction: 8,500,000 bit/s gives 8.5, and
    // 250,000 is raised to 1.
    return std::clamp(double(rate) / kPickerBitsPerMegabit, double(kMinimumMbps), double(kMaximumMbps));
}

double QualityPicker::draggedMbps(double mbps)
{
    return std::round(mbps);
}

// Only a level other than the one shown changes anything, and only then is the override dropped:
// the new level starts from its own rate.
void QualityPicker::pickLevel(int index)
{
    const int value = level_->itemData(index).toInt();
    const auto& levels = RecordingQuality::allCases();
    const auto picked = std::find_if(levels.begin(), levels.end(),
                                     [value](RecordingQuality level) { return int(level.value()) == value; });
    // The combo box also emits activated when the current item is picked again; without this check
    // that would drop the override.
    if (picked == levels.end() || *picked == quality_)
        return;
    // Read before the level is written, because the caller may answer that write with setValues()
    // at once and change overrideMbps_.
    const bool hadOverride = overrideMbps_.has_value();
    writes_.quality(*picked);
    if (hadOverride)
        writes_.overrideMbps(std::nullopt);
}

void QualityPicker::slide(int position)
{
    // Position 1234 is 12.34 and is written as 12; 1250 is 12.5 and is written as 13. Neighbouring
    // positions can therefore write the same value several times during a drag.
    writes_.overrideMbps(draggedMbps(double(position) / kSliderSteps));
}

void QualityPicker::commitField()
{
    bool read = false;
    // Empty text does not parse as a number, so it writes nothing.
    const int mbps = field_->text().toInt(&read);
    if (!read)
        return;
    writes_.overrideMbps(double(std::clamp(mbps, kMinimumMbps, kMaximumMbps)));
}

// The field look sets a colour, a size and a padding of its own, which this narrow numeric field
// overrides; a sheet is set only when the tone changes.
void QualityPicker::setFieldTone(const QColor& tone)
{
    // fieldTone_ starts as an invalid colour, which equals no valid tone, so the first call sets
    // the sheet.
    if (fieldTone_ == tone)
        return;
    fieldTone_ = tone;
    field_->setStyleSheet(QStringLiteral("QLineEdit { color: %1; font-size: %2px; padding: %3px 2px; }")
                              .arg(tone.name())
                              .arg(Font::numeric().pixelSize())
                              .arg(kFieldVerticalPadding));
}

void QualityPicker::showNumber()
{
    // Whole numbers only: an override of 12.6 reads 13 here while the slider stands at 1260.
    const QString text = QString::number(shownMbps(overrideMbps_, rate_), 'f', 0);
    // Setting equal text again would still move the cursor to the end and drop the selection.
    if (field_->text() != text)
        field_->setText(text);
}

// Text the field did not take goes back to the value in force when the field loses the focus.
bool QualityPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::FocusOut)
        showNumber();
    return QWidget::eventFilter(watched, event);
}

} // namespace palomir
