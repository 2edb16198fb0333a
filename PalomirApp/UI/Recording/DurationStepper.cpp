/*
 * Keeps one number of minutes and derives the label and the enabled state of both buttons from it.
 * Clicks go through step(), which clamps the result and announces a change, while setMinutes()
 * takes a value silently, so an owner can load one without hearing it back.
 */
#include "UI/Recording/DurationStepper.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Recording/ScheduleFormatting.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace palomir {

DurationStepper::DurationStepper(QWidget* parent)
    : QWidget(parent)
    , down_(new PalomirButton(QStringLiteral("−"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , label_(PlainLabel::make(QString(), Font::body(), Palette::text()))
    , up_(new PalomirButton(QStringLiteral("+"), PalomirGhostButtonStyle {true, Palette::text()}, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(down_);
    // As wide as the widest duration, so "+" stays under the pointer while it is clicked on.
    int widest = 0;
    // The label of each of the 120 durations is measured, because the longest duration need not
    // have the widest text.
    for (int minutes = kMinimum; minutes <= kMaximum; minutes += kStep) {
        const QString text = ScheduleFormatting::durationLabel(minutes);
        widest = std::max(widest, label_->fontMetrics().boundingRect(QRect(), Qt::AlignCenter, text).width());
    }
    label_->setMinimumWidth(widest);
    label_->setAlignment(Qt::AlignCenter);
    row->addWidget(label_);
    row->addWidget(up_);
    row->addStretch(1);
    connect(down_, &QAbstractButton::clicked, this, [this] { step(-kStep); });
    connect(up_, &QAbstractButton::clicked, this, [this] { step(kStep); });
    refresh();
}

void DurationStepper::setMinutes(int minutes)
{
    minutes_ = minutes;
    refresh();
}

QString DurationStepper::label() const
{
    return label_->text();
}

void DurationStepper::step(int by)
{
    const int before = minutes_;
    // The step is added before clamping: 598 + 5 = 603 becomes 600, and a loaded 720 goes to 715
    // and then to 600.
    setMinutes(std::clamp(minutes_ + by, kMinimum, kMaximum));
    if (minutes_ != before)
        emit changed(minutes_);
}

void DurationStepper::refresh()
{
    label_->setText(ScheduleFormatting::durationLabel(minutes_));
    // Beyond the range one button still leads back: at 720 only − is enabled, at 3 only +.
    down_->setEnabled(minutes_ > kMinimum);
    up_->setEnabled(minutes_ < kMaximum);
}

} // namespace palomir
