/*
 * Carries the operator's camera actions to the selected camera and keeps the preset names, notes
 * and lens flags that go with them. Speeds and stops take the drive queue; presets and lens
 * commands go through onSelectedSession, which works in the background and brings the outcome
 * back. Storing a preset has the longest path: a delay, a still from the camera, then repeated
 * looks at the live feed if there was no still, and a note at the end. Those later steps carry the
 * camera they began with, so a new selection meanwhile does not redirect them.
 */
#include "Core/CameraDriving.h"

#include "Camera/CameraControlCentre.h"
#include "Core/AppState.h"
#include "Core/PresetNames.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Scheduling/BackgroundWork.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace palomir {

namespace {

// The camera call's failure sentence, none when it succeeded.
template <class Call>
std::optional<std::string> cameraDrivingOutcome(Call call)
{
    // The exception's text becomes the sentence; something thrown that is not a std::exception
    // passes on to the caller.
    try {
        call();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

} // namespace

CameraDriving::CameraDriving(AppState& state) : state_(state), driveQueue_(state.control()) {}

CameraDriving::~CameraDriving() = default;

// Gives a copy, which background work can keep while the list changes. There is none when nothing
// is selected or when the selected id is no longer in the list.
std::optional<Camera> CameraDriving::selectedCamera() const
{
    const auto& selected = state_.cameras().selectedCameraID.get();
    if (!selected)
        return std::nullopt;
    const auto& cameras = state_.cameras().cameras.get();
    auto found = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& each) { return each.id == *selected; });
    if (found == cameras.end())
        return std::nullopt;
    return *found;
}

std::optional<int> CameraDriving::cameraNumber(const UUID& id) const
{
    const auto& cameras = state_.cameras().cameras.get();
    auto found = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& each) { return each.id == id; });
    if (found == cameras.end())
        return std::nullopt;
    // The number is the place in the list, counted from 1, so taking out the second camera turns
    // camera 3 into camera 2.
    return int(found - cameras.begin()) + 1;
}

bool CameraDriving::canDrive(const Camera& camera) const
{
    // Being in the list is enough; whether the camera answers is not asked.
    return cameraNumber(camera.id).has_value();
}

void CameraDriving::select(std::optional<UUID> id)
{
    auto& cameras = state_.cameras();
    if (cameras.selectedCameraID.get() == id)
        return;
    // This has to come before the selection changes. Speeds go to whichever camera is selected at
    // the time of the call, so a zero speed sent after the switch would reach the new camera and
    // leave the old one moving.
    stopAllMovement();
    state_.panelDriveTarget().noteManualSelection(cameras.cameras.get(), id);
    state_.setSelectedCameraID(id);
    // Set after the selection, so that any command this sends goes to the new camera.
    setAutoFocus(true);
    setAutoIris(true);
}

void CameraDriving::drive(PTZAxis axis, double value)
{
    if (auto camera = selectedCamera())
        driveQueue_.drive(std::move(*camera), {{axis, value}});
}

void CameraDriving::drivePanTilt(double pan, double tilt)
{
    // Both axes travel in one request, so no other request on the drive queue can come between
    // them.
    if (auto camera = selectedCamera())
        driveQueue_.drive(std::move(*camera), {{PTZAxis::pan, pan}, {PTZAxis::tilt, tilt}});
}

void CameraDriving::onSelectedSession(SessionCall call, Outcome outcome)
{
    auto camera = selectedCamera();
    if (!camera)
        return;
    // Finding the session may mean waiting for it, so that happens on a worker, with its own
    // handle on the control centre. The camera is fixed here, and a later selection does not
    // change where the call goes.
    BackgroundWork::run(
        &context_,
        [control = state_.sharedControl(), camera = *camera, call = std::move(call)] {
            return cameraDrivingOutcome([&] { call(*control->session(camera)); });
        },
        [camera = *camera, outcome = std::move(outcome)](const std::optional<std::string>& failure) {
            outcome(camera, failure);
        });
}

int CameraDriving::presetNumber(std::int64_t number)
{
    // Limits the number instead of letting the conversion wrap: with a 32-bit int, 3000000000
    // becomes 2147483647 and not a negative preset.
    return int(std::clamp<std::int64_t>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void CameraDriving::recallPreset(int preset)
{
    onSelectedSession([preset](CameraSession& session) { session.recallPreset(preset); });
}

void CameraDriving::send(CameraCommand command)
{
    onSelectedSession([command](CameraSession& session) { session.send(command); });
}

void CameraDriving::storePreset(int preset)
{
    onSelectedSession([preset](CameraSession& session) { session.storePreset(preset); },
                      [this, preset](const Camera& camera, const std::optional<std::string>& failure) {
                          // A failed store ends here with its reason in the note, and no thumbnail
                          // is taken for it.
                          if (failure) {
                              setPresetNote("Preset " + std::to_string(preset) + " was not stored \u2014 " + *failure);
                              return;
                          }
                          state_.scheduler().after(kSnapshotDelay, &context_,
                                                   [this, camera, preset] { takeThumbnail(camera, preset); });
                      });
}

void CameraDriving::takeThumbnail(const Camera& camera, int preset)
{
    PresetThumbnails::capture(camera, &context_, [this, camera, preset](std::optional<PresetThumbnails::Bytes> jpeg) {
        if (!jpeg) {
            lookAtFeed(camera, preset, kFeedLooks);
            return;
        }
        // Stored before noteStored is called, so that the redraw it sets off can find the new
        // picture.
        PresetThumbnails::store(*jpeg, PresetThumbnails::presetKey(camera.id, preset));
        noteStored(camera, preset);
    });
}

// The count includes the present look. Starting from 3 there are up to three looks, each miss
// followed by one interval, and after the third wait the preset is noted as stored without a new
// picture. Timers space the looks, so the main thread is not held up between them.
void CameraDriving::lookAtFeed(const Camera& camera, int preset, int looksLeft)
{
    if (auto frame = feedFrame(camera.id)) {
        PresetThumbnails::store(frame.get(), PresetThumbnails::presetKey(camera.id, preset));
        noteStored(camera, preset);
        return;
    }
    state_.scheduler().after(kFeedLookInterval, &context_, [this, camera, preset, looksLeft] {
        if (looksLeft > 1)
            lookAtFeed(camera, preset, looksLeft - 1);
        else
            noteStored(camera, preset);
    });
}

void CameraDriving::noteStored(const Camera& camera, int preset)
{
    setPresetNote("Preset " + std::to_string(preset) + " stored on " + camera.name + ".");
    // The preset rail redraws its thumbnail.
    state_.cameras().noteChange();
}

void CameraDriving::setPresetNote(std::string note)
{
    state_.cameras().presetNote.set(std::move(note));
    // One member holds the expiry, so the timer of a newer note takes the place of the older
    // one's.
    presetNoteExpiry_ =
        state_.scheduler().after(kPresetNoteLife, [this] { state_.cameras().presetNote.set(std::nullopt); });
}

void CameraDriving::stopAllMovement()
{
    // The keys are released first, so a speed that the release queues lies ahead of the stop, and
    // the drive queue keeps that order.
    state_.keyboard().releaseAll();
    driveQueue_.stopEverything();
}

void CameraDriving::setAutoFocus(bool on)
{
    // A false result from set ends the call here, with no command sent and nothing passed to the
    // panel.
    if (!state_.cameras().autoFocus.set(on))
        return;
    send(CameraCommand::autoFocus(on));
    pushLensAutomationToPanel();
}

void CameraDriving::setAutoIris(bool on)
{
    if (!state_.cameras().autoIris.set(on))
        return;
    // Iris automation reaches the camera as its automatic exposure command. With no camera
    // selected nothing is sent, but the panel below is still told of the flag.
    send(CameraCommand::autoExposure(on));
    pushLensAutomationToPanel();
}

void CameraDriving::pushLensAutomationToPanel()
{
    // The listener only stores the flags for its next answers.
    state_.panel().setLensAutomation(state_.cameras().autoFocus.get(), state_.cameras().autoIris.get());
}

std::string CameraDriving::presetName(const std::optional<UUID>& camera, int preset) const
{
    if (camera) {
        const auto& names = state_.cameras().presetNames.get();
        if (auto found = names.find(PresetNames::key(*camera, preset)); found != names.end())
            return found->second;
    }
    // Without a camera or a stored name the preset goes by its number, so preset 7 reads as 7.
    return std::to_string(preset);
}

void CameraDriving::setPresetName(std::string_view name, const std::optional<UUID>& camera, int preset)
{
    if (!camera)
        return;
    const auto key = PresetNames::key(*camera, preset);
    // An empty result means there is no name to keep: the entry is erased below, and presetName
    // goes back to the number.
    auto stored = PresetNames::stored(name, preset);
    state_.cameras().presetNames.modify([&](auto& names) {
        if (stored)
            names[key] = *stored;
        else
            names.erase(key);
    });
    persistPresetNames();
}

void CameraDriving::persistPresetNames()
{
    state_.settings().reader.setData(PresetNames::kSettingsKey,
                                     PresetNames::encoded(state_.cameras().presetNames.get()));
}

void CameraDriving::loadPresetNames()
{
    auto stored = state_.settings().reader.data(PresetNames::kSettingsKey);
    if (!stored)
        return;
    // Data that cannot be decoded leaves the names in memory as they are.
    if (auto names = PresetNames::decoded(*stored))
        state_.cameras().presetNames.set(std::move(*names));
}

PixelBufferRef CameraDriving::feedFrame(const UUID& id) const
{
    return state_.feeds().latestPicture(id);
}

void CameraDriving::forgetFeed(const UUID& id)
{
    state_.feeds().forget(id);
}

void CameraDriving::reloadFeed(const Camera& camera)
{
    // A reload is no more than forgetting the feed under the camera's id; nothing is started from
    // here.
    forgetFeed(camera.id);
}

} // namespace palomir
