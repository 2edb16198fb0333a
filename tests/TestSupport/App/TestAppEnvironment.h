#pragma once

#include "Core/AppEnvironment.h"
#include "Engines/Capture/NDISources.h"
#include "Engines/Capture/SyntheticCaptureBackend.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "Scheduling/QtMainThreadScheduler.h"
#include "System/SettingsStore.h"
#include "TestSupport/App/FakeAudioInputBackend.h"
#include "TestSupport/App/FakeLiveKit.h"
#include "TestSupport/App/FakeRecordingActivity.h"
#include "TestSupport/MemorySecretBackend.h"
#include "TestSupport/TempHome.h"

#include <QCoreApplication>

#include <filesystem>
#include <memory>
#include <optional>

namespace palomir {
class AppState;
}

namespace palomir::test {

class FakeGamepadBackend;

// The application state as a test builds it: every file in a fresh temporary home, secrets in
// memory, synthetic capture devices, a fake (or the FFmpeg) live kit, fake sound input and
// controllers, no capture card, and free loopback ports for every listener and destination. The state is built on the
// first state() call, so a test seeds files and settings first; it is destroyed before the rest.
class TestAppEnvironment {
public:
    // Manual: the scheduler's time moves only by advance(), for timers and waits in virtual time.
    // Qt: the event loop's scheduler, for tests that run real threads and queued calls.
    enum class Clock { manual, qt };
    // Memory: secrets in a MemorySecretBackend. Keyring: the process's own backend, the real
    // keyring of tests/peers/with-keyring.sh.
    enum class Secrets { memory, keyring };
    // Fake: the scripted live kit. FFmpeg: the real one, for streams to real RTMP servers.
    enum class Streams { fake, ffmpeg };

    explicit TestAppEnvironment(Clock clock = Clock::manual, Secrets secrets = Secrets::memory,
                                Streams streams = Streams::fake);
    ~TestAppEnvironment();
    TestAppEnvironment(const TestAppEnvironment&) = delete;
    TestAppEnvironment& operator=(const TestAppEnvironment&) = delete;

    AppState& state();
    bool hasState() const { return state_ != nullptr; }
    // Destroys the state (a later state() builds a new one on the same files) and, as a quit does,
    // waits until the settings it wrote are in the file.
    void releaseState();

    AppEnvironment& environment() { return environment_; }
    const std::filesystem::path& home() const { return home_.root(); }
    SettingsStore& settings() { return settings_; }
    // Valid with Clock::manual only.
    ManualMainThreadScheduler& manualScheduler() { return manualScheduler_; }
    SyntheticCaptureBackend& capture() { return capture_; }
    // The scripted kit; the state streams through it with Streams::fake only.
    FakeLiveKit& liveKit() { return liveKit_; }
    FakeAudioInputBackend::State& audioInput() { return *audioInput_; }
    // What the state's recording activity did.
    FakeRecordingActivity::State& recordingActivity() { return *recordingActivity_; }
    // With Secrets::memory only.
    MemorySecretBackend& secrets() { return secrets_->backend(); }
    // The controllers the state's hub reads; set once the state is built, owned by it.
    FakeGamepadBackend* gamepads() { return gamepads_; }
    // The NDI runtime on the suite's own search list (the stand-in, ../lib beside the executable)
    // is seen only when this is set; by default there is none.
    bool ndiRuntime = false;
    // What the capture-card watch finds; set before the state is built. None by default.
    DeckLinkWatch::Probes& deckLinkProbes() { return environment_.deckLinkProbes; }
    // The address the network address watch sees next; none by default.
    void setLocalIPv4Address(std::optional<std::string> address) { localIPv4Address_ = std::move(address); }

private:
    QCoreApplication& application_;
    // Every XDG folder points inside it before the settings file is named.
    TempHome home_;
    std::optional<MemorySecretScope> secrets_;
    // The process-wide store of this home's settings file, as the application uses: the
    // diagnostics' run marker and the state write through one store.
    SettingsStore& settings_;
    ManualMainThreadScheduler manualScheduler_;
    QtMainThreadScheduler qtScheduler_;
    MainThreadScheduler& scheduler_;
    SyntheticCaptureBackend capture_;
    FakeLiveKit liveKit_;
    std::unique_ptr<LiveKit> ffmpegLiveKit_;
    NDISources ndiSources_;
    ProgramSourceAudio sourceAudio_;
    std::shared_ptr<FakeAudioInputBackend::State> audioInput_;
    std::shared_ptr<FakeRecordingActivity::State> recordingActivity_ = std::make_shared<FakeRecordingActivity::State>();
    FakeGamepadBackend* gamepads_ = nullptr;
    std::optional<std::string> localIPv4Address_;
    AppEnvironment environment_;
    std::unique_ptr<AppState> state_;
};

} // namespace palomir::test
