/*
 * Keeps one capture session per camera in use and records each to its own file. `observe()` and
 * the wake check lead to a delayed `refreshDevices()`, which publishes the device list; `use()`
 * compares the wanted cameras with the session table and calls `open()` and `end()`. Opening may
 * be put off by a permission question or a retry, and then starts over from the top. Slow work
 * (starting a device, finishing a file) runs in the background, holding shared entries and a
 * shared count of unfinished files, so shutting down can wait for the files.
 */
#include "Engines/Capture/CameraCaptureHub.h"

#include "Models/AudioPairing.h"
#include "Scheduling/BackgroundWork.h"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace palomir {

namespace {

// Only `text` is lowered, so `part` must be given in lower case.
bool cameraCaptureHubContains(std::string text, std::string_view part)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find(part) != std::string::npos;
}

AudioPairing::Candidate cameraCaptureHubCandidate(const CaptureAudioDevice& audio)
{
    return {audio.id, audio.name, audio.manufacturer, audio.isBuiltIn};
}

} // namespace

CameraCaptureHub::CameraCaptureHub(CaptureBackend& backend, MainThreadScheduler& scheduler, TimeAsleep timeAsleep,
                                   ProgramSourceAudio* programme, QObject* parent)
    : QObject(parent)
    , backend_(backend)
    , scheduler_(scheduler)
    , timeAsleep_(std::move(timeAsleep))
    , programme_(programme)
    , authorization_(backend.permissions().status(Media::camera))
{
}

// After an earlier `shutDown()` this finds no sessions and only waits for files still being
// finished.
CameraCaptureHub::~CameraCaptureHub()
{
    shutDown();
}

void CameraCaptureHub::setAudioPins(std::map<std::string, std::string> pins)
{
    audioPins_ = std::move(pins);
    emit changed(Published::audioPins);
}

void CameraCaptureHub::observe()
{
    if (observing_)
        return;
    // Clearing `shutDown_` lets a hub that was shut down observe and retry again.
    observing_ = true;
    shutDown_ = false;
    // The backend's call is moved to the main thread, where the device list and the sessions are
    // handled. The guard goes with it because the hub may be gone by the time the posted call
    // runs.
    backend_.setOnDevicesChanged([this, guard = QPointer<QObject>(this)] {
        BackgroundWork::postToMainThread(guard, [this] { scheduleRefresh(); });
    });
    // The boot clock runs on through sleep and the monotonic one does not: their gap grows by the
    // time asleep, which is the only sign of a wake-up that needs no desktop session.
    lastTimeAsleep_ = timeAsleep_();
    wakeCheck_ = scheduler_.every(kWakeCheck, [this] { checkWake(); });
}

// If the time asleep was 5 s at the last check and is 35 s now, the machine slept 30 s in between
// and the devices are looked up again.
void CameraCaptureHub::checkWake()
{
    const auto asleep = timeAsleep_();
    // A jitter of the two clocks is not a sleep.
    if (asleep - lastTimeAsleep_ > std::chrono::seconds(1))
        scheduleRefresh();
    // Stored after each check, even a small difference, so jitter does not add up to a false
    // wake-up.
    lastTimeAsleep_ = asleep;
}

std::chrono::nanoseconds CameraCaptureHub::systemTimeAsleep()
{
    timespec boot {};
    timespec monotonic {};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    // The nanosecond part may be negative and the sum still holds: 100.2 s of boot time and 90.7 s
    // of monotonic time give 10 s minus 0.5 s, 9.5 s asleep.
    return std::chrono::seconds(boot.tv_sec - monotonic.tv_sec) + std::chrono::nanoseconds(boot.tv_nsec - monotonic.tv_nsec);
}

void CameraCaptureHub::scheduleRefresh()
{
    // The handle is kept so that `endEverything()` can cancel a refresh that is still waiting.
    pendingRefresh_ = scheduler_.after(kRefreshDelay, [this] { refreshDevices(); });
}

void CameraCaptureHub::refreshDevices()
{
    std::vector<Device> found;
    for (const CaptureVideoDevice& video : backend_.videoDevices()) {
        // Cards matching these words are left out of the camera list.
        if (cameraCaptureHubContains(video.manufacturer, "blackmagic") || cameraCaptureHubContains(video.modelID, "decklink"))
            continue;
        found.push_back({video.id, video.name, video.manufacturer, video.modelID, std::nullopt});
    }
    setAuthorization(backend_.permissions().status(Media::camera));
    // Set before the list is compared, so a scan that finds nothing still ends the "Looking for
    // cameras…" text.
    hasCompletedFirstScan_ = true;
    emit changed(Published::hasCompletedFirstScan);
    found = disambiguated(std::move(found));
    // Occurrence numbers are part of the list by now, so watchers hear of `devices` only when the
    // list they would show differs.
    if (found != devices_) {
        devices_ = std::move(found);
        emit changed(Published::devices);
    }
}

// Numbers cameras that share a name. Two called "Cam" with the identifiers "b" and "a" become #2
// and #1: the order comes from the sorted identifiers, so it does not depend on the order in which
// the backend lists them. A name that occurs once gets no number.
std::vector<CameraCaptureHub::Device> CameraCaptureHub::disambiguated(std::vector<Device> devices)
{
    std::map<std::string, std::vector<std::string>> idsByName;
    for (const Device& device : devices)
        idsByName[device.name].push_back(device.id);
    for (auto& [name, ids] : idsByName)
        std::sort(ids.begin(), ids.end());
    for (Device& device : devices) {
        const auto& ids = idsByName[device.name];
        if (ids.size() > 1)
            device.occurrence = static_cast<int>(std::find(ids.begin(), ids.end(), device.id) - ids.begin()) + 1;
    }
    return devices;
}

// Asks at most once in the hub's life, and not at all after `askCamera()` has asked. The answer's
// flag is ignored; the status is read again instead.
void CameraCaptureHub::requestAccessIfNeeded()
{
    setAuthorization(backend_.permissions().status(Media::camera));
    if (authorization_ != Status::notDetermined || hasRequestedAccess_)
        return;
    hasRequestedAccess_ = true;
    backend_.permissions().requestAccess(Media::camera, [this, guard = QPointer<QObject>(this)](bool) {
        BackgroundWork::postToMainThread(guard, [this] { setAuthorization(backend_.permissions().status(Media::camera)); });
    });
}

std::optional<std::string> CameraCaptureHub::emptyReason() const
{
    if (!devices_.empty())
        return std::nullopt;
    switch (authorization_) {
    case Status::restricted:
    case Status::denied:
        return kCameraBlocked;
    case Status::notDetermined:
        return "Waiting for camera permission.";
    default:
        // Permission is not the obstacle here: before the first scan the list is merely not known
        // yet, afterwards it is truly empty and there is no reason to give.
        if (!hasCompletedFirstScan_)
            return "Looking for cameras…";
        return std::nullopt;
    }
}

std::string CameraCaptureHub::name(const std::string& id) const
{
    const auto device = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.id == id; });
    if (device == devices_.end())
        return "Camera";
    // The number is added only for a shared name: the second "Cam" is shown as "Cam #2".
    if (!device->occurrence)
        return device->name;
    return device->name + " #" + std::to_string(*device->occurrence);
}

// Makes the session table match `ids`. Cameras already open are left running. One whose open
// failed has no session, so the next call that names it tries again.
void CameraCaptureHub::use(const std::vector<std::string>& ids)
{
    // Collected first, because `end()` erases from the table this loop walks through.
    std::vector<std::string> dropped;
    for (const auto& [id, entry] : sessions_)
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            dropped.push_back(id);
    // Sessions no longer wanted end before new ones open, so their devices are released first.
    for (const std::string& id : dropped) {
        end(id);
        clearError(id);
    }
    for (const std::string& id : ids)
        if (!sessions_.contains(id))
            open(id);
}

// Sound is chosen when a camera opens, so a new pin needs a reopen. A camera that is recording is
// left alone, since ending its session would end its file; the pin is stored and counts at the
// next open.
void CameraCaptureHub::setAudioPin(const std::string& id, const std::optional<std::string>& audioName)
{
    if (audioName)
        audioPins_[id] = *audioName;
    else
        audioPins_.erase(id);
    emit changed(Published::audioPins);
    const auto entry = sessions_.find(id);
    if (entry == sessions_.end() || entry->second->session.isRecording)
        return;
    end(id);
    open(id);
}

// Passes the programme channel to each open session; a camera missing from the map gets -1. The
// map is kept because `open()` looks up the channel for sessions made later.
void CameraCaptureHub::setProgrammeChannelMap(std::map<std::string, int> map)
{
    programmeChannelMap_ = std::move(map);
    for (const auto& [id, entry] : sessions_) {
        const auto channel = programmeChannelMap_.find(id);
        entry->session.sink.setProgrammeChannel(channel == programmeChannelMap_.end() ? -1 : channel->second);
    }
}

// Checks in turn that the device is present, that the camera is permitted and that the microphone
// has been asked about, and only then opens. Each early return leaves an error text behind. The
// permission answers and the retry call this again from the start, since the device or the
// permissions may have changed meanwhile.
void CameraCaptureHub::open(const std::string& id)
{
    const auto videos = backend_.videoDevices();
    const auto video = std::find_if(videos.begin(), videos.end(), [&](const CaptureVideoDevice& d) { return d.id == id; });
    if (video == videos.end()) {
        setError(id, kNoLongerConnected);
        return;
    }
    const Status camera = backend_.permissions().status(Media::camera);
    if (camera == Status::restricted || camera == Status::denied) {
        setError(id, kCameraBlocked);
        return;
    }
    if (camera == Status::notDetermined) {
        askCamera(id);
        return;
    }
    const std::optional<CaptureAudioDevice> audio = resolvedAudioDevice(*video);
    // The microphone matters only when there is sound to capture. Its answer is not looked at:
    // once it is given, the camera is opened again whether sound was allowed or not.
    if ((video->hasAudio || audio) && backend_.permissions().status(Media::microphone) == Status::notDetermined) {
        setError(id, kWaitingForMicrophone);
        backend_.permissions().requestAccess(Media::microphone, [this, id, guard = QPointer<QObject>(this)](bool) {
            BackgroundWork::postToMainThread(guard, [this, id] {
                clearError(id);
                open(id);
            });
        });
        return;
    }
    // A second open before the first's session is dropped replaces it: no capture runs untabled.
    end(id);
    // The entry stays out of the table until the backend has opened the device, so a failed open
    // leaves no session behind.
    auto entry = std::make_shared<Entry>(programme_);
    CaptureBackend::OpenResult result =
        backend_.open({id, audio ? std::optional(audio->id) : std::nullopt}, entry->session.sink.outputs());
    if (auto* failure = std::get_if<CaptureBackend::OpenFailure>(&result)) {
        openFailed(*video, *failure);
        return;
    }
    auto& opened = std::get<CaptureBackend::Opened>(result);
    openRetryCount_[id] = 0;
    Session& session = entry->session;
    session.capture = std::move(opened.session);
    // A separate sound device is named only if the backend really attached it; `carriesAudio`
    // below relies on this for cameras without sound of their own.
    if (audio && opened.audioAttached)
        session.audioName = audio->name;
    const bool pinFailed = !session.audioName && audioPins_.contains(id);
    session.carriesAudio = video->hasAudio || session.audioName.has_value();
    session.format = describe(session.capture->activeFormat());
    const auto channel = programmeChannelMap_.find(id);
    session.sink.setProgrammeChannel(channel == programmeChannelMap_.end() ? -1 : channel->second);
    // Tabled before the background start, so that `end()` can find the entry and stop it even if
    // the start has not run yet.
    sessions_[id] = entry;
    // The old text is cleared first; the other way round, the message about the pin would be wiped
    // at once.
    clearError(id);
    if (pinFailed)
        setError(id, kPinFailed);
    start(entry);
}

// Shows a waiting text while the question is open, then opens the camera or explains why not.
// Marking access as requested keeps `requestAccessIfNeeded()` from asking a second time.
void CameraCaptureHub::askCamera(const std::string& id)
{
    setError(id, kWaitingForCamera);
    hasRequestedAccess_ = true;
    backend_.permissions().requestAccess(Media::camera, [this, id, guard = QPointer<QObject>(this)](bool granted) {
        BackgroundWork::postToMainThread(guard, [this, id, granted] {
            const Status status = backend_.permissions().status(Media::camera);
            setAuthorization(status);
            clearError(id);
            if (granted)
                open(id);
            else if (status == Status::restricted || status == Status::denied)
                setError(id, kCameraBlocked);
            else if (status == Status::notDetermined)
                setError(id, kCameraNotAsked);
        });
    });
}

// Turns a failed open into an error text. A busy device or refused access is reported at once, and
// so is the failure of a camera without its own sound. A camera with sound gets one delayed retry
// first.
void CameraCaptureHub::openFailed(const CaptureVideoDevice& device, const CaptureBackend::OpenFailure& failure)
{
    if (failure.kind == CaptureBackend::OpenFailure::Kind::busy) {
        setError(device.id, device.name + " is in use by another application.");
        return;
    }
    if (failure.kind == CaptureBackend::OpenFailure::Kind::accessDenied) {
        setError(device.id, kCameraBlocked);
        return;
    }
    if (!device.hasAudio) {
        setError(device.id, failure.message);
        return;
    }
    int& retries = openRetryCount_[device.id];
    // The first failure finds 0 and schedules a retry; the second finds 1 and reports. Only a
    // successful open sets the count back to 0, so until then further failures are reported
    // without another retry.
    if (retries >= 1) {
        setError(device.id, describeMuxedAudioFailure(failure, device.name));
        return;
    }
    ++retries;
    setError(device.id, "Retrying " + device.name + "'s audio…");
    pendingRetries_[device.id] = scheduler_.after(kRetryDelay, [this, id = device.id] {
        pendingRetries_.erase(id);
        if (!shutDown_)
            open(id);
    });
}

// The separate sound device to open beside the picture. None means that the camera brings its own
// sound or that nothing fits. A pin is looked up by device name and comes before the automatic
// choice; a pinned device that is not connected falls through to that choice.
std::optional<CaptureAudioDevice> CameraCaptureHub::resolvedAudioDevice(const CaptureVideoDevice& video) const
{
    const auto audio = backend_.audioDevices();
    if (const auto pin = audioPins_.find(video.id); pin != audioPins_.end()) {
        const auto pinned =
            std::find_if(audio.begin(), audio.end(), [&](const CaptureAudioDevice& d) { return d.name == pin->second; });
        if (pinned != audio.end()) {
            // The pinned device is the camera's own microphone, whose sound already arrives with
            // the picture, so it is not opened separately.
            if (video.hasAudio && isAudioPartOfMuxedCamera(*pinned, video))
                return std::nullopt;
            return *pinned;
        }
    }
    if (video.hasAudio)
        return std::nullopt;
    return pairedAudioDevice(video, audio);
}

std::optional<CaptureAudioDevice> CameraCaptureHub::pairedAudioDevice(const CaptureVideoDevice& video,
                                                                      const std::vector<CaptureAudioDevice>& audio) const
{
    std::vector<AudioPairing::Candidate> candidates;
    for (const CaptureAudioDevice& device : audio)
        candidates.push_back(cameraCaptureHubCandidate(device));
    const auto matched = AudioPairing::match(video.id, video.name, video.manufacturer, candidates);
    if (!matched)
        return std::nullopt;
    // The match yields only an identifier, which is turned back into the device it came from.
    const auto found = std::find_if(audio.begin(), audio.end(), [&](const CaptureAudioDevice& d) { return d.id == *matched; });
    if (found == audio.end())
        return std::nullopt;
    return *found;
}

bool CameraCaptureHub::isAudioPartOfMuxedCamera(const CaptureAudioDevice& audio, const CaptureVideoDevice& video)
{
    if (audio.id == video.id)
        return true;
    // With this one device as the sole candidate, a match means that it belongs to the camera; no
    // match compares unequal to any identifier.
    return AudioPairing::match(video.id, video.name, video.manufacturer, {cameraCaptureHubCandidate(audio)}) == audio.id;
}

std::string CameraCaptureHub::describeMuxedAudioFailure(const CaptureBackend::OpenFailure& failure,
                                                        const std::string& name) const
{
    return name + "'s audio would not open (ALSA error " + std::to_string(failure.code)
        + "; microphone permission: " + permissionWord(backend_.permissions().status(Media::microphone))
        + "). Check that no other application holds the audio device and that your account may use sound devices "
          "(on most systems, membership of the “audio” group), then try again.";
}

std::string CameraCaptureHub::permissionWord(Status status)
{
    switch (status) {
    case Status::notDetermined:
        return "never asked";
    case Status::restricted:
        return "restricted by policy";
    case Status::denied:
        return "denied";
    case Status::authorised:
        return "granted";
    }
    return "unknown";
}

// The text shown for a format: 1920 by 1080 at 59.94 gives "1920×1080 59.94", an unknown rate (0)
// gives the size alone, and a zero width or height counts as no signal.
std::string CameraCaptureHub::describe(const CaptureSession::ActiveFormat& format)
{
    if (format.width < 1 || format.height < 1)
        return "No signal";
    if (format.maxFrameRate > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%u×%u %.2f", format.width, format.height, format.maxFrameRate);
        return text;
    }
    return std::to_string(format.width) + "×" + std::to_string(format.height);
}

void CameraCaptureHub::start(const std::shared_ptr<Entry>& entry)
{
    // Starting may block on the device; the entry's lock keeps it from starting after an end.
    BackgroundWork::run(
        this,
        [entry] {
            std::lock_guard hold(entry->startLock);
            // An `end()` that came first has set `ended`, and the device then stays stopped. The
            // captured entry keeps the session alive until this has run, even when it has left the
            // table.
            if (!entry->ended) {
                entry->session.capture->start();
                entry->started = true;
            }
            return true;
        },
        [](bool) {});
}

// Takes the session out of the table, stops it and finishes its file. It waits for the lock, so a
// start under way completes before the stop. `id` is still used after the erase, so callers must
// not pass a reference to the table's own key.
void CameraCaptureHub::end(const std::string& id)
{
    const auto found = sessions_.find(id);
    if (found == sessions_.end())
        return;
    std::shared_ptr<Entry> entry = std::move(found->second);
    sessions_.erase(found);
    std::lock_guard hold(entry->startLock);
    entry->ended = true;
    entry->session.capture->stop();
    // The file ends with the session.
    if (entry->recorder)
        finishRecording(id, *entry, std::nullopt);
}

void CameraCaptureHub::startRecording(const std::filesystem::path& folder, const std::string& stamp)
{
    for (const auto& [id, entry] : sessions_) {
        if (entry->session.isRecording)
            continue;
        std::string fileName = name(id);
        // A slash would be read as a folder: "Cam A/B" with the stamp "1200" is written as "Cam
        // A-B 1200".
        std::replace(fileName.begin(), fileName.end(), '/', '-');
        beginRecording(id, *entry, folder / (fileName + " " + stamp));
    }
}

void CameraCaptureHub::startRecording(const std::string& id, const std::filesystem::path& folder, const std::string& name)
{
    const auto found = sessions_.find(id);
    if (found != sessions_.end() && !found->second->session.isRecording)
        beginRecording(id, *found->second, folder / name);
}

// The recorder is handed to the sink only after its file has opened; on failure the entry is
// unchanged and the camera keeps running without recording.
void CameraCaptureHub::beginRecording(const std::string& id, Entry& entry, const std::filesystem::path& pathWithoutExtension)
{
    auto recorder = std::make_shared<CameraMovieRecorder>();
    std::string deviceName = name(id);
    if (Failure failure = recorder->open(pathWithoutExtension.string(), deviceName,
                                         {entry.session.capture->activeFormat(), entry.session.carriesAudio})) {
        reportRecordingFailure(id, deviceName, *failure);
        return;
    }
    entry.recorder = recorder;
    // Kept after the file is finished, so `framesWritten()` can still answer for the last take.
    entry.lastFile = recorder;
    // The name is fixed now, because a camera that is unplugged mid-take may have left the device
    // list when its failure is reported.
    entry.recordingName = std::move(deviceName);
    entry.session.sink.setRecorder(std::move(recorder));
    entry.session.isRecording = true;
    // One repeating check serves all recordings; it cancels itself when none is writing.
    if (!checkingRecordings_) {
        checkingRecordings_ = true;
        recordingCheck_ = scheduler_.every(kRecordingCheck, [this] { checkRecordings(); });
    }
}

void CameraCaptureHub::stopRecording()
{
    for (const auto& [id, entry] : sessions_)
        if (entry->session.isRecording)
            stopRecording(id);
}

void CameraCaptureHub::stopRecording(const std::string& id)
{
    const auto found = sessions_.find(id);
    if (found == sessions_.end() || !found->second->session.isRecording)
        return;
    // A file that ended early has already given up its recorder, so only the flag is left to
    // clear.
    found->second->session.isRecording = false;
    if (found->second->recorder)
        finishRecording(id, *found->second, std::nullopt);
}

// Ends the files of recordings that can no longer continue. `isRecording` stays set for them until
// the operator's stop, and `fileEnded()` reports that state.
void CameraCaptureHub::checkRecordings()
{
    bool writing = false;
    for (const auto& [id, entry] : sessions_) {
        // `started` is tested below because a capture still waiting for its background start is
        // not running either, and would pass for a disconnected one.
        if (!entry->recorder)
            continue;
        // A device that went away mid-take ends its file at its last picture.
        if (entry->started && !entry->session.capture->isRunning())
            finishRecording(id, *entry, "the device was disconnected");
        else if (entry->recorder->failed())
            finishRecording(id, *entry, std::nullopt);
        else
            writing = true;
    }
    if (!writing) {
        checkingRecordings_ = false;
        recordingCheck_.cancel();
    }
}

// Detaches the recorder from the sink on the main thread and finishes the file in the background.
// `cause` is a reason known beforehand and is reported in preference to the recorder's own
// failure.
void CameraCaptureHub::finishRecording(const std::string& id, Entry& entry, std::optional<std::string> cause)
{
    std::shared_ptr<CameraMovieRecorder> recorder = std::move(entry.recorder);
    entry.session.sink.setRecorder(nullptr);
    {
        // Counted before the work is queued, so `isFinishing()` and a shutdown that follows at
        // once already see this file.
        std::lock_guard hold(finishing_->lock);
        ++finishing_->count;
    }
    BackgroundWork::run(
        this,
        [recorder, finishing = finishing_] {
            Failure failure = recorder->finish();
            {
                std::lock_guard hold(finishing->lock);
                --finishing->count;
            }
            finishing->done.notify_all();
            return failure;
        },
        [this, id, deviceName = entry.recordingName, cause = std::move(cause)](Failure failure) {
            if (cause)
                reportRecordingFailure(id, deviceName, *cause);
            else if (failure)
                reportRecordingFailure(id, deviceName, *failure);
            // Files that end close together may both find the count at zero here, so the signal
            // can come more than once.
            if (!isFinishing())
                emit filesFinished();
        });
}

void CameraCaptureHub::reportRecordingFailure(const std::string& id, const std::string& deviceName,
                                              const std::string& reason)
{
    // One full stop is removed because the sentence adds its own: "disk full." would otherwise end
    // in two.
    std::string text = reason;
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    setError(id, "The recording of " + deviceName + " failed: " + text + ".");
}

// Blocks the caller until the files are finished or the wait runs out; the overload with `done`
// waits in the background instead.
void CameraCaptureHub::shutDown()
{
    endEverything();
    waitForFiles(finishing_);
}

void CameraCaptureHub::shutDown(std::function<void()> done)
{
    endEverything();
    BackgroundWork::run(
        this,
        [finishing = finishing_] {
            waitForFiles(finishing);
            return true;
        },
        [done = std::move(done)](bool) { done(); });
}

// Returns at once when nothing is being finished, and after `kFinishWait` even if a file is not
// done. It takes the shared count rather than the hub, so it can run on a background thread.
void CameraCaptureHub::waitForFiles(const std::shared_ptr<Finishing>& finishing)
{
    std::unique_lock hold(finishing->lock);
    finishing->done.wait_for(hold, kFinishWait, [&finishing] { return finishing->count == 0; });
}

// Stops the sources of new work (refresh, retries, device changes, wake check) before the
// sessions, then ends each session, which queues its file for finishing.
void CameraCaptureHub::endEverything()
{
    shutDown_ = true;
    pendingRefresh_.cancel();
    pendingRetries_.clear();
    if (observing_) {
        backend_.setOnDevicesChanged({});
        wakeCheck_.cancel();
        observing_ = false;
    }
    while (!sessions_.empty()) {
        const std::string id = sessions_.begin()->first; // a copy: end() erases the key
        end(id);
    }
    checkingRecordings_ = false;
    recordingCheck_.cancel();
}

// The pointer is good only while the session stays in the table, so it must not be kept across
// `end()`, `use()` or a new pin.
const CameraCaptureHub::Session* CameraCaptureHub::session(const std::string& id) const
{
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : &found->second->session;
}

PixelBufferRef CameraCaptureHub::frame(const std::string& id) const
{
    const Session* open = session(id);
    return open ? open->sink.frame() : nullptr;
}

std::vector<float> CameraCaptureHub::audioLevels(const std::string& id)
{
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? std::vector<float> {} : found->second->session.sink.takeAudioLevels();
}

std::uint64_t CameraCaptureHub::framesDelivered(const std::string& id) const
{
    const Session* open = session(id);
    return open ? open->sink.framesDelivered() : 0;
}

std::uint64_t CameraCaptureHub::framesWritten(const std::string& id) const
{
    const auto found = sessions_.find(id);
    return found == sessions_.end() || !found->second->lastFile ? 0 : found->second->lastFile->framesWritten();
}

bool CameraCaptureHub::isFinishing() const
{
    std::lock_guard hold(finishing_->lock);
    return finishing_->count > 0;
}

bool CameraCaptureHub::isRecording() const
{
    return std::any_of(sessions_.begin(), sessions_.end(), [](const auto& entry) { return entry.second->session.isRecording; });
}

bool CameraCaptureHub::isRunning(const std::string& id) const
{
    const Session* open = session(id);
    return open && open->capture->isRunning();
}

std::optional<std::string> CameraCaptureHub::format(const std::string& id) const
{
    const Session* open = session(id);
    return open ? open->format : std::nullopt;
}

bool CameraCaptureHub::isRecording(const std::string& id) const
{
    const Session* open = session(id);
    return open && open->isRecording;
}

// True between a file's early end and the stop that follows: the take still counts as recording,
// but nothing is being written.
bool CameraCaptureHub::fileEnded(const std::string& id) const
{
    const auto found = sessions_.find(id);
    return found != sessions_.end() && found->second->session.isRecording && !found->second->recorder;
}

bool CameraCaptureHub::carriesAudio(const std::string& id) const
{
    const Session* open = session(id);
    return open && open->carriesAudio;
}

std::optional<std::string> CameraCaptureHub::audioName(const std::string& id) const
{
    const Session* open = session(id);
    return open ? open->audioName : std::nullopt;
}

void CameraCaptureHub::setError(const std::string& id, std::string text)
{
    errors_[id] = std::move(text);
    emit changed(Published::errors);
}

// Announces a change only when there was a text to remove, so callers may clear without checking
// first.
void CameraCaptureHub::clearError(const std::string& id)
{
    if (errors_.erase(id))
        emit changed(Published::errors);
}

void CameraCaptureHub::setAuthorization(Status status)
{
    authorization_ = status;
    emit changed(Published::authorization);
}

} // namespace palomir
