/*
 * Builds the Home page once and then keeps it in step with the application state. A change in the
 * cameras facet refreshes the whole page, one in the surfaces facet only the statistics. Tiles and
 * the picture views of hidden cameras are diffed by camera id, so a camera that stays in its group
 * keeps its widget. Buttons and tile signals call operations on the state and leave the page's own
 * widgets alone.
 */
#include "UI/Home/HomeView.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/CameraListUpkeep.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Design/StatTile.h"
#include "UI/Home/CameraTile.h"
#include "UI/Home/HomeCameraGrid.h"
#include "UI/Shared/CameraCountText.h"
#include "UI/Shared/DiscoverySheet.h"
#include "UI/Shared/KeyboardHintStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <set>

namespace palomir {

HomeView::HomeView(AppState& state, QWidget* parent)
    : Page(parent)
    , state_(state)
    , dropDelegate_(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionSpacing);
    column->addWidget(buildHero());
    hintStrip_ = new KeyboardHintStrip(state.keyboard(), this);
    column->addWidget(hintStrip_);
    column->addWidget(buildStats());
    column->addWidget(buildCameraSection());
    column->addStretch(1);

    // The builders above create the buttons connected here and the widgets that refresh() writes
    // to, so both steps have to come after them.
    connect(enter_, &QAbstractButton::clicked, this, [this] { state_.settings().tab.set(ContentTabs::Tab::control); });
    connect(addCamera_, &QAbstractButton::clicked, this, [this] { state_.cameraListUpkeep().addCamera(); });
    connect(discover_, &QAbstractButton::clicked, this, &HomeView::showDiscovery);
    connect(&state.cameras(), &StateFacet::changed, this, &HomeView::refresh);
    connect(&state.surfaces(), &StateFacet::changed, this, &HomeView::refreshStats);
    refresh();
}

HomeView::~HomeView() = default;

QWidget* HomeView::buildHero()
{
    auto* hero = new QWidget(this);
    auto* row = new QHBoxLayout(hero);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kHeroSpacing);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(kHeroTitleSpacing);
    titles->addWidget(PlainLabel::make(QStringLiteral("Control room"), Font::heroTitle(), Palette::text(), false, hero));
    auto* subtitle = PlainLabel::make(
        QStringLiteral("Proportional pan, tilt, zoom, focus and iris from any supported controller."),
        Font::inter(kSubtitleSize, Font::regular), Palette::muted(), true, hero);
    subtitle->setMaximumWidth(kSubtitleWidth);
    titles->addWidget(subtitle);
    // The titles take the room the button leaves, so the subtitle wraps only past its 520; past
    // that the gap takes it, keeping the titles on the page's left edge and the button on its right.
    row->addLayout(titles, 1);
    row->addSpacing(kHeroMinimumGap);
    row->addStretch(0);
    enter_ = new PalomirButton(QStringLiteral("Enter Control Room →"), PalomirPrimaryButtonStyle {false, std::nullopt},
                               hero);
    enter_->setDisabledOpacity(kEnterDisabledOpacity);
    row->addWidget(enter_, 0, Qt::AlignTop);
    return hero;
}

QWidget* HomeView::buildStats()
{
    auto* stats = new QWidget(this);
    auto* row = new QHBoxLayout(stats);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kStatsSpacing);
    // Both values start empty; refreshStats() fills them before the constructor ends.
    controllerStat_ = new StatTile(QStringLiteral("Controller"), QString(), std::nullopt, stats);
    camerasStat_ = new StatTile(QStringLiteral("Cameras"), QString(), std::nullopt, stats);
    row->addWidget(controllerStat_, 0, Qt::AlignVCenter);
    row->addWidget(camerasStat_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return stats;
}

QWidget* HomeView::buildCameraSection()
{
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCameraSectionSpacing);
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionTitle(QStringLiteral("Cameras"), section), 0, Qt::AlignVCenter);
    header->addStretch(1);
    addCamera_ = new PalomirButton(QStringLiteral("Add camera"), PalomirGhostButtonStyle {true, Palette::text()}, section);
    discover_ = new PalomirButton(QStringLiteral("Discover"), PalomirGhostButtonStyle {true, Palette::text()}, section);
    header->addWidget(addCamera_, 0, Qt::AlignVCenter);
    header->addWidget(discover_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    emptyCard_ = new PalomirCard(kEmptyCardPadding, kEmptyCardRadius, std::nullopt, section);
    emptyCard_->contentLayout()->addWidget(new EmptyStateView(
        QStringLiteral("No cameras yet"),
        QStringLiteral("Add a camera by hand, or run discovery to find what is on this network. Discovery only listens "
                       "and opens connections — it never sends a command that could move a camera."),
        Symbol::VideoSlash, emptyCard_));
    column->addWidget(emptyCard_);
    // Card and grid follow each other in the column, and refreshCameras() shows exactly one of
    // them at a time.
    grid_ = new HomeCameraGrid(section);
    column->addWidget(grid_);
    hiddenLine_ = PlainLabel::make(QString(), Font::caption(), Palette::faint(), true, section);
    column->addWidget(hiddenLine_);
    return section;
}

QString HomeView::hiddenLineText(const std::vector<Camera>& hidden)
{
    QStringList names;
    for (const auto& camera : hidden)
        names.push_back(QString::fromStdString(camera.name));
    return CameraCountText::of(int(hidden.size())) + QStringLiteral(" not shown — no signal: ")
        + names.join(QStringLiteral(", "));
}

// Gives nullptr for an unknown id and also for a camera listed as without signal, since such a
// camera has no tile.
CameraTile* HomeView::tile(const UUID& id) const
{
    const auto found = tiles_.find(id);
    return found == tiles_.end() ? nullptr : found->second;
}

void HomeView::refresh()
{
    refreshHero();
    refreshStats();
    refreshCameras();
}

void HomeView::refreshHero()
{
    const bool selected = state_.cameraDriving().selectedCamera().has_value();
    enter_->setEnabled(selected);
    // The tooltip tells why the button is disabled, so it is cleared as soon as a camera is
    // selected.
    enter_->setToolTip(selected ? QString() : QString::fromLatin1(kChooseCameraFirst));
    hintStrip_->setVisible(selected);
}

void HomeView::refreshStats()
{
    const auto& controllers = state_.surfaces().controllerNames.get();
    // With several controllers only the first name is shown; with none, a dash.
    controllerStat_->setValue(controllers.empty() ? QStringLiteral("—") : QString::fromStdString(controllers.front()));
    // Counts the hidden cameras too: with five cameras, two of them without signal, it reads 5
    // above three tiles.
    camerasStat_->setValue(QString::number(state_.cameras().cameras.get().size()));
}

void HomeView::refreshCameras()
{
    const auto& cameras = state_.cameras().cameras.get();
    const auto& withoutSignal = state_.cameras().camerasWithoutSignal.get();
    std::vector<Camera> visible;
    std::vector<Camera> hidden;
    // Both groups keep the order of the state's list, which becomes the order of the tiles and of
    // the names in the hidden line.
    for (const auto& camera : cameras)
        (withoutSignal.count(camera.id) ? hidden : visible).push_back(camera);

    // Tests the whole list, not the visible part: when every camera lacks a signal the card stays
    // away, the grid is empty and the line below names the cameras.
    emptyCard_->setVisible(cameras.empty());
    grid_->setVisible(!cameras.empty());
    // Runs before refreshHiddenFeeds(), so a camera whose signal is back has its tile before its
    // hidden view is deleted.
    refreshTiles(visible);
    hiddenLine_->setVisible(!hidden.empty());
    hiddenLine_->setText(hidden.empty() ? QString() : hiddenLineText(hidden));
    refreshHiddenFeeds(hidden);
}

// Brings the tiles in line with the visible cameras in three steps: delete those no longer shown,
// create or update the rest in order, then hand the list to the grid if it differs.
void HomeView::refreshTiles(const std::vector<Camera>& visible)
{
    // Comparing pointers with the grid's list is not enough, because a new tile can be allocated
    // at a deleted one's address; this flag records every deletion and creation.
    bool membershipChanged = false;
    std::set<UUID> shown;
    for (const auto& camera : visible)
        shown.insert(camera.id);
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        // The grid still holds this pointer until setTiles() below, so nothing in between may lay
        // the grid out or use its tiles.
        delete it->second;
        it = tiles_.erase(it);
        membershipChanged = true;
    }
    const auto selected = state_.cameras().selectedCameraID.get();
    std::vector<CameraTile*> ordered;
    for (const auto& camera : visible) {
        const auto number = state_.cameraDriving().cameraNumber(camera.id);
        const bool active = selected == camera.id;
        // One lookup serves both cases: a known id yields its existing tile, a new one an empty
        // slot that is filled at once.
        auto [it, isNew] = tiles_.try_emplace(camera.id, nullptr);
        if (isNew) {
            it->second = makeTile(camera);
            membershipChanged = true;
        }
        // A new tile was made without a number and inactive, so it needs this call as much as a
        // kept one does.
        it->second->setCamera(camera, number, active);
        ordered.push_back(it->second);
    }
    // A new name, number or selection alone ends here, leaving the layout and tab order untouched.
    // A changed order of the same cameras goes on, as the pointers then differ in sequence.
    if (!membershipChanged && ordered == grid_->tiles())
        return;
    // Must precede the tab order: setTabOrder() needs both widgets in the same window, and a new
    // tile joins this one only when the grid becomes its parent.
    grid_->setTiles(ordered);
    // Tab runs through the tiles in grid order, after the section's buttons.
    QWidget* previous = discover_;
    for (auto* tile : ordered) {
        setTabOrder(previous, tile);
        previous = tile;
    }
}

CameraTile* HomeView::makeTile(const Camera& camera)
{
    // The grid takes it in, parented and shown, when it places it.
    auto* tile = new CameraTile(state_, dropDelegate_, camera, std::nullopt, false);
    // Copied for the lambda, since the reference is only good for this call while the tile lives
    // on.
    const UUID id = camera.id;
    connect(tile, &CameraTile::activated, this, [this, id] { openCamera(id); });
    // The camera is read from the tile when the signal arrives, because setCamera() may have
    // updated it since the tile was made.
    connect(tile, &CameraTile::removeRequested, this, [this, tile] { state_.cameraListUpkeep().remove(tile->camera()); });
    connect(tile, &CameraTile::renamed, this, [this](const Camera& renamed) { state_.cameraListUpkeep().update(renamed); });
    return tile;
}

// Each hidden camera keeps a picture view of no size, never shown, whose picture path runs from
// the moment it is made: its RTSP picture clears the camera's mark once it plays.
void HomeView::refreshHiddenFeeds(const std::vector<Camera>& hidden)
{
    // Views still needed move from the old map to this one, so what remains in the old map is to
    // be deleted. From A and B to hidden cameras B and C: B moves over, C is created, A is left
    // and goes.
    std::map<UUID, CameraFeedView*> kept;
    for (const auto& camera : hidden) {
        auto found = hiddenFeeds_.find(camera.id);
        CameraFeedView* feed = nullptr;
        if (found == hiddenFeeds_.end()) {
            feed = new CameraFeedView(state_, camera, CameraFeedView::Tier::thumbnail, this);
            feed->setFixedSize(0, 0);
            feed->hide();
        } else {
            feed = found->second;
            hiddenFeeds_.erase(found);
            feed->setCamera(camera);
        }
        kept.emplace(camera.id, feed);
    }
    for (auto& [id, feed] : hiddenFeeds_)
        delete feed;
    hiddenFeeds_ = std::move(kept);
}

void HomeView::rebuildGrid()
{
    // Emptied first so that the grid holds no pointer to a tile being deleted.
    grid_->setTiles({});
    for (auto& [id, tile] : tiles_)
        delete tile;
    tiles_.clear();
    // With the map empty every visible camera gets a new tile, while the hidden cameras' views are
    // only diffed and survive.
    refreshCameras();
}

void HomeView::openCamera(const UUID& id)
{
    // Selected before the tab changes, so the Control page comes up with this camera already
    // chosen.
    state_.cameraDriving().select(id);
    state_.settings().tab.set(ContentTabs::Tab::control);
}

void HomeView::showDiscovery()
{
    // The guarded pointer turns null once the sheet is destroyed, so a further press then presents
    // a new one; until that happens the existing sheet is raised.
    if (discovery_) {
        discovery_->raise();
        return;
    }
    discovery_ = DiscoverySheet::present(state_, window());
}

} // namespace palomir
