/*
 * Fills the application's environment with the running system's parts, all in one initialiser. The
 * scheduler, capture backend and live kit are members of this object, declared before
 * `environment_`, so they are built before it and destroyed after it; settings, NDI sources and
 * programme sound come from `shared()` accessors.
 */
#include "Core/SystemEnvironment.h"

#include "Camera/NetworkAddressTools.h"
#include "Core/LogindRecordingActivity.h"
#include "Engines/Capture/NDISources.h"
#include "Engines/Controllers/SdlGamepadBackend.h"
#include "Engines/Program/ALSAAudioInputBackend.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "System/SettingsStore.h"

namespace palomir {

// Audio input, gamepads and recording activity are given as factories: building the environment
// makes none of them, and each call makes a new one.
SystemEnvironment::SystemEnvironment()
    : environment_ {
          .settings = SettingsStore::shared(),
          .scheduler = scheduler_,
          .capture = capture_,
          .liveKit = liveKit_,
          .ndiSources = NDISources::shared(),
          .makeAudioInput = [] { return std::make_unique<ALSAAudioInputBackend>(); },
          .sourceAudio = ProgramSourceAudio::shared(),
          .audioTiming = SyntheticAudioDriver::monotonicTiming(),
          .makeGamepads = [] { return std::make_unique<SdlGamepadBackend>(); },
          .deckLinkProbes = DeckLinkWatch::Probes::system(),
          .diskProbe = &RecordingPreflight::systemDiskProbe,
          .localIPv4Address = &NetworkAddressTools::localIPv4Address,
          .ports = PortPlan::standard(),
          .makeRecordingActivity = [] { return std::make_unique<LogindRecordingActivity>(); },
          .panelNetwork = PanelNetwork::system(),
      }
{
}

} // namespace palomir
