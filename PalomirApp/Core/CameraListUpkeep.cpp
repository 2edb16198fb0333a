/*
 * Keeps the camera list in step with what depends on it: the saved file, the keyring, the control
 * sessions, the feeds and the picture sources. An edited record goes through update(), which
 * replaces it, schedules a save and, depending on what differs, drops the feed and starts a
 * delayed re-probe. Slow work runs in the background, and its results are applied only after the
 * camera is looked up again by id, since the list may have changed meanwhile. The heal and repair
 * passes walk a snapshot and write their corrections through update() as well.
 */
#include "Core/CameraListUpkeep.h"

#include "Camera/CameraControlCentre.h"
#include "Camera/CameraCredentials.h"
#include "Camera/CameraProbes.h"
#include "Camera/CameraStore.h"
#include "Media/CameraUserPart.h"
#include "Core/AppState.h"
#include "Core/CameraListRules.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "Engines/Capture/NDISources.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Media/RTSPAddress.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/Trace.h"
#include "System/PalomirDiagnostics.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace palomir {

namespace {

constexpr const char* kHealTag = "[heal] ";
constexpr const char* kHealRTSPTag = "[heal-rtsp] ";
constexpr const char* kReprobeTag = "[reprobe] ";

// An address as trace lines show it: never with its user name and password.
std::string tracedAddress(const std::optional<std::string>& address)
{
    return address ? RTSPAddress::redacted(*address) : std::string("nil");
}

// Converts a keyring entry to the form the RTSP probes take; no stored sign-in stays none, so the
// probe runs without one.
std::optional<RTSPCredentials> rtspCredentials(const std::optional<CameraCredentials::Credential>& stored)
{
    if (!stored)
        return std::nullopt;
    return RTSPCredentials {stored->username, stored->password};
}

} // namespace

// The delayed task only decides when to save; saveList() then hands the writing to listSave_,
// whose failures reach the operator as an alert.
CameraListUpkeep::CameraListUpkeep(AppState& state, CameraRTSPProbe::Probe playCheck)
    : state_(state), probe_(state.environment().ndiSources, std::move(playCheck)),
      persistTask_(state.scheduler(), kPersistDelay, [this] { saveList(); }),
      listSave_("camera-list-writer", &state,
                [this](const std::string& error) { state_.settings().raiseErrorAlert(error); })
{
}

CameraListUpkeep::~CameraListUpkeep() = default;

// The part of a record a probe depends on. applyReprobe() compares it with the target the probe
// started from, to tell whether the result still fits.
PictureSourceProbe::Target CameraListUpkeep::targetOf(const Camera& camera)
{
    return {camera.host, camera.resolvedPort(), camera.protocolKind};
}

// Returns a copy, so callers can change it freely; nothing reaches the list until they pass it to
// replace() or update().
std::optional<Camera> CameraListUpkeep::cameraWithID(const UUID& id) const
{
    const auto& cameras = state_.cameras().cameras.get();
    const auto found = std::find_if(cameras.begin(), cameras.end(), [&id](const Camera& camera) { return camera.id == id; });
    return found == cameras.end() ? std::nullopt : std::optional<Camera>(*found);
}

// False when no camera has this id any more. update() relies on that to drop an edit of a removed
// camera instead of bringing the camera back.
bool CameraListUpkeep::replace(const Camera& camera)
{
    auto cameras = state_.cameras().cameras.get();
    const auto found = std::find_if(cameras.begin(), cameras.end(), [&camera](const Camera& c) { return c.id == camera.id; });
    if (found == cameras.end())
        return false;
    *found = camera;
    state_.setCameras(std::move(cameras));
    return true;
}

void CameraListUpkeep::addCamera()
{
    auto cameras = state_.cameras().cameras.get();
    cameras.push_back(CameraListRules::blankCamera(cameras));
    // The id is copied out before the list is moved away, and the list is published before the
    // selection, so the selected id can already be found in it.
    const UUID id = cameras.back().id;
    state_.setCameras(std::move(cameras));
    state_.setSelectedCameraID(id);
    persist();
}

// A sign-in typed into the address or the RTSP address is the camera's sign-in: it goes to the
// keyring (off the main thread), and the record keeps the user name only.
void CameraListUpkeep::update(const Camera& edited)
{
    auto taken = CameraUserPart::take(edited);
    const Camera camera = taken.camera;
    // The old record has to be read before replace() overwrites it: the comparisons below need
    // both versions. A sign-in is kept only once the replacement has succeeded, so an edit of an
    // unknown camera leaves nothing in the keyring.
    const auto before = cameraWithID(camera.id);
    if (!before || !replace(camera))
        return;
    if (taken.credential)
        serviceCalls_.post([taken = std::move(taken)] { CameraUserPart::keep(taken); });
    schedulePersist();
    if (CameraListRules::feedChanged(*before, camera))
        state_.feeds().forget(camera.id);
    // Host, port or protocol changed, so the known picture source may no longer apply. A new user
    // name alone drops the feed above but does not get here.
    if (CameraListRules::addressChanged(*before, camera))
        startReprobe(camera);
    refreshSession(camera);
}

// The control centre keeps or replaces the session by the new record; its call may wait for an old
// session to stop, so it never runs here.
void CameraListUpkeep::refreshSession(const Camera& camera)
{
    serviceCalls_.post([&control = state_.control(), camera] { control.session(camera); });
}

void CameraListUpkeep::remove(const Camera& camera)
{
    auto cameras = state_.cameras().cameras.get();
    std::erase_if(cameras, [&camera](const Camera& c) { return c.id == camera.id; });
    state_.setCameras(cameras);
    const UUID id = camera.id;
    // Posted to the same serviceCalls_ as the keep() in update(), so the removal lines up behind a
    // sign-in that is still being stored.
    serviceCalls_.post([id] { CameraCredentials::remove(id); });
    PresetThumbnails::forget(id);
    rtspChosen_.erase(id);
    // A selection pointing at the removed camera moves to the first one left, or to none when the
    // list is now empty. Removing a camera that is not selected leaves the selection alone.
    if (state_.cameras().selectedCameraID.get() == id)
        state_.setSelectedCameraID(cameras.empty() ? std::nullopt : std::optional<UUID>(cameras.front().id));
    serviceCalls_.post([&control = state_.control(), id] { control.forget(id); });
    state_.feeds().forget(id);
    persist();
}

void CameraListUpkeep::moveCamera(int from, int to)
{
    auto cameras = state_.cameras().cameras.get();
    // `to` is the index the camera has after the move. Moving 0 to 2 in A, B, C first leaves B, C,
    // then inserts at 2 and gives B, C, A. As `to` is below the original count, it never exceeds
    // the size of the shortened list.
    if (!CameraListRules::isMove(cameras.size(), from, to))
        return;
    Camera moving = cameras[static_cast<std::size_t>(from)];
    cameras.erase(cameras.begin() + from);
    state_.setCameras(cameras);
    cameras.insert(cameras.begin() + to, std::move(moving));
    state_.setCameras(std::move(cameras));
}

// Saves without the delay that schedulePersist() allows; adding and removing a camera use it,
// while edits of a record take the delayed way.
void CameraListUpkeep::persist()
{
    persistTask_.saveNow();
}

void CameraListUpkeep::saveList()
{
    // The list is copied here, when the save is requested, so the writer works on its own snapshot
    // and later edits cannot change what it is writing.
    listSave_.save([&store = state_.store(), list = state_.cameras().cameras.get()] { store.save(list); });
}

// The sign-ins are kept first, and only then is the list saved as the only version. The order
// matters: the other way round, a stop in between could lose sign-ins that exist only in the old
// file. The list is read again after the return to the main thread, so edits made meanwhile are
// included.
void CameraListUpkeep::keepSignInsFromAddresses(std::vector<CameraUserPart::Taken> taken)
{
    serviceCalls_.post([this, taken = std::move(taken), state = QPointer<AppState>(&state_)] {
        for (const auto& each : taken)
            CameraUserPart::keep(each);
        BackgroundWork::postToMainThread(state, [this] {
            listSave_.save([&store = state_.store(), list = state_.cameras().cameras.get()] {
                try {
                    store.saveAsOnlyVersion(list);
                } catch (const std::exception& error) {
                    // The file keeps the sign-ins it had: the next launch moves them again.
                    PalomirDiagnostics::note(std::string("camera-list-not-cleaned error=") + error.what());
                }
            });
        });
    });
}

void CameraListUpkeep::schedulePersist()
{
    persistTask_.schedule();
}

// A newer edit of the same camera raises the flag of the pending re-probe and drops its wait; a
// re-probe already past its wait stops at its next check.
void CameraListUpkeep::startReprobe(const Camera& camera)
{
    // The first edit of a camera creates an empty entry here, which is why the flag is tested for
    // null before it is raised.
    auto& entry = videoProbeTasks_[camera.id];
    if (entry.cancelled)
        *entry.cancelled = true;
    // An address cleared again has nothing to probe: the camera waits for the next one typed.
    if (camera.host.empty()) {
        videoProbeTasks_.erase(camera.id);
        return;
    }
    // Each re-probe gets its own flag, shared with its background work. Raising the old one
    // therefore stops the old probe without touching the new one.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    entry.cancelled = cancelled;
    entry.wait = state_.scheduler().after(kReprobeDelay, [this, id = camera.id, target = targetOf(camera), cancelled] {
        reprobeAfterWait(id, target, cancelled);
    });
}

void CameraListUpkeep::reprobeAfterWait(const UUID& id, const Target& target,
                                        const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    if (*cancelled)
        return;
    // The NDI step comes first: when it finds the host, the result is applied at once and no
    // network probe or keyring read is needed.
    if (auto found = probe_.ndiStep(target.host)) {
        applyReprobe(id, target, cancelled, *found);
        return;
    }
    BackgroundWork::run(
        &state_,
        [id, target, cancelled, playCheck = probe_.playCheck()]() -> std::optional<PictureSource> {
            // The keyring is read here in the background. The flag is checked once more
            // afterwards, so an edit made during the read spares the network probe.
            auto credentials = rtspCredentials(CameraCredentials::credential(id));
            if (*cancelled)
                return std::nullopt;
            return PictureSourceProbe::networkHalf(playCheck, target, credentials);
        },
        [this, id, target, cancelled](std::optional<PictureSource> result) {
            // No result means the probe was cancelled. The entry in videoProbeTasks_ then belongs
            // to a newer edit or is already gone, so it is left alone.
            if (result)
                applyReprobe(id, target, cancelled, *result);
        });
}

void CameraListUpkeep::applyReprobe(const UUID& id, const Target& target,
                                    const std::shared_ptr<std::atomic<bool>>& cancelled, const PictureSource& result)
{
    if (*cancelled)
        return;
    // The flag alone is not enough: remove() does not raise it, and a record can change without a
    // new probe. A result is dropped if the camera is gone or its target differs, for example when
    // a probe of one host ends after the camera was given another.
    auto camera = cameraWithID(id);
    if (!camera || targetOf(*camera) != target)
        return;
    camera->video = result.video;
    replace(*camera);
    camera->streamURL = result.streamURL;
    replace(*camera);
    schedulePersist();
    state_.feeds().forget(id);
    videoProbeTasks_.erase(id);
}

void CameraListUpkeep::reprobeVideoAfterCredentials(const Camera& camera, const std::string& username,
                                                    const std::string& password)
{
    // Only a camera without a picture source is probed; new credentials never replace a source
    // that is already set.
    if (camera.video.kind() != CameraVideo::Kind::none) {
        Trace::line(kReprobeTag, camera.name + ": video is already " + camera.video.description() + ", skipping");
        return;
    }
    Trace::line(kReprobeTag, camera.name + ": probing with username '" + username + "'");
    probe_.run(&state_, targetOf(camera), RTSPCredentials {username, password},
               [this, id = camera.id, name = camera.name](PictureSource result) {
                   Trace::line(kReprobeTag, name + ": result " + result.video.description() + ", url "
                                   + tracedAddress(result.streamURL));
                   if (result.video.kind() == CameraVideo::Kind::none)
                       return;
                   // Checked again because the probe takes time: a source set meanwhile wins over
                   // the result.
                   auto current = cameraWithID(id);
                   if (!current || current->video.kind() != CameraVideo::Kind::none)
                       return;
                   current->video = result.video;
                   current->streamURL = result.streamURL;
                   update(*current);
               });
}

// Decides what follows a failed RTSP picture. If the camera's built-in picture answers and RTSP
// was not explicitly chosen, the camera switches to it and loses its no-signal mark; otherwise it
// keeps RTSP and is marked as without signal.
void CameraListUpkeep::reportRTSPFailure(const Camera& camera)
{
    BackgroundWork::run(
        &state_,
        [target = targetOf(camera)] {
            return CameraProbes::builtInServesPicture(target.host, target.port, target.protocol);
        },
        [this, id = camera.id](bool servesPicture) {
            // The operator may have changed the source during the check; a camera no longer on
            // RTSP is neither marked nor switched.
            auto current = cameraWithID(id);
            if (!current || current->video.kind() != CameraVideo::Kind::rtsp)
                return;
            if (!servesPicture || rtspChosen_.count(id) != 0) {
                state_.cameras().camerasWithoutSignal.modify([&id](auto& ids) { ids.insert(id); });
                return;
            }
            current->video = CameraVideo::builtIn();
            update(*current);
            state_.cameras().camerasWithoutSignal.modify([&id](auto& ids) { ids.erase(id); });
        });
}

// Held by id, not in the record. While set, it keeps reportRTSPFailure() from switching the camera
// away from RTSP.
void CameraListUpkeep::setRTSPChosen(const UUID& id, bool chosen)
{
    if (chosen)
        rtspChosen_.insert(id);
    else
        rtspChosen_.erase(id);
}

void CameraListUpkeep::healStaleCameraPorts()
{
    const auto snapshot = state_.cameras().cameras.get();
    for (const Camera& camera : snapshot) {
        if (!CameraListRules::hasStalePort(camera))
            continue;
        Camera healed = camera;
        // Clearing the port counts as an address change, so update() also drops the feed and asks
        // for a re-probe. The trace below can still name the old port because it reads the
        // snapshot.
        healed.port.reset();
        update(healed);
        Trace::line(kHealTag, camera.name + ": port " + std::to_string(*camera.port) + " was stale for "
                        + std::string(camera.protocolKind.caseName()) + ", cleared");
    }
}

// One camera after the other, never two at once: each candidate's sign-in and probe finish before
// the next begins.
void CameraListUpkeep::healEmptyRTSPStreamURLs()
{
    // The snapshot is shared because the pass continues across several background steps, long
    // after this call has returned. Its size and order stay fixed, so the index remains valid
    // whatever happens to the list.
    auto snapshot = std::make_shared<std::vector<Camera>>(state_.cameras().cameras.get());
    Trace::line(kHealRTSPTag, "scanning " + std::to_string(snapshot->size()) + " cameras");
    healNextRTSPCandidate(std::move(snapshot), 0);
}

void CameraListUpkeep::healNextRTSPCandidate(std::shared_ptr<std::vector<Camera>> snapshot, std::size_t index)
{
    // Skips records that need nothing; reaching the end finishes the pass. With candidates at 1
    // and 3 of four cameras, the calls start at 0, 2 and 4, and the last one returns.
    while (index < snapshot->size() && !CameraListRules::lacksRTSPAddress((*snapshot)[index]))
        ++index;
    if (index == snapshot->size())
        return;
    const Camera& candidate = (*snapshot)[index];
    Trace::line(kHealRTSPTag, candidate.name + ": candidate, protocol " + std::string(candidate.protocolKind.caseName()));
    // Behind the sign-ins being kept: one start-up moved out of an address is found.
    BackgroundWork::run(
        serviceCalls_, &state_, [id = candidate.id] { return rtspCredentials(CameraCredentials::credential(id)); },
        [this, snapshot, index](std::optional<RTSPCredentials> credentials) {
            healRTSPCandidate(snapshot, index, std::move(credentials));
        });
}

void CameraListUpkeep::healRTSPCandidate(std::shared_ptr<std::vector<Camera>> snapshot, std::size_t index,
                                         std::optional<RTSPCredentials> credentials)
{
    const Camera& candidate = (*snapshot)[index];
    Trace::line(kHealRTSPTag, candidate.name + ": credentials " + (credentials ? "found" : "none"));
    // An address the protocol can build from the host alone is taken without a probe. Either way
    // the next candidate starts from here or from the callback below, so every path has to call
    // healNextRTSPCandidate() or the pass stops early.
    if (auto fixed = candidate.protocolKind.rtspURL(candidate.host)) {
        fillRTSPAddress(candidate, *fixed);
        healNextRTSPCandidate(std::move(snapshot), index + 1);
        return;
    }
    Trace::line(kHealRTSPTag, candidate.name + ": no static guess, probing live");
    BackgroundWork::run(
        &state_,
        [host = candidate.host, credentials = std::move(credentials), playCheck = probe_.playCheck()] {
            return CameraRTSPProbe::probedRTSPURL(host, credentials, playCheck);
        },
        [this, snapshot, index](std::optional<std::string> address) {
            const Camera& probed = (*snapshot)[index];
            Trace::line(kHealRTSPTag, probed.name + ": probe result " + tracedAddress(address));
            // A probe that finds nothing leaves the record as it is, and the pass still goes on to
            // the next camera.
            if (address)
                fillRTSPAddress(probed, *address);
            healNextRTSPCandidate(snapshot, index + 1);
        });
}

void CameraListUpkeep::fillRTSPAddress(const Camera& candidate, const std::string& address)
{
    // The snapshot may be old by now, so the current record is tested again: an address typed
    // during the probe is not overwritten, and other edits are preserved because only streamURL
    // changes.
    auto current = cameraWithID(candidate.id);
    if (!current || !CameraListRules::lacksRTSPAddress(*current))
        return;
    current->streamURL = address;
    update(*current);
    Trace::line(kHealRTSPTag, candidate.name + ": empty RTSP URL filled with " + RTSPAddress::redacted(address));
}

void CameraListUpkeep::repairBrokenNDIControlAddresses()
{
    // Runs one pass after the delay; a source whose host is not known by then is passed over.
    state_.scheduler().after(kNDIRepairDelay, &state_, [this] { repairNDIAddresses(); });
}

void CameraListUpkeep::repairNDIAddresses()
{
    const auto snapshot = state_.cameras().cameras.get();
    for (Camera camera : snapshot) {
        if (!CameraListRules::hasBrokenNDIAddress(camera))
            continue;
        // For an NDI camera streamURL holds the source name, and hasBrokenNDIAddress() has just
        // confirmed it is present. The name is looked up to get the host that controls the camera.
        auto host = state_.environment().ndiSources.host(*camera.streamURL);
        if (!host || host->empty())
            continue;
        // Kept for the trace, as the next line overwrites it. The loop variable is a copy, so the
        // change reaches the list only through update(), which then treats it as a new address.
        const std::string old = camera.host;
        camera.host = *host;
        update(camera);
        Trace::line(kHealTag, camera.name + ": control address was \"" + old + "\", fixed to " + *host);
    }
}

} // namespace palomir
