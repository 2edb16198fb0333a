/*
 * Turns a panel command into an Event naming the camera to drive. Each public operation takes the
 * lock, and the private helpers count on it being held already. resolve() sorts commands by type:
 * an addressed one may change the selection, a bare one goes to the camera selected now. Helpers
 * find cameras as pointers into the roster, so the result is copied into the Event before the lock
 * is released.
 */
#include "Core/PanelDriveTarget.h"

#include <algorithm>
#include <type_traits>

namespace palomir {

namespace {

std::optional<Camera> panelDriveTargetCopy(const Camera* camera)
{
    return camera ? std::optional<Camera>(*camera) : std::nullopt;
}

std::optional<UUID> panelDriveTargetID(const Camera* camera)
{
    return camera ? std::optional<UUID>(camera->id) : std::nullopt;
}

} // namespace

void PanelDriveTarget::sync(std::vector<Camera> cameras, std::optional<UUID> selectedID)
{
    std::lock_guard guard(lock_);
    cameras_ = std::move(cameras);
    // Searched after the move, so the old selection is tested against the new roster. With B
    // selected, a sync to {A, B} with A passed in keeps B; a sync to {A, C} takes A.
    if (cameraWithID(selectedID_))
        return;
    selectedID_ = selectedID;
}

void PanelDriveTarget::noteManualSelection(std::vector<Camera> cameras, std::optional<UUID> selectedID)
{
    std::lock_guard guard(lock_);
    cameras_ = std::move(cameras);
    selectedID_ = selectedID;
}

void PanelDriveTarget::confirmPanelSelection(UUID id)
{
    std::lock_guard guard(lock_);
    selectedID_ = id;
}

std::optional<UUID> PanelDriveTarget::selectedID() const
{
    std::lock_guard guard(lock_);
    return selectedID_;
}

PanelDriveTarget::Event PanelDriveTarget::resolve(const ViscaPanelListener::Command& command)
{
    std::lock_guard guard(lock_);
    return std::visit(
        [this](const auto& value) -> Event {
            using Value = std::decay_t<decltype(value)>;
            // Addressed is taken apart first, as the last branch works only for types that convert
            // to a PanelCameraCommand::Case.
            if constexpr (std::is_same_v<Value, ViscaPanelListener::Addressed>)
                return resolveAddressed(value);
            else if constexpr (std::is_same_v<Value, PanelCameraCommand::SelectCamera>)
                return selectByNumber(value.camera, PanelCameraCommand::Stop {});
            else
                return Event {panelDriveTargetCopy(cameraWithID(selectedID_)), std::nullopt, value};
        },
        command);
}

PanelDriveTarget::Event PanelDriveTarget::resolveAddressed(const ViscaPanelListener::Addressed& addressed)
{
    // An empty last address differs from any number, so the first command always selects. With
    // nothing selected, a repeated number is looked up again, which lets a number that had no
    // camera find one later.
    if (lastPanelAddress_ != addressed.camera || !selectedID_)
        return selectByNumber(addressed.camera, addressed.command);
    // A repeated number drives the selected camera; one removed before the next sync falls back to
    // the numbered camera.
    const Camera* selected = cameraWithID(selectedID_);
    const Camera* driven = selected ? selected : cameraNumbered(addressed.camera);
    return Event {panelDriveTargetCopy(driven), std::nullopt, addressed.command};
}

PanelDriveTarget::Event PanelDriveTarget::selectByNumber(int number, PanelCameraCommand::Case command)
{
    const Camera* camera = cameraNumbered(number);
    lastPanelAddress_ = number;
    // A number beyond the roster clears the selection, and the Event then holds neither camera nor
    // selectionID.
    selectedID_ = panelDriveTargetID(camera);
    return Event {panelDriveTargetCopy(camera), selectedID_, std::move(command)};
}

const Camera* PanelDriveTarget::cameraNumbered(int number) const
{
    // The test for numbers below 1 comes first, so the cast never sees a negative value. With
    // three cameras, 1 gives index 0, 3 gives index 2, and 4 gives null.
    if (number < 1 || std::size_t(number) > cameras_.size())
        return nullptr;
    return &cameras_[std::size_t(number) - 1];
}

const Camera* PanelDriveTarget::cameraWithID(const std::optional<UUID>& id) const
{
    if (!id)
        return nullptr;
    auto found = std::find_if(cameras_.begin(), cameras_.end(), [&](const Camera& camera) { return camera.id == *id; });
    // The pointer is good only until cameras_ is next replaced, so it must not outlive the
    // caller's lock.
    return found == cameras_.end() ? nullptr : &*found;
}

} // namespace palomir
