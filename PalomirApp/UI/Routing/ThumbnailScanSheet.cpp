/*
 * Shows the router thumbnail scan as a dialog with two alternating blocks, progress and settings,
 * both built once in the constructor. Display state flows one way: a change in the routing or
 * capture facet calls refresh, which picks the block by whether a scan value is present and
 * rewrites its widgets from the state. Operator input goes the other way, to the scan object or
 * the router connection, and the sheet keeps no copy of it. refresh touches widgets of both
 * blocks, so it may run only after both build methods.
 */
#include "UI/Routing/ThumbnailScanSheet.h"

#include "Core/AppState.h"
#include "Core/ChannelSourcePlan.h"
#include "Core/RouterConnection.h"
#include "Core/RouterThumbnailScan.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SheetFrame.h"
#include "UI/Design/TabularText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

// The bar counts thousandths of the scan rather than inputs, so its range stays fixed whatever the
// total is.
constexpr int kScanProgressScale = 1000;
// A double, so that dividing an int slider position by it keeps the half: 5 / 2.0 is 2.5, where an
// int divisor would give 2.
constexpr double kHalvesPerSecond = 2;

} // namespace

ThumbnailScanSheet::ThumbnailScanSheet(AppState& state, QWidget* parent) : QDialog(parent), state_(state)
{
    setWindowTitle(QStringLiteral("Populate thumbnails"));
    // Closing the sheet deletes it, so it has to be created with new, and a plain pointer to it
    // kept elsewhere dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kWidth);
    SheetFrame::apply(*this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(
        PlainLabel::make(QStringLiteral("Populate thumbnails"), Font::cardTitle(), Palette::text(), false, this));
    column->addWidget(
        PlainLabel::make(QStringLiteral("Borrows a recording channel, steps through every input and keeps "
                                        "a still of each, then puts the channel back."),
                         Font::caption(), Palette::faint(), true, this));
    column->addWidget(buildProgress());
    column->addWidget(buildSettings());

    connect(&state_.routing(), &StateFacet::changed, this, &ThumbnailScanSheet::refresh);
    connect(&state_.capture(), &StateFacet::changed, this, &ThumbnailScanSheet::refresh);
    refresh();
}

QWidget* ThumbnailScanSheet::buildProgress()
{
    progress_ = new QWidget(this);
    auto* block = new QVBoxLayout(progress_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(kSpacing);
    bar_ = new QProgressBar(progress_);
    bar_->setRange(0, kScanProgressScale);
    bar_->setTextVisible(false);
    QPalette tint = bar_->palette();
    tint.setColor(QPalette::Highlight, Palette::accent());
    bar_->setPalette(tint);
    block->addWidget(bar_);
    progressLine_ = PlainLabel::make(QString(), Font::caption(), Palette::muted(), true, progress_);
    block->addWidget(progressLine_);
    countsLine_ = PlainLabel::make(QString(), Font::caption(), Palette::faint(), true, progress_);
    block->addWidget(countsLine_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    stop_ = new PalomirButton(QStringLiteral("Stop"), PalomirGhostButtonStyle {true, Palette::text()}, progress_);
    // The scan's end shows at once, not at the facet's next notice.
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        state_.routerThumbnailScan().cancelThumbnailScan();
        refresh();
    });
    buttons->addWidget(stop_);
    block->addLayout(buttons);
    return progress_;
}

QWidget* ThumbnailScanSheet::buildSettings()
{
    settings_ = new QWidget(this);
    auto* block = new QVBoxLayout(settings_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(kSpacing);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(
        PlainLabel::make(QStringLiteral("Use recording input"), Font::body(), Palette::text(), false, settings_));
    picker_ = new QComboBox(settings_);
    picker_->setAccessibleName(QStringLiteral("Use recording input"));
    connect(picker_, &QComboBox::activated, this, &ThumbnailScanSheet::pickChannel);
    pickerRow->addWidget(picker_, 1);
    block->addLayout(pickerRow);

    auto* window = new QVBoxLayout;
    window->setSpacing(kWindowSpacing);
    window->addWidget(PlainLabel::make(QStringLiteral("If you see duplicate or inaccurate images, adjust the capture "
                                                      "window between inputs below."),
                                       Font::caption(), Palette::faint(), true, settings_));
    auto* windowRow = new QHBoxLayout;
    windowRow->setSpacing(kWindowRowSpacing);
    windowRow->addWidget(
        PlainLabel::make(QStringLiteral("Capture window"), Font::body(), Palette::text(), false, settings_));
    slider_ = new QSlider(Qt::Horizontal, settings_);
    slider_->setRange(kFirstHalf, kLastHalf);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setAccessibleName(QStringLiteral("Capture window"));
    connect(slider_, &QSlider::valueChanged, this, &ThumbnailScanSheet::settleMoved);
    windowRow->addWidget(slider_, 1);
    readout_ = PlainLabel::make(QString(), Font::numeric(), Palette::muted(), false, settings_);
    // Fixed, so the slider beside it keeps its length while the value changes. The width is
    // measured on "0.0s", which fits other one-digit values as long as digits are equally wide;
    // kReadoutWidth is the lower limit.
    readout_->setFixedWidth(
        std::max(kReadoutWidth, int(std::ceil(TabularText::width(Font::numeric(), settleText(0))))));
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    windowRow->addWidget(readout_);
    window->addLayout(windowRow);
    block->addLayout(window);

    blocked_ = PlainLabel::make(QString(), Font::caption(), Palette::warn(), true, settings_);
    block->addWidget(blocked_);
    summary_ = PlainLabel::make(QString(), Font::caption(), Palette::muted(), true, settings_);
    block->addWidget(summary_);
    retry_ = new PalomirButton(QString(), PalomirGhostButtonStyle {true, Palette::text()}, settings_);
    // The misses are read at the click, not when the button was labelled, so the retry covers the
    // list as it stands then.
    connect(retry_, &QAbstractButton::clicked, this,
            [this] { state_.routerThumbnailScan().populateThumbnails(state_.routing().lastScanMisses.get()); });
    block->addWidget(retry_, 0, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout;
    close_ = new PalomirButton(QStringLiteral("Close"), PalomirGhostButtonStyle {true, Palette::text()}, settings_);
    // accept is not overridden, so this path skips the scan check in reject. It can do without it
    // because the button's block is hidden while a scan runs.
    connect(close_, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close_);
    buttons->addStretch(1);
    start_ = new PalomirButton(QStringLiteral("Start"), PalomirPrimaryButtonStyle {true, std::nullopt}, settings_);
    connect(start_, &QAbstractButton::clicked, this, [this] { state_.routerThumbnailScan().populateThumbnails(); });
    buttons->addWidget(start_);
    block->addLayout(buttons);
    return settings_;
}

QString ThumbnailScanSheet::settleText(double seconds)
{
    return QString::asprintf("%.1fs", seconds);
}

void ThumbnailScanSheet::refresh()
{
    const bool scanning = state_.routing().thumbnailScan.get().has_value();
    progress_->setVisible(scanning);
    settings_->setVisible(!scanning);
    if (scanning)
        refreshProgress();
    else
        refreshSettings();
    // The two blocks differ in content and some labels come and go, so the height is fitted again
    // after each refresh; the width stays at kWidth.
    adjustSize();
}

void ThumbnailScanSheet::refreshProgress()
{
    // Dereferences the optional unchecked: refresh calls this method only after finding a value in
    // it.
    const auto& scan = *state_.routing().thumbnailScan.get();
    // A total below 1 shows an empty bar instead of dividing by zero. The clamp keeps the value
    // within the bar's range, and the cast to double keeps the fraction: 3 of 12 gives 0.25 and a
    // bar value of 250.
    bar_->setValue(scan.total < 1 ? 0
                                  : int(std::lround(double(std::clamp(scan.done, 0, scan.total)) / scan.total
                                                    * kScanProgressScale)));
    // The label is joined on after arg has run, so a label containing "%1" is shown as written and
    // swallows no number. Inputs count from 0 in the state and from 1 on screen.
    progressLine_->setText(QStringLiteral("Input %1 \u00b7 ").arg(scan.input + 1) + QString::fromStdString(scan.label)
                           + QStringLiteral(" \u2014 %1 of %2").arg(scan.done).arg(scan.total));
    countsLine_->setText(QStringLiteral("%1 captured \u00b7 %2 with no signal").arg(scan.captured).arg(scan.noSignal));
}

void ThumbnailScanSheet::refreshSettings()
{
    const auto& capture = state_.capture();
    const auto& routing = state_.routing();
    const std::vector<int> channels =
        ChannelSourcePlan::deckLinkChannels(capture.channelSources.get(), capture.channelCount.get());
    {
        const QSignalBlocker quiet(picker_);
        // The entries are rebuilt only when the channel list differs in length, order or content,
        // since this runs at each facet change outside a scan and clearing the box would disturb
        // an open popup. An entry shows the channel plus one and carries the raw number as data:
        // channel 2 reads "Input 3".
        bool same = picker_->count() == int(channels.size());
        for (std::size_t i = 0; same && i < channels.size(); ++i)
            same = picker_->itemData(int(i)).toInt() == channels[i];
        if (!same) {
            picker_->clear();
            for (const int channel : channels)
                picker_->addItem(QStringLiteral("Input %1").arg(channel + 1), channel);
        }
        // findData gives -1 when the stored channel is not among the entries, which leaves the box
        // with nothing selected rather than showing a wrong channel.
        picker_->setCurrentIndex(picker_->findData(routing.routerScanChannel.get()));
    }
    const double settle = routing.routerScanSettle.get();
    {
        // Without the blocker, setValue could emit valueChanged, and settleMoved would write the
        // slider's rounded, range-limited position back to the state. A settle time of 1.3 s puts
        // the slider on 3 halves, while the readout, fed from the state, still says "1.3s".
        const QSignalBlocker quiet(slider_);
        slider_->setValue(int(std::lround(settle * kHalvesPerSecond)));
    }
    readout_->setText(settleText(settle));

    // One optional drives both widgets, so "Start" is disabled exactly while there is a reason to
    // show.
    const auto reason = state_.routerThumbnailScan().scanBlockedReason();
    blocked_->setVisible(reason.has_value());
    blocked_->setText(reason ? QString::fromStdString(*reason) : QString());
    start_->setEnabled(!reason);

    const auto& summary = routing.lastScanSummary.get();
    summary_->setVisible(summary.has_value());
    summary_->setText(summary ? QString::fromStdString(*summary) : QString());
    const std::size_t misses = routing.lastScanMisses.get().size();
    retry_->setVisible(summary && misses > 0);
    retry_->setText(QStringLiteral("Retry %1 with no output").arg(misses));
}

void ThumbnailScanSheet::pickChannel(int index)
{
    // Index -1 has no item data; its empty QVariant would convert to 0 and silently pick channel
    // 0.
    if (index >= 0)
        state_.routerConnection().setRouterScanChannel(picker_->itemData(index).toInt());
}

void ThumbnailScanSheet::settleMoved(int halves)
{
    // Slider positions 2 to 10 become 1.0 to 5.0 seconds. The readout is not touched here; it
    // changes with the next refresh.
    state_.routerConnection().setRouterScanSettle(halves / kHalvesPerSecond);
}

// QDialog's close event comes through here too, so closing the window during a scan is ignored as
// well: the dialog is still visible after the call.
void ThumbnailScanSheet::reject()
{
    // Escape ends nothing while a scan runs: "Close" is not shown then.
    if (!state_.routing().thumbnailScan.get())
        QDialog::reject();
}

} // namespace palomir
