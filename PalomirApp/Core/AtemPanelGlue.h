#pragma once

#include "Core/PanelKeyers.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Panels/ATEM/ATEMCommand.h"
#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Scheduling/MainThreadScheduler.h"
#include "Scheduling/SerialTaskChain.h"
#include "Support/SerialExecutor.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

class AppState;

// The hardware switcher panels this computer answers as a switcher: their requests become
// switcher operations, and the switcher's state goes back to them.
//
// The emulator's start, stop and publish wait for its executor, so none runs on the main thread:
// start and stop run on the settings chain's worker, publications on a serial worker of their own
// in the order they were made. Requests and statuses become queued main-thread calls in arrival
// order. Main thread only, except where said.
class AtemPanelGlue {
public:
    using Source = ProgramCompositor::Source;
    using Snapshot = ATEMSwitcherEmulator::Snapshot;

    static constexpr const char* kEnabledKey = "atemPanelEnabled";
    static constexpr const char* kPortKey = "atemPanelPort";
    // Unforced publications come at most this often: the frame loop publishes every frame.
    static constexpr std::chrono::milliseconds kPublishSpacing {60};
    // Panels count transition rates in frames of this rate.
    static constexpr double kPanelFrameRate = 25;
    static constexpr double kShortestTransition = 1; // seconds
    static constexpr double kLongestTransition = 5;  // seconds

    // `state` must outlive the glue.
    explicit AtemPanelGlue(AppState& state);
    // Lets a running start or stop and the publications already handed over finish.
    ~AtemPanelGlue();
    AtemPanelGlue(const AtemPanelGlue&) = delete;
    AtemPanelGlue& operator=(const AtemPanelGlue&) = delete;

    // Queues a settings job that starts the emulation on the port, or stops it, as the switch and
    // port read now; jobs run one after another.
    void applyAtemPanelSettings();

    // Sends the switcher's state to the panels when it changed and the last unforced publication
    // is kPublishSpacing old; `force` sends it regardless. Nothing while the emulation is off.
    void publishAtemState(bool force = false);

    // The switch and UDP port of the emulation, each written to the settings as it is set; they
    // take effect when the ATEM panel settings are applied.
    void setAtemPanelEnabled(bool on);
    void setAtemPanelPort(std::uint16_t port);

    // Carries out one panel request, then publishes unforced.
    void apply(const ATEMCommand& command);

    // The switcher in panel terms: input 0 is black, n the n-th switcher source.
    Snapshot atemSnapshot() const;
    // The source an input number names: below 1 black, beyond the sources none.
    std::optional<Source> atemSource(int input) const;
    // The name a panel shows for a source at `position` (from 1) of the switcher sources.
    std::string atemDisplayName(const Source& source, int position) const;

    PanelKeyers& keyers() { return keyers_; }

    // The last state handed to the emulator, and how many were handed so far.
    const std::optional<Snapshot>& lastAtemSnapshot() const { return lastAtemSnapshot_; }
    std::uint64_t publicationCount() const { return publicationCount_; }

private:
    void runSettingsJob(bool on, std::uint16_t port, SerialTaskChain::Done done);
    void statusChanged(const ATEMSwitcherEmulator::Status& previous);
    void applyTransitionPosition(double position);
    void applyTransitionRate(int frames);
    int inputNumber(const Source& source, const std::vector<Source>& sources) const;

    AppState& state_;
    PanelKeyers keyers_;
    std::optional<Snapshot> lastAtemSnapshot_;
    std::optional<MainThreadScheduler::Instant> lastAtemPublishAt_;
    std::uint64_t publicationCount_ = 0;
    // The guard of queued main-thread calls: none reaches a destroyed glue.
    QObject context_;
    // Taken on the main thread; the emulator's executor copies it.
    const QPointer<QObject> guard_ {&context_};
    std::unique_ptr<SerialExecutor> publisher_;
    std::unique_ptr<SerialTaskChain> settingsJobs_;
};

} // namespace palomir
