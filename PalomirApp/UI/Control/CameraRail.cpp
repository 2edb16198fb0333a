/*
 * Keeps the rail's tiles in step with the camera list and the selection held in AppState. A change
 * there runs refresh, which matches tiles to cameras by id and hands the grid the new order.
 * Clicks and digit keys go the other way, into the camera driving's select; a tile's mark changes
 * only when refresh next reads the selection. The digit keys work between appear and leave.
 */
#include "UI/Control/CameraRail.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "UI/Control/CameraRailGrid.h"
#include "UI/Control/CameraRailTile.h"
#include "UI/Design/SectionTitle.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace palomir {

namespace {
constexpr qreal kRailPadding = 10;
constexpr qreal kRailRadius = 20;
constexpr int kRailSpacing = 8;
constexpr int kRailTitleInset = 4;
} // namespace

CameraRail::CameraRail(AppState& state, QWidget* parent)
    : PalomirCard(kRailPadding, kRailRadius, std::nullopt, parent)
    , state_(state)
    , dropDelegate_(state)
    , scrollArea_(new QScrollArea(this))
    , grid_(new CameraRailGrid)
{
    auto* layout = contentLayout();
    layout->setSpacing(kRailSpacing);
    auto* title = new QHBoxLayout;
    title->setContentsMargins(kRailTitleInset, 0, kRailTitleInset, 0);
    title->addWidget(new SectionTitle(tr("Cameras"), this));
    title->addStretch();
    layout->addLayout(title);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->viewport()->setAutoFillBackground(false);
    // The grid was made without a parent, and the scroll area owns it from here. setWidget also
    // turns the grid's background fill on, so the call that turns it off has to come after.
    scrollArea_->setWidget(grid_);
    grid_->setAutoFillBackground(false);
    layout->addWidget(scrollArea_, 1);
    connect(&state.cameras(), &StateFacet::changed, this, &CameraRail::refresh);
    refresh();
}

void CameraRail::appear()
{
    // Both callbacks read the list when a key is pressed, not when the rail appears. The index is
    // the camera number less one: digit 3 gives index 2.
    hotkeys_.start([this] { return int(state_.cameras().cameras.get().size()); },
        [this](int index) {
            const auto& cameras = state_.cameras().cameras.get();
            if (index >= 0 && index < int(cameras.size()))
                state_.cameraDriving().select(cameras[std::size_t(index)].id);
        });
}

void CameraRail::leave()
{
    hotkeys_.stop();
}

CameraRailTile* CameraRail::tile(const UUID& camera) const
{
    const auto found = tiles_.find(camera);
    return found == tiles_.end() ? nullptr : found->second;
}

// Moves each tile still wanted from tiles_ to kept, so what is left in tiles_ belongs to cameras
// that are gone. With tiles A, B, C and a list of C, A, D, C and A are reused as numbers 1 and 2,
// D is made as 3 and B is deleted.
void CameraRail::refresh()
{
    const auto& cameras = state_.cameras().cameras.get();
    const auto& selected = state_.cameras().selectedCameraID.get();
    std::map<UUID, CameraRailTile*> kept;
    std::vector<CameraRailTile*> ordered;
    for (std::size_t index = 0; index < cameras.size(); ++index) {
        const Camera& camera = cameras[index];
        const int number = int(index) + 1;
        const bool active = selected == camera.id;
        CameraRailTile* tile = nullptr;
        // A second entry with an id already handled takes neither branch, as its tile is in kept
        // by then; it gets no tile but still uses up a number.
        if (auto found = tiles_.find(camera.id); found != tiles_.end()) {
            tile = found->second;
            tiles_.erase(found);
            tile->setCamera(camera, number, active);
        } else if (!kept.count(camera.id)) {
            tile = new CameraRailTile(state_, dropDelegate_, camera, number, active, grid_);
            // The connection outlives this pass, so it captures a copy of the id rather than the
            // reference into the list.
            const UUID id = camera.id;
            connect(tile, &CameraRailTile::activated, this, [this, id] { state_.cameraDriving().select(id); });
        }
        if (tile) {
            kept.emplace(camera.id, tile);
            ordered.push_back(tile);
        }
    }
    // New tiles were made before these are freed, so none can share an address with a deleted one
    // and pass for it when the grid compares pointers.
    for (auto& [id, gone] : tiles_)
        delete gone;
    tiles_ = std::move(kept);
    // Under a drag the tiles glide to their new places.
    grid_->setTiles(std::move(ordered), dropDelegate_.dragging().has_value());
}

} // namespace palomir
