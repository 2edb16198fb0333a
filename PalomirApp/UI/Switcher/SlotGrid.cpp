/*
 * Keeps a set of tiles in step with the state's media slots. A change of either connected facet
 * runs refresh, which reuses a tile whose slot id is already known, makes one for a new id, hands
 * each tile its slot and bus flags, then gives the base grid the list in slot order. Tiles are
 * owned by id in tiles_, while compositor lookups go by slot index.
 */
#include "UI/Switcher/SlotGrid.h"

#include "Core/AppState.h"
#include "Core/SurfacesFacet.h"
#include "Core/SwitcherFacet.h"
#include "Engines/Program/ProgramCompositor.h"
#include "UI/Switcher/SlotTile.h"

#include <QEvent>

#include <algorithm>

namespace palomir {

SlotGrid::SlotGrid(AppState& state, QWidget* parent)
    : AdaptiveGrid(kColumnWidth, kSpacing, parent, kFewestColumns), state_(state)
{
    connect(&state.switcher(), &StateFacet::changed, this, &SlotGrid::refresh);
    connect(&state.surfaces(), &StateFacet::changed, this, &SlotGrid::refresh);
    refresh();
}

void SlotGrid::refresh()
{
    const auto& compositor = state_.compositor();
    std::map<UUID, SlotTile*> kept;
    std::vector<QWidget*> ordered;
    for (const MediaSlot& slot : state_.switcher().mediaSlots.get()) {
        SlotTile* shown = tile(slot.id);
        if (!shown)
            shown = new SlotTile(state_, slot, this);
        const auto layer = compositor.overlayLayers().find(slot.index);
        // A layer counts by where it is heading: one fading up from 0 to 1 is live at once, one
        // fading down to 0 no longer is.
        const bool isLive = layer != compositor.overlayLayers().end() && layer->second.target > 0;
        const auto source = ProgramCompositor::Source::slot(slot.index);
        shown->setSlot(slot, isLive, compositor.preview == source, compositor.program == source);
        kept[slot.id] = shown;
        ordered.push_back(shown);
    }
    // Deletion is deferred, so a gone tile is still valid while setItems replaces the list that
    // holds it, and while a handler of its own may still be running.
    for (auto& [id, gone] : tiles_)
        if (!kept.count(id))
            gone->deleteLater();
    tiles_ = std::move(kept);
    setItems(std::move(ordered));
    // A tile grows or shrinks with its role's controls.
    relayout();
}

// A tile whose controls came or went asks for a new height.
bool SlotGrid::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return AdaptiveGrid::event(event);
}

// Takes the lowest take control among tiles level with the first: at y 0, bottoms of 180 and 220
// give 220. An empty grid gives 0.
int SlotGrid::firstRowReach() const
{
    const auto& shown = items();
    if (shown.empty())
        return 0;
    const int top = shown.front()->y();
    int reach = 0;
    for (const QWidget* item : shown)
        if (item->y() == top)
            reach = std::max(reach, top + static_cast<const SlotTile*>(item)->takeControlsBottom());
    return reach;
}

SlotTile* SlotGrid::tile(const UUID& id) const
{
    const auto found = tiles_.find(id);
    return found == tiles_.end() ? nullptr : found->second;
}

SlotTile* SlotGrid::tileAt(std::int64_t index) const
{
    for (const auto& [id, shown] : tiles_)
        if (shown->slot().index == index)
            return shown;
    return nullptr;
}

} // namespace palomir
