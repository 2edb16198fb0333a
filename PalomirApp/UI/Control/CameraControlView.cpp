#include "UI/Control/CameraControlView.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "UI/Control/CameraRail.h"
#include "UI/Control/CameraStage.h"
#include "UI/Control/ControlRailWidths.h"
#include "UI/Control/DriveBar.h"
#include "UI/Control/PresetRail.h"
#include "UI/Control/ResizeHandle.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Shared/KeyboardHintStrip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {
constexpr qreal kPageEmptyPadding = 18;
constexpr qreal kPageEmptyRadius = 14;
} // namespace

CameraControlView::CameraControlView(AppState& state, ControlRailWidths& widths, QWidget* parent)
    : Page(parent), state_(state), widths_(widths), availableWidth_(ControlPageWidths::kUnmeasuredWidth)
{
    // The page lays its content out by hand: it takes all the room its host offers.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&state.cameras(), &StateFacet::changed, this, &CameraControlView::refresh);
    connect(&widths, &ControlRailWidths::changed, this, &CameraControlView::applyWidths);
    refresh();
}

CameraControlView::~CameraControlView() = default;

void CameraControlView::appear()
{
    appeared_ = true;
    if (rail_)
        rail_->appear();
}

void CameraControlView::leave()
{
    appeared_ = false;
    if (rail_)
        rail_->leave();
}

void CameraControlView::refresh()
{
    const auto camera = state_.cameraDriving().selectedCamera();
    if (!camera)
        return showEmpty();
    if (!row_)
        buildRow();
    stage_->setCamera(*camera, state_.cameraDriving().cameraNumber(camera->id));
    if (presetRail_->camera() != camera->id) {
        // A new selection starts the presets afresh: store mode off, first page.
        auto* rebuilt = new PresetRail(state_, camera->id, row_);
        delete row_->layout()->replaceWidget(presetRail_, rebuilt);
        delete presetRail_;
        presetRail_ = rebuilt;
        applyWidths();
    }
}

void CameraControlView::showEmpty()
{
    dropRow();
    if (emptyCard_)
        return;
    emptyCard_ = new PalomirCard(kPageEmptyPadding, kPageEmptyRadius, std::nullopt, this);
    // The card fills the page with the words centred in it, not a strip over an empty page.
    emptyCard_->contentLayout()->addStretch(1);
    emptyCard_->contentLayout()->addWidget(new EmptyStateView(
        tr("No camera selected"), tr("Choose a camera on the Home view to drive it."), Symbol::VideoSlash, emptyCard_));
    emptyCard_->contentLayout()->addStretch(1);
    emptyCard_->show();
    placeContent();
}

void CameraControlView::buildRow()
{
    delete emptyCard_;
    emptyCard_ = nullptr;
    const auto camera = state_.cameraDriving().selectedCamera();
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stage before the rail: a camera's feed then opens at the full tier at once, rather than
    // at the thumbnail tier and again (a second connection) when the stage asks for more.
    stageColumn_ = new QWidget(row_);
    stageColumn_->setMinimumWidth(int(ControlPageWidths::kMinStageWidth));
    auto* column = new QVBoxLayout(stageColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kStageSpacing);
    stage_ = new CameraStage(state_, *camera, state_.cameraDriving().cameraNumber(camera->id), stageColumn_);
    // The picture first: it takes the height the hint strip and the drive bar leave, up to its
    // whole width's; any height beyond lies under the drive bar, which does not grow.
    column->addWidget(stage_, 1);
    hintStrip_ = new KeyboardHintStrip(state_.keyboard(), stageColumn_);
    column->addWidget(hintStrip_);
    driveBar_ = new DriveBar(state_, stageColumn_);
    driveBar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(driveBar_);
    column->addStretch(0);
    stageColumn_->installEventFilter(this);
    rail_ = new CameraRail(state_, row_);
    railHandle_ = new ResizeHandle(row_);
    presetHandle_ = new ResizeHandle(row_);
    presetRail_ = new PresetRail(state_, camera->id, row_);
    row->addWidget(rail_);
    row->addSpacing(ResizeHandle::kMargin);
    row->addWidget(railHandle_);
    row->addSpacing(ResizeHandle::kMargin);
    row->addWidget(stageColumn_, 1);
    row->addSpacing(ResizeHandle::kMargin);
    row->addWidget(presetHandle_);
    row->addSpacing(ResizeHandle::kMargin);
    row->addWidget(presetRail_);
    connect(railHandle_, &ResizeHandle::dragged, this,
        [this](double movement) { widths_.dragRail(movement, availableWidth_); });
    connect(presetHandle_, &ResizeHandle::dragged, this,
        [this](double movement) { widths_.dragPreset(movement, availableWidth_); });
    applyWidths();
    row_->show();
    placeContent();
    if (appeared_)
        rail_->appear();
}

void CameraControlView::dropRow()
{
    if (!row_)
        return;
    rail_->leave();
    delete row_;
    row_ = nullptr;
    rail_ = nullptr;
    railHandle_ = nullptr;
    stageColumn_ = nullptr;
    stage_ = nullptr;
    hintStrip_ = nullptr;
    driveBar_ = nullptr;
    presetHandle_ = nullptr;
    presetRail_ = nullptr;
}

void CameraControlView::applyWidths()
{
    if (!row_)
        return;
    const auto& widths = widths_.widths();
    rail_->setFixedWidth(int(std::lround(widths.railWidth(availableWidth_))));
    presetRail_->setFixedWidth(int(std::lround(widths.presetWidth(availableWidth_))));
    placeContent();
}

void CameraControlView::resizeEvent(QResizeEvent*)
{
    if (availableWidth_ != width()) {
        availableWidth_ = width();
        applyWidths();
    }
    placeContent();
}

bool CameraControlView::eventFilter(QObject* watched, QEvent* event)
{
    // The column has laid out its children for the new size already.
    if (watched == stageColumn_ && event->type() == QEvent::Resize)
        fitDriveBar();
    return Page::eventFilter(watched, event);
}

// The full drive bar while it leaves the picture the column's whole width; on a shorter column
// the compact one, which leaves the picture more of the column's height.
void CameraControlView::fitDriveBar()
{
    const QSize column = stageColumn_->size();
    stage_->setMaximumHeight(stage_->wholeHeight(column.width()));
    driveBar_->fit(column.width(), false);
    const int besidePicture
        = stage_->minimumSizeHint().height() + hintStrip_->sizeHint().height() + 2 * kStageSpacing;
    const int pictureHeight = column.height() - besidePicture - driveBar_->fittedHeight();
    if (pictureHeight * 16 < column.width() * 9)
        driveBar_->fit(column.width(), true);
}

void CameraControlView::placeContent()
{
    if (emptyCard_) {
        const int content = emptyCard_->heightForWidth(width()) > 0 ? emptyCard_->heightForWidth(width())
                                                                    : emptyCard_->sizeHint().height();
        emptyCard_->setGeometry(0, 0, width(), std::max(height(), content));
    }
    if (row_) {
        // The rails and the stage keep their minimums: the row then runs past the page's edge.
        const int rowWidth = std::max(width(), row_->minimumSizeHint().width());
        row_->setGeometry(0, 0, rowWidth, height());
    }
}

} // namespace palomir
