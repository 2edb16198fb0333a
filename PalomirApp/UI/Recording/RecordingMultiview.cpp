/*
 * Decides what the live area shows, builds the widgets for it and positions them by hand.
 * refresh() is the entry point: it collects the channel keys, picks a mode, and then either
 * rebuilds everything or refreshes the existing tiles. Either way ends in place(), which takes its
 * rectangles from layOut(); heightForWidth() uses the same calculation, so the height reported and
 * the height used agree. The tiles and the message card are never there together, as clear()
 * removes both before a rebuild.
 */
#include "UI/Recording/RecordingMultiview.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Recording/ChannelCard.h"
#include "UI/Recording/UnlockedChannelCard.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {

constexpr qreal kMessageRadius = 14;
// The height depends on the width, so sizeHint() has to assume one.
constexpr int kMultiviewDefaultWidth = 900;

} // namespace

RecordingMultiview::RecordingMultiview(AppState& state, ChannelTelemetry& telemetry, QWidget* parent)
    : QWidget(parent), state_(state), telemetry_(telemetry)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refresh();
}

// Gives the smallest square grid that holds the tiles, up to 3 by 3: 2 to 4 channels take 2
// columns, 5 to 9 take 3. From 10 on it stays at 4 columns and only rows are added.
int RecordingMultiview::columnsFor(int channels)
{
    if (channels <= 1)
        return 1;
    if (channels <= 4)
        return 2;
    if (channels <= 9)
        return 3;
    return 4;
}

// A channel whose group place records on after its source changed keeps a capture-card tile
// until that place stops: its file is still growing.
std::vector<RecordingMultiview::TileKey> RecordingMultiview::channelKeys() const
{
    const auto& sources = state_.capture().channelSources.get();
    const std::vector<int> recordingOn = state_.isoRecording().channelsRecordingPastTheirSource();
    std::vector<int> channels = state_.channelStatus().activeChannels();
    // A channel can be in both lists, so the merged list is sorted and its duplicates dropped: 1,
    // 3 and 2, 3 give 1, 2, 3.
    channels.insert(channels.end(), recordingOn.begin(), recordingOn.end());
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    std::vector<TileKey> keys;
    for (const int channel : channels) {
        // recordingOn is searched as it was returned, so it has to arrive in ascending order; the
        // sort above covers only the merged list.
        const auto source = sources.find(channel);
        const bool deckLink = (source != sources.end() && source->second.kind == VideoSource::Kind::deckLink) ||
                              std::binary_search(recordingOn.begin(), recordingOn.end(), channel);
        keys.emplace_back(channel, deckLink);
    }
    return keys;
}

// The order of the checks is the priority. Telemetry that still has channels keeps the tiles up
// even while the recorder is preparing or has failed.
RecordingMultiview::Shows RecordingMultiview::choose(const std::vector<TileKey>& channels) const
{
    const auto& capture = state_.capture();
    if (channels.empty())
        return Shows::noInputs;
    const bool noSnapshots = telemetry_.channels().empty();
    const PalomirRecorderState recorder = capture.recorderState.get();
    // Channels outside the capture-card group still have pictures to show, so the reconfiguring
    // card appears only when there are none.
    if (noSnapshots && state_.isoRecording().unlockedChannels().empty() && recorder == PALOMIR_RECORDER_PREPARING)
        return Shows::reconfiguring;
    if (recorder == PALOMIR_RECORDER_FAILED && noSnapshots)
        return Shows::failed;
    // Only a capture-card channel goes full screen; any other setting is ignored, and kept.
    if (const auto fullscreen = capture.fullscreenChannel.get())
        if (std::find(channels.begin(), channels.end(), TileKey {*fullscreen, true}) != channels.end())
            return Shows::fullscreen;
    return Shows::grid;
}

void RecordingMultiview::refresh()
{
    // The keys are cut down to what will really be shown before they are compared. With channel 2
    // full screen, a newly added channel 5 leaves the keys the same, and the tile isn't rebuilt.
    std::vector<TileKey> keys = channelKeys();
    const Shows shows = choose(keys);
    if (shows == Shows::fullscreen)
        keys = {{*state_.capture().fullscreenChannel.get(), true}};
    else if (shows != Shows::grid)
        keys.clear();
    const int columns = shows == Shows::grid ? columnsFor(static_cast<int>(keys.size())) : 1;
    // built_ matters on the first call: with no inputs, the mode, keys and column count all equal
    // their initial values, and without the flag the message card would never be made.
    if (!built_ || shows != shows_ || keys != keys_ || columns != columns_) {
        columns_ = columns;
        rebuild(shows, std::move(keys));
    } else {
        refreshTiles();
    }
    // The Retry button exists only on the failure card. The recorder's message can change without
    // a rebuild, so it is read again on each refresh, with a standard text when it is empty.
    if (retry_)
        messageView_->messageLabel()->setText(
            QString::fromStdString(state_.capture().recorderMessage.get()).isEmpty()
                ? QStringLiteral("Reopening the capture card failed. Retry, or check that nothing else has it open.")
                : QString::fromStdString(state_.capture().recorderMessage.get()));
}

void RecordingMultiview::clear()
{
    for (QWidget* tile : tiles_)
        delete tile;
    tiles_.clear();
    // The message view and the Retry button are descendants of the card and are deleted with it,
    // so their pointers only need resetting.
    delete message_;
    message_ = nullptr;
    messageView_ = nullptr;
    retry_ = nullptr;
}

void RecordingMultiview::rebuild(Shows shows, std::vector<TileKey> keys)
{
    clear();
    built_ = true;
    shows_ = shows;
    keys_ = std::move(keys);
    for (const auto& [channel, deckLink] : keys_) {
        // The cast gives both branches of the conditional a common pointer type.
        QWidget* tile = deckLink ? static_cast<QWidget*>(new ChannelCard(state_, telemetry_, channel,
                                                                          shows_ == Shows::fullscreen, this))
                                 : new UnlockedChannelCard(state_, channel, this);
        tiles_.push_back(tile);
        tile->show();
    }
    if (shows_ != Shows::grid && shows_ != Shows::fullscreen)
        showMessage(shows_);
    // Tells the parent layout that the size hints may have changed; place() then positions the new
    // widgets, as no layout manages them.
    updateGeometry();
    place();
}

void RecordingMultiview::showMessage(Shows shows)
{
    message_ = new PalomirCard(0, kMessageRadius, std::nullopt, this);
    auto* content = new QWidget(message_);
    content->setMinimumHeight(kMessageHeight);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(kMessageSpacing);
    // Together with the stretch at the end, this centres the message vertically in the card.
    column->addStretch(1);
    switch (shows) {
    case Shows::noInputs:
        messageView_ = new EmptyStateView(QStringLiteral("No inputs are open"),
                                          QStringLiteral("Tick an input on the left and its picture appears here."),
                                          Symbol::RectangleOnRectangleSlash, content);
        break;
    case Shows::reconfiguring:
        messageView_ = new EmptyStateView(
            QStringLiteral("Reconfiguring inputs…"),
            QStringLiteral("The capture card has to release and reopen every channel together when one of them changes. "
                           "This is normally a couple of seconds."),
            Symbol::ArrowTriangle2Circlepath, content);
        break;
    // rebuild() calls this only for the three message modes, so the default is the failure card.
    // Its detail text starts empty and is filled in by refresh() straight after the rebuild.
    default:
        messageView_ = new EmptyStateView(QStringLiteral("Capture card didn't come back"), QString(),
                                          Symbol::ExclamationmarkTriangle, content);
        retry_ = new PalomirButton(QStringLiteral("Retry"), PalomirPrimaryButtonStyle {true, std::nullopt}, content);
        connect(retry_, &QAbstractButton::clicked, this, [this] { state_.isoRecording().prepare(); });
        break;
    }
    column->addWidget(messageView_);
    if (retry_)
        column->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    message_->contentLayout()->addWidget(content);
    message_->show();
}

void RecordingMultiview::refreshTiles()
{
    for (QWidget* tile : tiles_) {
        if (auto* card = qobject_cast<ChannelCard*>(tile))
            card->refresh();
        else if (auto* unlocked = qobject_cast<UnlockedChannelCard*>(tile))
            unlocked->refresh();
    }
    // A detail or fault line can change a tile's height: placing sets the new minimum height, which
    // lays the page out again only then.
    place();
}

// Answers null when the channel has no capture-card tile at present, which includes the other
// channels while one is full screen.
ChannelCard* RecordingMultiview::channelCard(int channel) const
{
    for (QWidget* tile : tiles_)
        if (auto* card = qobject_cast<ChannelCard*>(tile); card && card->operatorChannel() == channel)
            return card;
    return nullptr;
}

UnlockedChannelCard* RecordingMultiview::unlockedCard(int channel) const
{
    for (QWidget* tile : tiles_)
        if (auto* card = qobject_cast<UnlockedChannelCard*>(tile); card && card->channel() == channel)
            return card;
    return nullptr;
}

int RecordingMultiview::columnsAt(int width) const
{
    const int tiles = static_cast<int>(tiles_.size());
    // Applies to 3 or 4 tiles, which otherwise take 2 columns. Three tiles need 3 * 440 + 2 * 14 =
    // 1348: at that width they share a row, at 1347 they go back to two columns.
    if (shows_ == Shows::grid && tiles > columns_ && tiles <= 4
        && width - (tiles - 1) * kSpacing >= tiles * kMinRowTileWidth)
        return tiles;
    return columns_;
}

int RecordingMultiview::columnWidth(int width) const
{
    const int columns = columnsAt(width);
    // The gaps come off before dividing: 900 with 2 columns gives (900 - 14) / 2 = 443. Division
    // rounds down, so a few pixels may stay free at the right, and the lower bound of 1 covers
    // widths smaller than the gaps.
    return std::max(1, (width - (columns - 1) * kSpacing) / columns);
}

// Only calculates and moves nothing, so it can also answer for a width the widget doesn't have. It
// yields one rectangle for the message card, or one for each tile in tile order.
int RecordingMultiview::layOut(int width, std::vector<QRect>& geometry) const
{
    geometry.clear();
    if (message_) {
        const int height = message_->sizeHint().height();
        geometry.emplace_back(0, 0, width, height);
        return height;
    }
    const int column = columnWidth(width);
    const auto columns = static_cast<std::size_t>(columnsAt(width));
    int top = 0;
    for (std::size_t first = 0; first < tiles_.size(); first += columns) {
        const std::size_t end = std::min(tiles_.size(), first + columns);
        int rowHeight = 0;
        // A row's tiles share its top, so their pictures line up whatever rows each has below.
        for (std::size_t i = first; i < end; ++i) {
            const int height = tiles_[i]->heightForWidth(column);
            geometry.emplace_back(static_cast<int>(i - first) * (column + kSpacing), top, column, height);
            rowHeight = std::max(rowHeight, height);
        }
        top += rowHeight + kSpacing;
    }
    // Each row adds a gap after itself, so the last one is taken off: rows of 300 and 320 reach
    // 648 and give 634. With no tiles the result would be -14, hence the lower bound.
    return std::max(0, top - kSpacing);
}

void RecordingMultiview::place()
{
    std::vector<QRect> geometry;
    // The page's row lays the area out by its minimum: the tiles' height at this width.
    const int height = layOut(width(), geometry);
    // A resize also leads here, and a height that no longer changes lets the exchange with the
    // parent layout settle.
    if (minimumHeight() != height)
        setMinimumHeight(height);
    if (message_) {
        message_->setGeometry(geometry.front());
        return;
    }
    // layOut() filled the list from the same tiles in the same order, so the indices match.
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setGeometry(geometry[i]);
}

int RecordingMultiview::heightForWidth(int width) const
{
    std::vector<QRect> geometry;
    return layOut(width, geometry);
}

QSize RecordingMultiview::sizeHint() const { return {kMultiviewDefaultWidth, heightForWidth(kMultiviewDefaultWidth)}; }

// The real lower limit is the minimum height that place() sets; the width has none of its own.
QSize RecordingMultiview::minimumSizeHint() const { return {0, 0}; }

// A new width can change the column count and the tiles' heights, so everything is placed again.
void RecordingMultiview::resizeEvent(QResizeEvent*) { place(); }

} // namespace palomir
