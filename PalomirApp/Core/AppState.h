#pragma once

#include "Core/AppEnvironment.h"
#include "Core/CamerasFacet.h"
#include "Core/CanvasSink.h"
#include "Core/CaptureRecordingFacet.h"
#include "Core/KeyboardDriver.h"
#include "Core/PanelActivityMonitor.h"
#include "Core/PanelDriveTarget.h"
#include "Core/RouterFacet.h"
#include "Core/SettingsFacet.h"
#include "Core/StreamingFacet.h"
#include "Core/SurfacesFacet.h"
#include "Core/SwitcherFacet.h"
#include "Support/SerialExecutor.h"

#include <QObject>

#include <memory>

namespace palomir {

class ATEMSwitcherEmulator;
class AtemPanelGlue;
class CameraAdoption;
class CameraListUpkeep;
class CameraCaptureHub;
class CameraControlCentre;
class CameraDriving;
class CameraDiscovery;
class CameraFeedHub;
class CameraStore;
class ChannelSourcesControl;
class ChannelStatus;
class ChannelTelemetry;
class IsoRecordingControl;
class ControllerActions;
class ControllerHub;
class DeckLinkWatch;
class IPCardDiscoveryResponder;
class NetworkAddressWatch;
class OrderlyShutDown;
class RouterConnection;
class RouterThumbnailScan;
class MediaSlotStore;
class NDIOutputEngine;
class NetworkCaptureHub;
class PanelAnnouncer;
class PanelListener;
class PanelListenersGlue;
class PelcoPanelListener;
class ProgramAudio;
class ProgrammeAudioControl;
class ProgrammeOutputs;
class ProgrammeFrameLoop;
class ProgramCompositor;
class ProgramRecorder;
class RecorderEngine;
class RecordingPreflight;
class RecordingPreflightState;
class RecordingFormats;
class RecordingScheduler;
class StreamDeckBridge;
class StreamDeckGlue;
class StreamDestinationStore;
class StreamingControl;
class SwitcherKeys;
class SwitcherOperations;
class StreamEngine;
class VideohubClient;
class ViscaPanelListener;

// The one owner of the application's running state: the facets the pages observe, and every
// engine, hub, listener and store, built in a fixed order (members are declared in that order, so
// they are destroyed in reverse). Building one opens no socket and starts no capture or stream;
// the constructor then runs the start-up steps, which start what the settings ask for.
//
// Facets hold state and notices only. The operations of each area (camera driving, the camera
// list, channel sources, …) live in one class per area, owned here and reached through it.
// Releasing the state stops what its services run (their destructors do) but finishes and saves
// nothing: that is the orderly shut-down's work. Main thread only.
class AppState : public QObject {
    Q_OBJECT

public:
    // `environment` must outlive the state.
    explicit AppState(AppEnvironment& environment, QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    AppEnvironment& environment() { return environment_; }
    MainThreadScheduler& scheduler() { return environment_.scheduler; }

    // Facets.
    CamerasFacet& cameras() { return cameras_; }
    CaptureRecordingFacet& capture() { return capture_; }
    SwitcherFacet& switcher() { return switcher_; }
    StreamingFacet& streaming() { return streaming_; }
    SurfacesFacet& surfaces() { return surfaces_; }
    RouterFacet& routing() { return routing_; }
    SettingsFacet& settings() { return settings_; }

    // Services.
    PanelDriveTarget& panelDriveTarget() { return panelDriveTarget_; }
    ProgramAudio& programAudio() { return *programAudio_; }
    // Every stream key read and write, in the order asked: a read never overtakes a write asked
    // before it.
    SerialExecutor& streamKeyCalls() { return streamKeyCalls_; }
    StreamEngine& streamEngine() { return *streamEngine_; }
    NDIOutputEngine& ndiOutput() { return *ndiOutput_; }
    RecordingScheduler& recordingScheduler() { return *recordingScheduler_; }
    ProgramCompositor& compositor() { return *compositor_; }
    ProgramRecorder& programRecorder() { return *programRecorder_; }
    MediaSlotStore& slideStore() { return *slideStore_; }
    StreamDestinationStore& destinationStore() { return *destinationStore_; }
    CameraCaptureHub& cameraInputs() { return *cameraInputs_; }
    NetworkCaptureHub& networkInputs() { return *networkInputs_; }
    RecordingPreflight& preflight() { return *preflight_; }
    DeckLinkWatch& deckLinkWatch() { return *deckLinkWatch_; }
    KeyboardDriver& keyboard() { return keyboard_; }
    PanelActivityMonitor& panelActivity() { return panelActivity_; }
    ChannelTelemetry& channelTelemetry() { return *channelTelemetry_; }
    RecorderEngine& recorder() { return *recorder_; }
    CameraFeedHub& feeds() { return *feeds_; }
    CameraStore& store() { return *store_; }
    CameraControlCentre& control() { return *control_; }
    // For camera requests that run off the main thread: they keep the centre until they return.
    std::shared_ptr<CameraControlCentre> sharedControl() const { return control_; }
    CameraDiscovery& discovery() { return *discovery_; }
    ControllerHub& controllers() { return *controllers_; }
    PanelListener& panel() { return *panel_; }
    ViscaPanelListener& viscaPanel() { return *viscaPanel_; }
    PelcoPanelListener& pelcoPanel() { return *pelcoPanel_; }
    PanelAnnouncer& panelAnnouncer() { return *panelAnnouncer_; }
    IPCardDiscoveryResponder& ipCardResponder() { return *ipCardResponder_; }
    ATEMSwitcherEmulator& atemPanel() { return *atemPanel_; }
    StreamDeckBridge& streamDeck() { return *streamDeck_; }
    VideohubClient& router() { return *router_; }
    CanvasSink& canvasProgram() { return canvasProgram_; }
    CanvasSink& canvasPreview() { return canvasPreview_; }
    // What the recording preflight reads of the state.
    RecordingPreflightState& preflightState() { return *preflightState_; }

    // Areas.
    ChannelSourcesControl& channelSourcesControl() { return *channelSourcesControl_; }
    ChannelStatus& channelStatus() { return *channelStatus_; }
    IsoRecordingControl& isoRecording() { return *isoRecording_; }
    NetworkAddressWatch& networkAddressWatch() { return *networkAddressWatch_; }
    OrderlyShutDown& orderlyShutDown() { return *orderlyShutDown_; }
    RouterConnection& routerConnection() { return *routerConnection_; }
    RouterThumbnailScan& routerThumbnailScan() { return *routerThumbnailScan_; }
    CameraListUpkeep& cameraListUpkeep() { return *cameraListUpkeep_; }
    CameraAdoption& cameraAdoption() { return *cameraAdoption_; }
    CameraDriving& cameraDriving() { return *cameraDriving_; }
    SwitcherKeys& switcherKeys() { return *switcherKeys_; }
    ProgrammeAudioControl& programmeAudioControl() { return *programmeAudioControl_; }
    AtemPanelGlue& atemPanelGlue() { return *atemPanelGlue_; }
    ProgrammeFrameLoop& programmeFrameLoop() { return *programmeFrameLoop_; }
    SwitcherOperations& switcherOperations() { return *switcherOperations_; }
    RecordingFormats& recordingFormats() { return *recordingFormats_; }
    ControllerActions& controllerActions() { return *controllerActions_; }
    PanelListenersGlue& panelListeners() { return *panelListeners_; }
    ProgrammeOutputs& programmeOutputs() { return *programmeOutputs_; }
    StreamingControl& streamingControl() { return *streamingControl_; }
    StreamDeckGlue& streamDeckGlue() { return *streamDeckGlue_; }

    // The camera list and the selection; both mirror into the panel drive target at once, so a
    // panel never drives a camera the list no longer has.
    void setCameras(std::vector<Camera> cameras);
    void setSelectedCameraID(std::optional<UUID> id);

private:
    void startUp();
    void noteLaunchNotices();
    void copyEarlierSettings();
    void openCameraStore();
    void setRecordingFolder();
    void loadCameras();
    void selectFirstCamera();
    void warmCameraCredentials();
    void startControllers();
    void configureStreamDeck();
    void startKeyboardAndRestorePanelSwitches();
    void startStatusTimer();
    void startDeviceWatch();
    void repairCameraList();
    void restoreChannelAudioSources();
    void loadChannelSources();
    void installChannelFrameProvider();
    void forwardServiceNotices();
    void installProgrammeAudioHandOff();
    void installSchedulerHooks();
    void startRecordingScheduler();

    AppEnvironment& environment_;

    CamerasFacet cameras_;
    CaptureRecordingFacet capture_;
    SwitcherFacet switcher_;
    StreamingFacet streaming_;
    SurfacesFacet surfaces_;
    RouterFacet routing_;
    SettingsFacet settings_;

    PanelDriveTarget panelDriveTarget_;
    std::unique_ptr<ProgramAudio> programAudio_;
    SerialExecutor streamKeyCalls_ {"stream-keys"};
    // Shared with the programme-audio hand-off, which keeps them while a buffer is in flight.
    std::shared_ptr<StreamEngine> streamEngine_;
    std::shared_ptr<NDIOutputEngine> ndiOutput_;
    std::unique_ptr<RecordingScheduler> recordingScheduler_;
    std::unique_ptr<ProgramCompositor> compositor_;
    std::shared_ptr<ProgramRecorder> programRecorder_;
    std::unique_ptr<MediaSlotStore> slideStore_;
    std::unique_ptr<StreamDestinationStore> destinationStore_;
    std::unique_ptr<CameraCaptureHub> cameraInputs_;
    std::unique_ptr<NetworkCaptureHub> networkInputs_;
    std::unique_ptr<RecordingPreflight> preflight_;
    std::unique_ptr<DeckLinkWatch> deckLinkWatch_;
    KeyboardDriver keyboard_;
    PanelActivityMonitor panelActivity_;
    std::unique_ptr<ChannelTelemetry> channelTelemetry_;
    std::unique_ptr<RecorderEngine> recorder_;
    std::unique_ptr<CameraFeedHub> feeds_;
    std::shared_ptr<CameraStore> store_;
    // Shared with camera requests under way on the blocking pool.
    std::shared_ptr<CameraControlCentre> control_;
    std::unique_ptr<CameraDiscovery> discovery_;
    std::unique_ptr<ControllerHub> controllers_;
    std::unique_ptr<PanelListener> panel_;
    std::unique_ptr<ViscaPanelListener> viscaPanel_;
    std::unique_ptr<PelcoPanelListener> pelcoPanel_;
    std::unique_ptr<PanelAnnouncer> panelAnnouncer_;
    std::unique_ptr<IPCardDiscoveryResponder> ipCardResponder_;
    std::unique_ptr<ATEMSwitcherEmulator> atemPanel_;
    std::unique_ptr<StreamDeckBridge> streamDeck_;
    std::shared_ptr<VideohubClient> router_;
    CanvasSink canvasProgram_;
    CanvasSink canvasPreview_;

    // What the recording preflight reads of the state; the preflight keeps it weakly.
    std::shared_ptr<RecordingPreflightState> preflightState_;

    // The areas' operations, after every service they use.
    std::unique_ptr<ChannelSourcesControl> channelSourcesControl_;
    std::unique_ptr<ChannelStatus> channelStatus_;
    std::unique_ptr<IsoRecordingControl> isoRecording_;
    std::unique_ptr<NetworkAddressWatch> networkAddressWatch_;
    std::unique_ptr<OrderlyShutDown> orderlyShutDown_;
    std::unique_ptr<RouterConnection> routerConnection_;
    std::unique_ptr<RouterThumbnailScan> routerThumbnailScan_;
    std::unique_ptr<CameraListUpkeep> cameraListUpkeep_;
    std::unique_ptr<CameraAdoption> cameraAdoption_;
    std::unique_ptr<SwitcherKeys> switcherKeys_;
    std::unique_ptr<CameraDriving> cameraDriving_;
    std::unique_ptr<ProgrammeAudioControl> programmeAudioControl_;
    std::unique_ptr<AtemPanelGlue> atemPanelGlue_;
    std::unique_ptr<ProgrammeFrameLoop> programmeFrameLoop_;
    std::unique_ptr<SwitcherOperations> switcherOperations_;
    std::unique_ptr<RecordingFormats> recordingFormats_;
    std::unique_ptr<ControllerActions> controllerActions_;
    // After the drive queue its VISCA commands use: it goes first and stops them.
    std::unique_ptr<PanelListenersGlue> panelListeners_;
    std::unique_ptr<ProgrammeOutputs> programmeOutputs_;
    std::unique_ptr<StreamingControl> streamingControl_;
    std::unique_ptr<StreamDeckGlue> streamDeckGlue_;
};

} // namespace palomir
