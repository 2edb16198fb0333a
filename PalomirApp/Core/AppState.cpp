#include "Core/AppState.h"

#include "Camera/CameraControlCentre.h"
#include "Camera/CameraCredentials.h"
#include "Camera/CameraDiscovery.h"
#include "Camera/CameraStore.h"
#include "Media/CameraUserPart.h"
#include "Camera/UDPSocket.h"
#include "Core/AppPreflightState.h"
#include "Core/CameraAdoption.h"
#include "Core/CameraListUpkeep.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/AtemPanelGlue.h"
#include "Core/CameraDriving.h"
#include "Core/ControllerActions.h"
#include "Core/IsoRecordingControl.h"
#include "Core/LogindRecordingActivity.h"
#include "Core/NetworkAddressWatch.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/StreamDeckGlue.h"
#include "Core/StreamingControl.h"
#include "Core/OrderlyShutDown.h"
#include "Core/PanelListenersGlue.h"
#include "Core/RouterConnection.h"
#include "Core/RouterThumbnailScan.h"
#include "Core/PreviousBundleSettings.h"
#include "Core/RecordingFormats.h"
#include "Core/SwitcherKeys.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Engines/Controllers/ControllerHub.h"
#include "Engines/Program/ClipMix.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Models/MediaSlotStore.h"
#include "Models/RecordingScheduleStore.h"
#include "Models/StreamDestinationStore.h"
#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Panels/AW/PanelListener.h"
#include "Panels/Network/IPCardDiscoveryResponder.h"
#include "Panels/Network/PanelAnnouncer.h"
#include "Panels/Pelco/PelcoPanelListener.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "Panels/VISCA/ViscaPanelListener.h"
#include "Router/VideohubClient.h"
#include "Support/BlockingIOPool.h"
#include "Support/FileUtil.h"
#include "System/PlatformPaths.h"
#include "System/SettingsStore.h"
#include "System/StreamKeys.h"

#include <QPointer>

#include <filesystem>
#include <limits>
#include <system_error>

namespace palomir {

namespace {

NetworkCaptureHub::Options networkInputOptions(AppEnvironment& environment)
{
    NetworkCaptureHub::Options options;
    options.programAudio = &environment.sourceAudio;
    return options;
}

// The logind inhibitor unless the environment brings its own.
std::unique_ptr<RecordingActivity> makeRecordingActivity(AppEnvironment& environment)
{
    if (environment.makeRecordingActivity)
        return environment.makeRecordingActivity();
    return std::make_unique<LogindRecordingActivity>();
}

} // namespace

AppState::AppState(AppEnvironment& environment, QObject* parent)
    : QObject(parent)
    , environment_(environment)
    , settings_(environment.settings)
    , programAudio_(std::make_unique<ProgramAudio>(environment.scheduler, environment.makeAudioInput(),
                                                   environment.sourceAudio, environment.audioTiming))
    , streamEngine_(
          std::make_shared<StreamEngine>(environment.liveKit, environment.scheduler, &StreamKeys::key, streamKeyCalls_))
    , ndiOutput_(std::make_shared<NDIOutputEngine>(environment.scheduler, environment.settings))
    , recordingScheduler_(
          std::make_unique<RecordingScheduler>(RecordingScheduleStore::resolved(), environment.scheduler))
    , compositor_(std::make_unique<ProgramCompositor>(0, environment.programmeRenderer))
    , programRecorder_(std::make_shared<ProgramRecorder>())
    , slideStore_(std::make_unique<MediaSlotStore>(MediaSlotStore::resolved()))
    , destinationStore_(std::make_unique<StreamDestinationStore>(StreamDestinationStore::resolved()))
    , cameraInputs_(std::make_unique<CameraCaptureHub>(environment.capture, environment.scheduler,
                                                       CameraCaptureHub::systemTimeAsleep, &environment.sourceAudio))
    , networkInputs_(std::make_unique<NetworkCaptureHub>(networkInputOptions(environment)))
    , preflight_(std::make_unique<RecordingPreflight>(environment.scheduler, environment.diskProbe))
    , deckLinkWatch_(std::make_unique<DeckLinkWatch>(environment.scheduler, environment.deckLinkProbes))
    , keyboard_(environment.scheduler)
    , panelActivity_(environment.scheduler)
    , channelTelemetry_(std::make_unique<ChannelTelemetry>())
    , recorder_(std::make_unique<RecorderEngine>())
    , feeds_(std::make_unique<CameraFeedHub>())
    , control_(std::make_shared<CameraControlCentre>(std::make_shared<UDPSocket>()))
    , discovery_(std::make_unique<CameraDiscovery>(environment.cameraDiscovery))
    , controllers_(std::make_unique<ControllerHub>(environment.makeGamepads()))
    , panel_(std::make_unique<PanelListener>())
    , viscaPanel_(std::make_unique<ViscaPanelListener>())
    , pelcoPanel_(std::make_unique<PelcoPanelListener>())
    , panelAnnouncer_(
          std::make_unique<PanelAnnouncer>(environment.ports.announcementHost, environment.ports.announcementPort))
    , ipCardResponder_(
          std::make_unique<IPCardDiscoveryResponder>(environment.ports.ipCardPort, environment.ports.ipCardReplyHost))
    , atemPanel_(std::make_unique<ATEMSwitcherEmulator>())
    , streamDeck_(std::make_unique<StreamDeckBridge>(environment.settings))
    , router_(VideohubClient::create(environment.ports.videohubPort))
    , preflightState_(std::make_shared<AppPreflightState>(*this))
    , channelSourcesControl_(std::make_unique<ChannelSourcesControl>(*this))
    , channelStatus_(std::make_unique<ChannelStatus>(*this))
    , isoRecording_(std::make_unique<IsoRecordingControl>(*this, makeRecordingActivity(environment)))
    , networkAddressWatch_(std::make_unique<NetworkAddressWatch>(*this))
    , orderlyShutDown_(std::make_unique<OrderlyShutDown>(*this))
    , routerConnection_(std::make_unique<RouterConnection>(*this))
    , routerThumbnailScan_(std::make_unique<RouterThumbnailScan>(*this))
    , cameraListUpkeep_(std::make_unique<CameraListUpkeep>(*this, environment.rtspPlayCheck))
    , cameraAdoption_(std::make_unique<CameraAdoption>(*this))
    , switcherKeys_(std::make_unique<SwitcherKeys>(*this))
    , cameraDriving_(std::make_unique<CameraDriving>(*this))
    , programmeAudioControl_(std::make_unique<ProgrammeAudioControl>(*this))
    , atemPanelGlue_(std::make_unique<AtemPanelGlue>(*this))
    , programmeFrameLoop_(std::make_unique<ProgrammeFrameLoop>(*this))
    , switcherOperations_(std::make_unique<SwitcherOperations>(*this))
    , recordingFormats_(std::make_unique<RecordingFormats>(*this))
    , controllerActions_(std::make_unique<ControllerActions>(*this))
    , panelListeners_(std::make_unique<PanelListenersGlue>(*this))
    , programmeOutputs_(std::make_unique<ProgrammeOutputs>(*this))
    , streamingControl_(std::make_unique<StreamingControl>(*this))
    , streamDeckGlue_(std::make_unique<StreamDeckGlue>(*this))
{
    startUp();
}

// The services' own destructors end what they run; nothing is finished or saved here.
AppState::~AppState() = default;

// The start-up body, step by step, in the order the settings and stores depend on.
void AppState::startUp()
{
    noteLaunchNotices();
    copyEarlierSettings();
    openCameraStore();
    setRecordingFolder();
    loadCameras();
    selectFirstCamera();
    warmCameraCredentials();
    startControllers();
    configureStreamDeck();
    startKeyboardAndRestorePanelSwitches();
    startStatusTimer();
    startDeviceWatch();
    networkAddressWatch_->startNetworkAddressWatch();
    routerConnection_->loadRouterSettings();
    programmeAudioControl_->restoreFollowMode();
    switcherKeys_->restore();
    programmeAudioControl_->restoreDeviceAndChannelPair();
    streamingControl_->loadDestinations();
    recordingFormats_->restoreRecordingFormat();
    restoreChannelAudioSources();
    recordingFormats_->restoreProgrammeFormat();
    repairCameraList();
    switcherOperations_->loadMediaSlots();
    loadChannelSources();
    cameraDriving_->loadPresetNames();
    recordingFormats_->loadCustomRecordingPresets();
    recordingFormats_->loadCustomProgramRecordingPresets();
    switcherOperations_->restoreSwitcherChannels();
    installChannelFrameProvider();
    switcherOperations_->installSlotFrameProvider();
    installProgrammeAudioHandOff();
    installSchedulerHooks();
    startRecordingScheduler();
}

void AppState::setCameras(std::vector<Camera> cameras)
{
    cameras_.cameras.set(std::move(cameras));
    panelDriveTarget_.sync(cameras_.cameras.get(), cameras_.selectedCameraID.get());
}

void AppState::setSelectedCameraID(std::optional<UUID> id)
{
    cameras_.selectedCameraID.set(std::move(id));
    panelDriveTarget_.sync(cameras_.cameras.get(), cameras_.selectedCameraID.get());
}

void AppState::copyEarlierSettings()
{
    PreviousBundleSettings::migrate(environment_.settings);
}

// A damaged settings file was moved aside at its first read, or the last run did not end cleanly:
// the window says so once.
void AppState::noteLaunchNotices()
{
    settings_.unreadableSettingsCopy.set(environment_.settings.unreadableCopy());
    settings_.lastRunEndedUncleanly.set(PalomirDiagnostics::previousRunEndedUncleanly());
}

void AppState::openCameraStore()
{
    store_ = CameraStore::resolved();
}

// The folder chosen last; else the Movies folder, made when missing so the first take on a fresh
// account has somewhere to go, or the home folder when it cannot be made.
void AppState::setRecordingFolder()
{
    if (recordingFormats_->restoreDestination())
        return;
    std::filesystem::path folder = PlatformPaths::movies();
    if (!FileUtil::ensureDirectory(folder))
        folder = PlatformPaths::home();
    capture_.destination.set(folder);
}

// A list an earlier version wrote may hold a password typed into an address: it moves to the
// keyring, and both files are rewritten so neither keeps it.
void AppState::loadCameras()
{
    auto cameras = store_->load();
    if (auto copy = store_->unreadableCopy())
        settings_.unreadableCameraList.set(
            std::string("Palomir could not read its camera list, so ")
            + (cameras.empty() ? "it starts with no cameras." : "it shows the list saved before it.")
            + " The damaged file is kept as " + copy->string() + ".");
    auto taken = CameraUserPart::takeAll(cameras);
    setCameras(std::move(cameras));
    if (!taken.empty())
        cameraListUpkeep_->keepSignInsFromAddresses(std::move(taken));
}

void AppState::selectFirstCamera()
{
    const auto& cameras = cameras_.cameras.get();
    setSelectedCameraID(cameras.empty() ? std::nullopt : std::optional<UUID>(cameras.front().id));
}

// Reads the sign-ins from the keyring ahead of first use. The warm-up's future waits for the
// keyring when destroyed, so it lives and dies on the blocking pool, never on the main thread; a
// full pool skips the warm-up (the sign-ins are then read at first use).
void AppState::warmCameraCredentials()
{
    std::vector<UUID> ids;
    for (const Camera& camera : cameras_.cameras.get())
        ids.push_back(camera.id);
    BlockingIOPool::shared().post([ids = std::move(ids)] { CameraCredentials::warm(ids).wait(); });
}

void AppState::startControllers()
{
    controllerActions_->startControllers();
}

// The bridge's hooks only; the stored switch starts it with the keyboard's step.
void AppState::configureStreamDeck()
{
    streamDeckGlue_->configureStreamDeck();
}

// Stored panels start a little later, once the rest of start-up is done.
void AppState::startKeyboardAndRestorePanelSwitches()
{
    controllerActions_->startKeyboard();
}

// The recorder's state reaches the pages, and the switcher's state the paired Stream Decks, four
// times a second.
void AppState::startStatusTimer()
{
    isoRecording_->startStatusTimer();
}

void AppState::startDeviceWatch()
{
    forwardServiceNotices();
    // The watch is a member, so its callback never outlives the state.
    deckLinkWatch_->onChange = [this] {
        capture_.devices.set(deckLinkWatch_->devices());
        channelSourcesControl_->deckLinkDevicesChanged();
    };
    // Channel sources are loaded later in start-up, so no channel has a capture-card input yet:
    // the watch starts dormant unless a card is found.
    channelSourcesControl_->tellWatchAboutDeckLinkChannels();
    deckLinkWatch_->start();
    cameraInputs_->observe();
    cameraInputs_->refreshDevices();
    preflight_->start(preflightState_);
}

// Stored records an earlier release left stale: ports other than the protocol's, then RTSP cameras
// without an address.
void AppState::repairCameraList()
{
    cameraListUpkeep_->healStaleCameraPorts();
    cameraListUpkeep_->healEmptyRTSPStreamURLs();
}

// The audio input chosen per channel, as stored.
void AppState::restoreChannelAudioSources()
{
    channelStatus_->restoreChannelAudioSources();
}

// Applies what it restores at once: the capture hubs open what is assigned.
void AppState::loadChannelSources()
{
    channelSourcesControl_->loadChannelSources();
}

// The compositor asks for a channel's picture on the main thread; once the state is gone it gets
// none.
void AppState::installChannelFrameProvider()
{
    compositor_->channelFrames = [state = QPointer<AppState>(this)](std::int64_t index) -> PixelBufferRef {
        if (!state || index < 0 || index > std::numeric_limits<int>::max())
            return {};
        return state->channelStatus().frame(static_cast<int>(index));
    };
}

// The pages observe facets only, so the services' own change notices are repeated on the facet
// that shows them.
void AppState::forwardServiceNotices()
{
    auto noteCapture = [this] { capture_.noteChange(); };
    connect(deckLinkWatch_.get(), &DeckLinkWatch::changed, this, noteCapture);
    connect(cameraInputs_.get(), &CameraCaptureHub::changed, this, noteCapture);
    connect(preflight_.get(), &RecordingPreflight::findingsChanged, this, noteCapture);
    connect(preflight_.get(), &RecordingPreflight::incidentsChanged, this, noteCapture);
    connect(preflight_.get(), &RecordingPreflight::recoveredTakesChanged, this, noteCapture);
    connect(preflight_.get(), &RecordingPreflight::diskFullChanged, this, noteCapture);
    connect(&keyboard_, &KeyboardDriver::changed, this, [this] { surfaces_.noteChange(); });
    // Whether anything records, and whether the schedule started it.
    connect(networkInputs_.get(), &NetworkCaptureHub::changed, this, noteCapture);
    // A take ends once the camera and network writers have finished its files.
    const auto noteFilesFinished = [this] { isoRecording_->noteRecordingStoppedIfIdle(); };
    connect(cameraInputs_.get(), &CameraCaptureHub::filesFinished, this, noteFilesFinished);
    connect(networkInputs_.get(), &NetworkCaptureHub::filesFinished, this, noteFilesFinished);
    connect(recordingScheduler_.get(), &RecordingScheduler::changed, this, noteCapture);
}

// Every programme buffer goes, on the audio thread, to the stream, the programme recording and the
// NDI output in that order; the handler keeps the three engines, not the state. Clip sound is
// mixed in before the hand-off.
void AppState::installProgrammeAudioHandOff()
{
    AudioSink& sink = programAudio_->sink();
    sink.setHandler([stream = streamEngine_, recorder = programRecorder_, ndi = ndiOutput_](
                        const ConstPCMBufferRef& buffer, const AudioTime& time) {
        if (!buffer)
            return;
        stream->appendAudio(*buffer, time);
        recorder->appendAudio(buffer, time);
        ndi->appendAudio(buffer, time);
    });
    sink.setExtras([] { return ClipMix::shared().isAudible(); },
                   [](PCMBuffer& buffer) { ClipMix::shared().mix(buffer); });
}

// Schedules start and stop recorder channels through ISO recording control, and the programme
// recording through the programme outputs.
void AppState::installSchedulerHooks()
{
    isoRecording_->installSchedulerHooks();
    programmeOutputs_->installSchedulerHooks();
}

void AppState::startRecordingScheduler()
{
    if (const auto& notice = recordingScheduler_->loadNotice())
        settings_.raiseErrorAlert(*notice);
    recordingScheduler_->start();
}

} // namespace palomir
