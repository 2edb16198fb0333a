#pragma once

#include "UI/Design/KeyedRows.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Streaming/DestinationRow.h"
#include "UI/Streaming/DestinationSheet.h"

#include <QPointer>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace palomir {

class AppState;
class PalomirButton;
class StreamEngine;

// The streaming destinations: "Add" opening the editor sheet, then either the empty text or one
// row per destination in the list's order (kept by id across changes, so an open sheet or
// confirmation survives), divided by lines. While the stream connects, runs or stops the list is
// locked. Follows the streaming facet and the stream engine. Main thread only.
class DestinationsCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 18;
    static constexpr qreal kRadius = 14;
    static constexpr int kEmptyGap = 6;
    static constexpr int kListGap = 8;
    static constexpr const char* kEmpty =
        "No destinations yet. Add a YouTube, Facebook, Twitch or custom RTMP address.";

    // `state` must outlive the card.
    explicit DestinationsCard(AppState& state, QWidget* parent = nullptr);

    // True while the stream engine connects, is live or stops.
    static bool isLocked(const StreamEngine& engine);

    const std::vector<DestinationRow*>& rows() const { return rows_.rows(); }
    // The dividers in order, one after each row but the last.
    const std::vector<QWidget*>& dividers() const { return rows_.dividers(); }
    QLabel& emptyText() const { return *empty_; }
    PalomirButton& addButton() const { return *add_; }
    DestinationSheet* addingSheet() const { return adding_; }

private:
    void refresh();
    void add();

    AppState& state_;
    StreamEngine& engine_;
    PalomirButton* add_;
    QLabel* empty_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    KeyedRows<DestinationRow, &DestinationRow::destination> rows_;
    QPointer<DestinationSheet> adding_;
};

} // namespace palomir
