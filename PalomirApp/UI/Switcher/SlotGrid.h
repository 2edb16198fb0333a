#pragma once

// A Qt header first: moc cannot read the standard <concepts> that UUID.h brings before one.
#include "UI/Switcher/AdaptiveGrid.h"

#include "Support/UUID.h"

#include <map>

namespace palomir {

class AppState;
class SlotTile;

// The slide row's grid: one SlotTile per media slot, in list order and kept by the slot's id,
// each told at every change of the switcher or the panels whether its slot is live (its lower
// third up or fading up), on preview or on programme. Main thread only.
class SlotGrid : public AdaptiveGrid {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 196;
    static constexpr int kSpacing = 12;
    // The slots a new show starts with share the row's width; more slots narrow the tiles until
    // they reach kColumnWidth. A tile's height does not follow its width.
    static constexpr int kFewestColumns = 4;

    // `state` must outlive the grid.
    explicit SlotGrid(AppState& state, QWidget* parent = nullptr);

    void refresh();
    SlotTile* tile(const UUID& id) const;
    // The tile of the slot with that index, if shown.
    SlotTile* tileAt(std::int64_t index) const;
    // How far down the grid the first row's take controls reach: an operator must see them.
    int firstRowReach() const;

protected:
    bool event(QEvent* event) override;

private:
    AppState& state_;
    std::map<UUID, SlotTile*> tiles_;
};

} // namespace palomir
