/*
 * Turns requests from hardware switcher panels into switcher operations and sends the switcher's
 * state back through the emulator. A settings job starts or stops the emulator away from the main
 * thread, and what the emulator reports returns as main-thread calls that end in apply and
 * statusChanged. State goes the other way as a snapshot, built on the main thread, compared with
 * the last one sent and handed to the publisher. Input numbers are positions in the current list
 * of switcher sources, so a change in that list renumbers what the panels see.
 */
#include "Core/AtemPanelGlue.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/ChannelStatus.h"
#include "Core/PanelStatusRelay.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/Overloaded.h"
#include "System/PalomirDiagnostics.h"

#include <algorithm>
#include <cmath>

namespace palomir {

AtemPanelGlue::AtemPanelGlue(AppState& state)
    : state_(state)
    , keyers_(state)
    , publisher_(std::make_unique<SerialExecutor>("com.corbenhale.palomir.atem-publish"))
    , settingsJobs_(std::make_unique<SerialTaskChain>("com.corbenhale.palomir.atem-settings"))
{
}

AtemPanelGlue::~AtemPanelGlue()
{
    // The settings chain ends before the publisher because the completion of a start job calls
    // publishAtemState, which posts to publisher_.
    settingsJobs_.reset();
    publisher_.reset();
}

void AtemPanelGlue::setAtemPanelEnabled(bool on)
{
    state_.surfaces().atemPanelEnabled.set(on);
    state_.settings().reader.setFlag(kEnabledKey, on);
}

void AtemPanelGlue::setAtemPanelPort(std::uint16_t port)
{
    state_.surfaces().atemPanelPort.set(port);
    state_.settings().reader.setInteger(kPortKey, port);
}

// Each job acts on the switch and port as they read when it was queued, whatever comes later.
void AtemPanelGlue::applyAtemPanelSettings()
{
    const bool on = state_.surfaces().atemPanelEnabled.get();
    const std::uint16_t port = state_.surfaces().atemPanelPort.get();
    // Both paths of runSettingsJob end by calling done, which tells the chain that this job is
    // over.
    settingsJobs_->add([this, on, port](SerialTaskChain::Done done) { runSettingsJob(on, port, std::move(done)); });
}

// The emulator's start stops a running server first, so applying while on restarts it on the port.
void AtemPanelGlue::runSettingsJob(bool on, std::uint16_t port, SerialTaskChain::Done done)
{
    ATEMSwitcherEmulator& emulator = state_.atemPanel();
    if (!on) {
        settingsJobs_->offMainThread([&emulator] { emulator.stop(); },
                                     [this, done = std::move(done)] {
                                         // Cleared after stop has returned, so the status does not
                                         // read empty while the server is still going down.
                                         state_.surfaces().atemPanelStatus.set({});
                                         done();
                                     });
        return;
    }
    // Called away from the main thread, so it only queues a copy of the command. The guard is
    // copied into the callback so that it need not be read through this, which may be gone by
    // then.
    auto onCommand = [this, guard = guard_](const ATEMCommand& command) {
        BackgroundWork::postToMainThread(guard, [this, command] { apply(command); });
    };
    // The relay passes on the status that was replaced, while statusChanged reads the new one from
    // the surface; the step between the two is what it acts on.
    auto onStatus = PanelStatusRelay::into<ATEMSwitcherEmulator::Status>(
        state_.surfaces().atemPanelStatus, &context_,
        [this](const ATEMSwitcherEmulator::Status& previous) { statusChanged(previous); });
    settingsJobs_->offMainThread([&emulator, port, onCommand = std::move(onCommand), onStatus = std::move(onStatus)] {
        emulator.start(port, onCommand, onStatus);
    },
                                 [this, done = std::move(done)] {
                                     // A panel connected already gets the whole state.
                                     publishAtemState(true);
                                     done();
                                 });
}

// The first panel gets a switcher with sources on it and a frame loop feeding it; the last one
// leaving lets the loop stop, unless the programme is on air.
void AtemPanelGlue::statusChanged(const ATEMSwitcherEmulator::Status& previous)
{
    const int panels = state_.surfaces().atemPanelStatus.get().connectedPanels;
    // Only the step between no panel and some panel counts: 0 to 1 seeds the sources and starts
    // the canvas, 1 to 2 does nothing, and 2 to 0 stops the canvas.
    if (panels > 0 && previous.connectedPanels <= 0) {
        // Seeding comes before the publication below, so that the snapshot already carries the
        // seeded sources.
        state_.switcherOperations().seedForFirstAtemPanel();
        state_.programmeFrameLoop().startCanvas();
        publishAtemState(true);
    } else if (panels == 0 && previous.connectedPanels > 0) {
        state_.programmeFrameLoop().stopCanvas();
    }
}

void AtemPanelGlue::publishAtemState(bool force)
{
    // This holds for forced calls too: a start job that completes after the switch was turned off
    // publishes nothing.
    if (!state_.surfaces().atemPanelEnabled.get())
        return;
    Snapshot snapshot = atemSnapshot();
    if (!force) {
        // Compared before the spacing is looked at, so an unchanged state does not use up the
        // interval.
        if (lastAtemSnapshot_ == snapshot)
            return;
        // Held back, not stored: the next frame's call sends it.
        const auto now = state_.scheduler().now();
        // After an unforced publication at 0 ms, a change seen at 40 ms is held back and a call at
        // 60 ms sends it, since the test is strictly less than kPublishSpacing.
        if (lastAtemPublishAt_ && now - *lastAtemPublishAt_ < kPublishSpacing)
            return;
        // Forced publications leave this time alone, so an unforced one may follow a forced one at
        // once.
        lastAtemPublishAt_ = now;
    }
    // Forced sends are recorded as well, so the next unforced call with the same state ends at the
    // comparison. This is a copy, as the snapshot itself is moved into the publisher's job below.
    lastAtemSnapshot_ = snapshot;
    ++publicationCount_;
    publisher_->post([&emulator = state_.atemPanel(), snapshot = std::move(snapshot)] { emulator.publish(snapshot); });
}

void AtemPanelGlue::apply(const ATEMCommand& command)
{
    auto& operations = state_.switcherOperations();
    // Overloaded has no catch-all handler, so a new kind of command does not compile until it is
    // given one here. The empty handlers for transition style and key tie take the request without
    // acting on it.
    std::visit(Overloaded {
                   [&](const ATEMCommand::SetProgram& request) {
                       // An input beyond the source list gives no source and the request is
                       // dropped, while 0 or less takes black to the programme.
                       if (auto source = atemSource(request.source))
                           operations.hotTakeToProgram(*source);
                   },
                   [&](const ATEMCommand::SetPreview& request) {
                       if (auto source = atemSource(request.source))
                           operations.setPreview(*source);
                   },
                   [&](const ATEMCommand::TransitionPosition& request) { applyTransitionPosition(request.position); },
                   [](const ATEMCommand::TransitionStyle&) {},
                   [&](const ATEMCommand::TransitionRate& request) { applyTransitionRate(request.frames); },
                   [&](const ATEMCommand::DownstreamKeyOnAir& request) {
                       keyers_.onAirRequest(request.keyer, request.onAir);
                   },
                   [&](const ATEMCommand::DownstreamKeyAuto& request) { keyers_.autoRequest(request.keyer); },
                   [](const ATEMCommand::DownstreamKeyTie&) {},
                   [](const ATEMCommand::Unhandled& request) {
                       PalomirDiagnostics::note("atem-panel unhandled " + request.code, true);
                   },
                   [&](const ATEMCommand::Cut&) { operations.cutToPreview(); },
                   [&](const ATEMCommand::Auto&) { operations.autoTake(); },
                   [&](const ATEMCommand::FadeToBlack&) { operations.toggleFadeToBlack(); },
               },
               command.value);
    // Runs after every kind of request; one that changed nothing is filtered out by the snapshot
    // comparison.
    publishAtemState(false);
}

// A lever that starts a dissolve starts the sound's too; one that completes it settles the sound
// on the new programme.
void AtemPanelGlue::applyTransitionPosition(double position)
{
    state_.switcherOperations().noteProgrammeChosen();
    auto& compositor = state_.compositor();
    // Read before the position is set, because that call can start a transition or finish one and
    // change the programme. Comparing with these values afterwards tells which of the two
    // happened.
    const bool wasTransitioning = compositor.isTransitioning();
    const Source program = compositor.program;
    compositor.setManualTransitionPosition(position);
    if (compositor.isTransitioning() && !wasTransitioning)
        state_.programmeAudioControl().beginProgrammeAudioDissolve();
    if (compositor.program != program) {
        state_.environment().sourceAudio.settleCrossfade();
        state_.programmeAudioControl().followProgrammeChange();
    }
    state_.switcher().noteChange();
}

void AtemPanelGlue::applyTransitionRate(int frames)
{
    // The rate becomes whole seconds before it is clamped: 38 frames are 1.52 s and give 2, 12
    // frames round to 0 and are raised to 1, and 250 frames are 10 s and are cut to 5.
    const double seconds = std::round(frames / kPanelFrameRate);
    state_.switcherOperations().setTransitionSeconds(std::clamp(seconds, kShortestTransition, kLongestTransition));
}

// A programme slot a keyer put there shows as the source the keyer returns to, so the panels'
// programme bus stays on the camera while the keyer is lit.
AtemPanelGlue::Snapshot AtemPanelGlue::atemSnapshot() const
{
    const auto& compositor = state_.compositor();
    const auto sources = state_.switcherOperations().switcherSources();
    Source program = compositor.program;
    if (program.kind == Source::Kind::slot)
        for (const MediaSlot& slot : state_.switcher().mediaSlots.get())
            if (slot.index == program.index && slot.panelKey) {
                // A keyer with no source to return to leaves the slot itself as the programme
                // shown.
                if (auto back = keyers_.returnSource(*slot.panelKey))
                    program = *back;
                break;
            }
    Snapshot snapshot {
        .program = inputNumber(program, sources),
        .preview = inputNumber(compositor.preview, sources),
        .transitionPosition = compositor.transition(),
        .inTransition = compositor.isTransitioning(),
        .manualTransition = compositor.manualTransition(),
        .fadeToBlack = compositor.ftbActive,
        .keyersOnAir = keyers_.keyersOnAir(),
        .sourceNames = {{0, "Black"}},
    };
    // Input 0 is already named black above, so the list starts at 1: input 3 gets the name of
    // sources[2].
    for (std::size_t position = 1; position <= sources.size(); ++position)
        snapshot.sourceNames[static_cast<int>(position)]
            = atemDisplayName(sources[position - 1], static_cast<int>(position));
    return snapshot;
}

int AtemPanelGlue::inputNumber(const Source& source, const std::vector<Source>& sources) const
{
    // Black is 0 wherever it may stand in the list, and a source missing from the list is reported
    // as 0 too. The third source, at offset 2, becomes input 3.
    if (source == Source::black())
        return 0;
    const auto found = std::find(sources.begin(), sources.end(), source);
    return found == sources.end() ? 0 : static_cast<int>(found - sources.begin()) + 1;
}

std::optional<AtemPanelGlue::Source> AtemPanelGlue::atemSource(int input) const
{
    if (input < 1)
        return Source::black();
    const auto sources = state_.switcherOperations().switcherSources();
    // Input is at least 1 here, so the cast to an unsigned type cannot wrap. With four sources, 4
    // gives the last one and 5 gives none.
    if (static_cast<std::size_t>(input) > sources.size())
        return std::nullopt;
    return sources[static_cast<std::size_t>(input) - 1];
}

std::string AtemPanelGlue::atemDisplayName(const Source& source, int position) const
{
    switch (source.kind) {
    case Source::Kind::black:
        return "Black";
    case Source::Kind::slot:
        for (const MediaSlot& slot : state_.switcher().mediaSlots.get())
            if (slot.index == source.index)
                return slot.name;
        // Reached when no media slot has this index, so the panel still gets a name.
        return "Slide " + std::to_string(source.index);
    case Source::Kind::channel:
        break;
    }
    // The camera's number in the camera list goes before the switcher position: a channel at
    // position 2 that carries the fifth camera of the list shows as Cam 5, and as Cam 2 when no
    // camera or number is found.
    if (auto camera = state_.channelStatus().camera(static_cast<int>(source.index)))
        if (auto number = state_.cameraDriving().cameraNumber(camera->id))
            return "Cam " + std::to_string(*number);
    return "Cam " + std::to_string(position);
}

} // namespace palomir
