/*
 * Shows how one capture channel is wired and turns clicks on its arm button into arm or disarm
 * requests. On each refresh three static lookups find the channel's output, whether it is the
 * armed one and which input is patched to it; the first two results are kept for the click
 * handler. The row never changes its armed state on a click: it calls the callback and takes the
 * outcome from the next refresh.
 */
#include "UI/Routing/ChannelWiringRow.h"

#include "UI/Design/Divider.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Routing/ArmButton.h"
#include "UI/Shared/ChannelRow.h"

#include <QHBoxLayout>
#include <QLabel>

namespace palomir {

ChannelWiringRow::ChannelWiringRow(AppState& state, int channel, Arm arm, QWidget* parent)
    : QWidget(parent)
    , channel_(channel)
    , armAction_(std::move(arm))
    , number_(new TabularLabel(Font::numeric(), Palette::muted(), Qt::AlignRight | Qt::AlignVCenter, this))
    , source_(new ChannelRow(state, channel, this))
    , divider_(new Divider(this))
    , arm_(new ArmButton(this))
    , noRouter_(PlainLabel::make(QString::fromUtf8("No router in this channel's path \u2014 patched directly above"),
                                 Font::caption(), Palette::faint(), false, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    row->setSpacing(kSpacing);
    number_->setText(QString::number(channel + 1));
    number_->setFixedWidth(kNumberWidth);
    row->addWidget(number_);
    source_->setFixedWidth(kSourceWidth);
    row->addWidget(source_);
    divider_->setFixedSize(Divider::kHeight, kDividerHeight);
    row->addWidget(divider_);
    row->addWidget(arm_, 1);
    row->addWidget(noRouter_);
    // Takes up the spare width while the arm button is hidden, so the note stays at the left.
    row->addStretch(0);
    divider_->hide();
    arm_->hide();
    noRouter_->hide();
    // Reads armed_ and output_ at click time, so it acts on the latest refresh.
    connect(arm_, &QAbstractButton::clicked, this, [this] {
        if (armed_)
            armAction_(std::nullopt);
        else if (output_)
            armAction_(output_);
    });
}

void ChannelWiringRow::refresh(const Inputs& inputs)
{
    source_->refresh(inputs.offered);
    output_ = output(inputs.sources, inputs.destinations, channel_);
    armed_ = isArmed(output_, inputs.armed);
    divider_->setVisible(output_.has_value());
    arm_->setVisible(output_.has_value());
    // A channel without a source entry shows neither the button nor the note.
    noRouter_->setVisible(!output_ && inputs.sources.count(channel_));
    if (!output_)
        return;
    const auto input = patchedInput(inputs.router, output_);
    arm_->setPatch(input ? std::optional(QString::fromStdString(inputs.router.inputLabel(*input))) : std::nullopt,
                   QString::fromStdString(inputs.router.outputLabel(*output_)), armed_);
}

// With destinations {4, 7}, channel 1 gets 7 and channel 2 gets none. A negative channel is
// refused before the cast, which would turn it into a huge index.
std::optional<int> ChannelWiringRow::output(const std::map<int, VideoSource>& sources,
                                            const std::vector<int>& destinations, int channel)
{
    const auto source = sources.find(channel);
    if (source == sources.end() || source->second.kind != VideoSource::Kind::deckLink || channel < 0
        || std::size_t(channel) >= destinations.size())
        return std::nullopt;
    return destinations[std::size_t(channel)];
}

std::optional<int> ChannelWiringRow::patchedInput(const VideohubState& router, std::optional<int> output)
{
    if (!output)
        return std::nullopt;
    const auto entry = router.routing.find(*output);
    if (entry == router.routing.end())
        return std::nullopt;
    return int(entry->second);
}

bool ChannelWiringRow::isArmed(std::optional<int> output, std::optional<int> armed)
{
    // Two empty optionals compare equal, so without the first test a row with no output would
    // count as armed whenever nothing is armed.
    return output && output == armed;
}

} // namespace palomir
