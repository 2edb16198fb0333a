/*
 * Reorders the camera list live while a tile is dragged and saves it at most once per drag.
 * begin() notes the camera and the starting order, enter() moves the camera, and end() persists
 * only if the order now differs. A second end() finds no drag and does nothing.
 */
#include "UI/Shared/CameraDropDelegate.h"

#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"

#include <QMimeData>

#include <algorithm>

namespace palomir {

namespace {

std::optional<int> indexOf(const std::vector<Camera>& cameras, const UUID& id)
{
    const auto found = std::find_if(cameras.begin(), cameras.end(), [&id](const Camera& camera) { return camera.id == id; });
    if (found == cameras.end())
        return std::nullopt;
    return static_cast<int>(found - cameras.begin());
}

} // namespace

CameraDropDelegate::CameraDropDelegate(AppState& state) : state_(&state) {}

std::vector<UUID> CameraDropDelegate::order() const
{
    std::vector<UUID> ids;
    for (const auto& camera : state_->cameras().cameras.get())
        ids.push_back(camera.id);
    return ids;
}

std::unique_ptr<QMimeData> CameraDropDelegate::begin(const UUID& camera)
{
    dragging_ = camera;
    orderAtStart_ = order();
    auto data = std::make_unique<QMimeData>();
    const QString text = QString::fromStdString(camera.string());
    data->setText(text);
    data->setData(kMimeType, text.toUtf8());
    return data;
}

bool CameraDropDelegate::accepts(const QMimeData& data)
{
    // Plain text from another program must not move whichever camera was dragged last.
    return data.hasFormat(kMimeType);
}

void CameraDropDelegate::enter(const UUID& target)
{
    if (!state_ || !dragging_ || *dragging_ == target)
        return;
    const auto& cameras = state_->cameras().cameras.get();
    // Positions are looked up on each entry, because earlier moves in the same drag shift them.
    // With A, B, C and A dragged onto C, this passes 0 and 2.
    const auto from = indexOf(cameras, *dragging_);
    const auto to = indexOf(cameras, target);
    // A camera removed from the list during the drag moves nothing.
    if (!from || !to)
        return;
    state_->cameraListUpkeep().moveCamera(*from, *to);
}

void CameraDropDelegate::end()
{
    if (!dragging_)
        return;
    dragging_.reset();
    // A camera dragged away and back again leaves the order equal, and nothing is saved.
    if (state_ && order() != orderAtStart_)
        state_->cameraListUpkeep().persist();
    orderAtStart_.clear();
}

} // namespace palomir
