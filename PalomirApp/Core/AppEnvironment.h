#pragma once

#include "Camera/CameraDiscovery.h"
#include "Core/PanelNetwork.h"
#include "Core/PortPlan.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Program/SyntheticAudioDriver.h"
#include "Media/CameraRTSPProbe.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

class AudioInputBackend;
class CaptureBackend;
class GamepadBackend;
class LiveKit;
class MainThreadScheduler;
class NDISources;
class ProgramSourceAudio;
class RecordingActivity;
class SerialExecutor;
class SettingsStore;

// What the application state is built from that differs between the running application and a
// test: the settings store, the one scheduler, the hardware and network backends and the fixed
// ports. Everything referenced must outlive the state; the backends the state's services own
// outright are made by the factories, once each.
struct AppEnvironment {
    SettingsStore& settings;
    MainThreadScheduler& scheduler;
    CaptureBackend& capture;
    LiveKit& liveKit;
    // The NDI source finder the network inputs and go-live share.
    NDISources& ndiSources;
    // The programme's sound: the input device backend, the source lanes the capture hubs feed
    // and the clock of the synthetic driver used when no input is chosen.
    std::function<std::unique_ptr<AudioInputBackend>()> makeAudioInput;
    ProgramSourceAudio& sourceAudio;
    SyntheticAudioDriver::Timing audioTiming;
    std::function<std::unique_ptr<GamepadBackend>()> makeGamepads;
    DeckLinkWatch::Probes deckLinkProbes;
    RecordingPreflight::DiskProbe diskProbe;
    // This computer's IPv4 address, as the network address watch looks at it.
    std::function<std::optional<std::string>()> localIPv4Address;
    PortPlan ports;
    // Test seams the application leaves empty: the RTSP play check of the picture-source probe
    // (empty: the RTSP client's own), and what camera discovery sweeps and where it browses.
    CameraRTSPProbe::Probe rtspPlayCheck;
    CameraDiscovery::Environment cameraDiscovery;
    // What keeps the computer awake while a take records.
    std::function<std::unique_ptr<RecordingActivity>()> makeRecordingActivity;
    // What the panel glue reads of the network: the responder's answer, the announcement's
    // interface and the free-address scan.
    PanelNetwork panelNetwork;
    // Where the programme is drawn; empty (as the application leaves it): a render thread of the
    // compositor's own. A test holds its own to hold the drawing.
    std::shared_ptr<SerialExecutor> programmeRenderer;
};

} // namespace palomir
