/*
 * Assembles an AppEnvironment from fakes, loopback ports and a temporary home, and builds the
 * AppState on it at the first state() call. The factories and probes in the environment are
 * lambdas that mostly read this object's own members, so a test steers the state by changing those
 * members. releaseState() takes the state down and flushes the settings; the destructor goes
 * through it too, while the fakes are still alive.
 */
#include "TestSupport/App/TestAppEnvironment.h"

#include "Core/AppState.h"
#include "Engines/Program/FFmpegLiveKit.h"
#include "PalomirMediaCore.h"
#include "System/PlatformPaths.h"
#include "TestSupport/App/FakeGamepadBackend.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/LoopbackUDPSocket.h"

namespace palomir::test {

namespace {

PortPlan loopbackPorts()
{
    // The ports are chosen once, as the environment is constructed, so a state built again after
    // releaseState() gets the same plan.
    PortPlan plan;
    plan.streamDeckPort = LoopbackUDPSocket::freePort();
    plan.viscaPanelPort = LoopbackUDPSocket::freePort();
    plan.pelcoPanelPort = LoopbackUDPSocket::freePort();
    plan.ipCardPort = LoopbackUDPSocket::freePort();
    plan.ipCardReplyHost = "127.0.0.1";
    plan.announcementHost = "127.0.0.1";
    plan.announcementPort = LoopbackUDPSocket::freePort();
    plan.videohubPort = LoopbackUDPSocket::freePort();
    return plan;
}

// Also no driver, whatever the executable's ../lib holds, so the watch stays dormant until a test
// wakes it.
DeckLinkWatch::Probes noCaptureCards()
{
    return {
        .cards = [] { return std::vector<CaptureHardware::Card> {}; },
        .devices = [] { return std::vector<RecorderEngine::Device> {}; },
        .driver = [] { return false; },
    };
}

// A discovery run that sweeps nothing and browses a loopback port, until a test points it at its
// own fakes.
CameraDiscovery::Environment loopbackDiscovery()
{
    // With no subnet prefixes there are no addresses to sweep.
    CameraDiscovery::Environment discovery;
    discovery.subnetPrefixes = [] { return std::vector<std::string> {}; };
    discovery.mdns = {"127.0.0.1", LoopbackUDPSocket::freePort()};
    return discovery;
}

} // namespace

// Both schedulers and the fake live kit exist whatever the arguments; these decide which one the
// references in environment_ bind to. The lambdas capture this, so ndiRuntime and the local
// address are read at each call, and a later change is seen. That is also why the object can be
// neither copied nor moved.
TestAppEnvironment::TestAppEnvironment(Clock clock, Secrets secrets, Streams streams)
    : application_(coreApplication())
    , settings_(SettingsStore::shared())
    , scheduler_(clock == Clock::manual ? static_cast<MainThreadScheduler&>(manualScheduler_) : qtScheduler_)
    , liveKit_(scheduler_)
    , ffmpegLiveKit_(streams == Streams::ffmpeg ? std::make_unique<FFmpegLiveKit>() : nullptr)
    , ndiSources_(scheduler_, [this] { return ndiRuntime && palomirndi_available(); })
    , audioInput_(std::make_shared<FakeAudioInputBackend::State>())
    , environment_ {
          .settings = settings_,
          .scheduler = scheduler_,
          .capture = capture_,
          .liveKit = ffmpegLiveKit_ ? *ffmpegLiveKit_ : static_cast<LiveKit&>(liveKit_),
          .ndiSources = ndiSources_,
          .makeAudioInput = [this] { return std::make_unique<FakeAudioInputBackend>(audioInput_); },
          .sourceAudio = sourceAudio_,
          .audioTiming = SyntheticAudioDriver::monotonicTiming(),
          .makeGamepads =
              [this] {
                  // The raw pointer is kept before ownership goes to the caller, which is how
                  // gamepads() reaches the backend afterwards.
                  auto backend = std::make_unique<FakeGamepadBackend>();
                  gamepads_ = backend.get();
                  return backend;
              },
          .deckLinkProbes = noCaptureCards(),
          .diskProbe = &RecordingPreflight::systemDiskProbe,
          .localIPv4Address = [this] { return localIPv4Address_; },
          .ports = loopbackPorts(),
          .cameraDiscovery = loopbackDiscovery(),
          .makeRecordingActivity = [this] { return std::make_unique<FakeRecordingActivity>(recordingActivity_); },
          .panelNetwork = PanelNetwork::none(),
      }
{
    // With Secrets::keyring the optional stays empty, so secrets() must not be called then.
    if (secrets == Secrets::memory)
        secrets_.emplace();
}

TestAppEnvironment::~TestAppEnvironment()
{
    releaseState();
}

AppState& TestAppEnvironment::state()
{
    if (!state_)
        state_ = std::make_unique<AppState>(environment_);
    return *state_;
}

void TestAppEnvironment::releaseState()
{
    // The state goes first, so that anything it writes while being destroyed is covered by the
    // flush below. The controllers' pointer is cleared because their owner is gone.
    state_.reset();
    gamepads_ = nullptr;
    // As at quit: what the state wrote is in the file before anything reads it there.
    settings_.flush();
}

} // namespace palomir::test
