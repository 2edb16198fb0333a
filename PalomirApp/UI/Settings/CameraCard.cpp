/*
 * Puts the camera list on a settings card, with a scrolling grid or an empty state and two buttons
 * below. The camera facet drives refresh, which hands the list to the grid; the grid calls back
 * into the factory given here whenever it needs a tile. Edits and removals from a tile go to the
 * camera upkeep object rather than to the grid.
 */
#include "UI/Settings/CameraCard.h"

#include "Core/AppState.h"
#include "Core/CameraAdoption.h"
#include "Core/CameraListUpkeep.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Settings/CameraGrid.h"
#include "UI/Settings/CameraGridTile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include <algorithm>

namespace palomir {

CameraCard::CameraCard(AppState& state, std::function<void()> discover, QWidget* parent)
    : SettingsCard(parent)
    , state_(state)
    , openDiscovery_(std::move(discover))
    , scroll_(new QScrollArea(this))
    , grid_(nullptr)
    , empty_(new EmptyStateView(QStringLiteral("No cameras"),
                                QStringLiteral("Add one by hand, or discover what is on this network."),
                                std::nullopt, this))
    , add_(ghostButton(QStringLiteral("+ Add camera")))
    , discover_(new PalomirButton(QStringLiteral("Discover"), PalomirPrimaryButtonStyle {true, std::nullopt}))
{
    scroll_->setFrameShape(QFrame::NoFrame);
    // The grid sizes itself during its own layout, so the scroll area must not stretch it to the
    // viewport.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_ = new CameraGrid(
        *scroll_,
        [this](const Camera& camera, QWidget* parent) {
            // The id is copied because the removal callback runs long after the camera reference
            // passed to this factory may have ended.
            const UUID id = camera.id;
            return new CameraGridTile(
                state_, camera, state_.capture().channelCount.get(),
                [this](const Camera& edited) { state_.cameraListUpkeep().update(edited); },
                [this, id] {
                    // Looks the tile up at removal time, so the record removed is the one the tile
                    // holds then, not the one it was created with. If the tile is already gone,
                    // nothing happens.
                    if (CameraGridTile* tile = grid_->tile(id))
                        state_.cameraListUpkeep().remove(tile->camera());
                },
                parent);
        });
    scroll_->setWidget(grid_);
    // Has to follow setWidget, which switches the grid's background filling on.
    grid_->setAutoFillBackground(false);

    addRow(title(QStringLiteral("Cameras")));
    addRow(scroll_, kTitleGap);
    addRow(empty_);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(kActionSpacing);
    actions->addWidget(add_);
    actions->addWidget(discover_);
    actions->addStretch(1);
    addRow(actions, kActionsGap);
    contentLayout()->addStretch(1);

    connect(add_, &QAbstractButton::clicked, this, [this] { state_.cameraListUpkeep().addCamera(); });
    connect(discover_, &QAbstractButton::clicked, this, &CameraCard::startDiscovery);
    connect(&state_.cameras(), &StateFacet::changed, this, &CameraCard::refresh);
    // The capture facet changes with every recorder status; only its channel count matters here.
    connect(&state_.capture(), &StateFacet::changed, this, [this] {
        if (state_.capture().channelCount.get() != channelCount_)
            refresh();
    });
    refresh();
}

void CameraCard::refresh()
{
    const auto& cameras = state_.cameras().cameras.get();
    scroll_->setVisible(!cameras.empty());
    empty_->setVisible(cameras.empty());
    // Remembered for the capture handler: with 4 stored, a status change that still reports 4 is
    // ignored, while 8 triggers a refresh.
    channelCount_ = state_.capture().channelCount.get();
    grid_->setCameras(cameras, channelCount_);
}

void CameraCard::startDiscovery()
{
    state_.cameraAdoption().startDiscovery();
    // Called unchecked, so the constructor must be given a callable; an empty std::function would
    // throw here.
    openDiscovery_();
}

} // namespace palomir
