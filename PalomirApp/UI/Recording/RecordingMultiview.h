#pragma once

#include <QWidget>

#include <utility>
#include <vector>

class QAbstractButton;

namespace palomir {

class AppState;
class ChannelCard;
class ChannelTelemetry;
class EmptyStateView;
class PalomirCard;
class UnlockedChannelCard;

// The Recording page's live tiles: the first that applies of "no inputs" (A), "reconfiguring"
// (B), "capture card didn't come back" with Retry (C), one capture-card channel full screen, or
// the grid of every channel with a source (capture-card tiles and the others' tiles, 1 to 4
// columns by the count, or all in one row where it is wide enough, 14 apart). A capture-card channel whose source changes during a take
// records on, and keeps its tile, until its place in the group stops. Tiles are made again only when the channels, their kinds, the
// column count or what is shown change, so a hover and a meter survive every other refresh.
class RecordingMultiview : public QWidget {
    Q_OBJECT
public:
    enum class Shows { noInputs, reconfiguring, failed, fullscreen, grid };

    static constexpr int kSpacing = 14;
    static constexpr int kMessageHeight = 420;
    static constexpr int kMessageSpacing = 16;

    RecordingMultiview(AppState& state, ChannelTelemetry& telemetry, QWidget* parent = nullptr);

    // Re-reads what to show, and every tile.
    void refresh();

    Shows shows() const { return shows_; }
    // The columns the tiles lie in now.
    int columns() const { return columnsAt(width()); }
    static int columnsFor(int channels);
    // Up to four tiles lie in one row where each is still at least this wide, rather than leaving
    // half a row empty beside the last.
    static constexpr int kMinRowTileWidth = 440;
    // The tiles shown, in channel order (one alone in full screen).
    const std::vector<QWidget*>& tiles() const { return tiles_; }
    ChannelCard* channelCard(int channel) const;
    UnlockedChannelCard* unlockedCard(int channel) const;
    // The message card shown, if any, its empty state and (card C) its Retry button.
    PalomirCard* messageCard() const { return message_; }
    EmptyStateView* messageView() const { return messageView_; }
    QAbstractButton* retryButton() const { return retry_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A tile's channel and whether it is a capture-card tile.
    using TileKey = std::pair<int, bool>;

    // Every channel with a tile in the grid, ascending.
    std::vector<TileKey> channelKeys() const;
    Shows choose(const std::vector<TileKey>& channels) const;
    void rebuild(Shows shows, std::vector<TileKey> keys);
    void showMessage(Shows shows);
    void clear();
    void refreshTiles();
    int columnsAt(int width) const;
    int columnWidth(int width) const;
    // Where each tile (or the message card) goes at `width`: rows as tall as their tallest tile,
    // each tile centred in its cell. Answers the total height.
    int layOut(int width, std::vector<QRect>& geometry) const;
    void place();

    AppState& state_;
    ChannelTelemetry& telemetry_;
    Shows shows_ = Shows::noInputs;
    bool built_ = false;
    int columns_ = 1;
    std::vector<TileKey> keys_;
    std::vector<QWidget*> tiles_;
    PalomirCard* message_ = nullptr;
    EmptyStateView* messageView_ = nullptr;
    QAbstractButton* retry_ = nullptr;
};

} // namespace palomir
