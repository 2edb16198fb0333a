/*
 * Poses as a switcher on a UDP port and connects panels to the application. Datagrams arrive on
 * the server's callback, move to the actor, pass through the session table and come out as parsed
 * commands for onCommand_; in the other direction publish turns the difference between two
 * snapshots into messages for the established panels. Sessions, status, callbacks and the last
 * snapshot are touched only on the actor. Each start and stop advances a generation number, by
 * which work queued for an earlier run is recognised as outdated. A separate thread only prompts
 * the actor to run the housekeeping pass.
 */
#include "Panels/ATEM/ATEMSwitcherEmulator.h"

#include "Net/PalomirSocketError.h"
#include "Panels/ATEM/ATEMMessage.h"
#include "Panels/ATEM/ATEMPanelLog.h"
#include "Panels/ATEM/InitialState.h"

#include <algorithm>
#include <cstdio>

namespace palomir {

namespace {

constexpr std::chrono::milliseconds housekeepingStopWait{2'000};
constexpr std::size_t tracedDataBytes = 16;
constexpr int keyerCount = 4;

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

const char* styleName(ATEMTransitionStyle style)
{
    switch (style) {
    case ATEMTransitionStyle::mix: return "mix";
    case ATEMTransitionStyle::dip: return "dip";
    case ATEMTransitionStyle::wipe: return "wipe";
    case ATEMTransitionStyle::dve: return "dve";
    case ATEMTransitionStyle::sting: return "sting";
    }
    return "unknown";
}

} // namespace

// The hooks run on the actor, since sessions_ is used nowhere else. heardFrom changes the status
// without publishing it, so the address goes out with the next report. No time source or trace
// output is given, which leaves the steady clock and standard output.
ATEMSwitcherEmulator::ATEMSwitcherEmulator()
    : sessions_(ATEMPanelSessions::Hooks{
          .send = [this](const std::vector<std::uint8_t>& bytes, const PalomirUDPPeer& peer) { sendDatagram(bytes, peer); },
          .establish = [this](PanelFlow& flow) { establish(flow); },
          .handleInbound = [this](const std::string& code, const std::vector<std::uint8_t>& data) { handleInbound(code, data); },
          .heardFrom = [this](const std::string& host) { reports_.status.panelAddress = host; },
      })
    , server_("atem-panel")
    , actor_("atem-emulator")
{
}

ATEMSwitcherEmulator::~ATEMSwitcherEmulator()
{
    // The owner is going: nobody is left to hear the final reports.
    actor_.run([this] {
        onCommand_ = nullptr;
        reports_.setReceiver(nullptr);
    });
    // stop runs work on the actor, so the actor is shut down only after it.
    stop();
    actor_.shutdown();
}

// Ends any earlier run first, then installs the callbacks, opens the port and starts housekeeping.
// Port 0 or a socket error on opening is reported through the status instead of being thrown, and
// housekeeping is then not started.
void ATEMSwitcherEmulator::start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus)
{
    stop();
    const auto generation = actor_.run([&]() -> std::optional<std::uint64_t> {
        onCommand_ = std::move(onCommand);
        reports_.setReceiver(std::move(onStatus));
        if (port == 0) {
            reports_.status.error = "0 is not a usable port number.";
            publishStatus(true);
            return std::nullopt;
        }
        return actor_.advance();
    });
    if (!generation)
        return;
    try {
        server_.start(
            port, true, false, std::nullopt,
            [this, generation = *generation](std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer) {
                ingest(std::move(bytes), peer, generation);
            },
            [this, generation = *generation, port](const PalomirServerState& state) {
                // Not counted with the datagrams: a flood must not hide a failure.
                actor_.postAlways([this, state, port, generation] {
                    // Checked when the task runs, not when it is posted, so a stop in between
                    // discards the old server's state.
                    if (actor_.isCurrent(generation))
                        serverStateChanged(state, port);
                });
            });
    } catch (const PalomirSocketError& error) {
        actor_.run([&] {
            reports_.status.error = "Could not open UDP port " + std::to_string(port) + ": " + error.what();
            PanelListenerActor::noteBindFailure("atem-emulator", port, error.what());
            publishStatus(true);
        });
        return;
    }
    actor_.run([&] {
        reports_.status.listening = true;
        reports_.status.port = port;
        reports_.status.error.reset();
    });
    startHousekeeping(*generation);
}

// The order matters: the generation advances first so that a housekeeping pass or server state
// already queued finds itself outdated, the thread is told to stop before the table it works on is
// cleared, and the final report follows the server's stop. start calls this too, so it also runs
// when nothing is listening.
void ATEMSwitcherEmulator::stop()
{
    actor_.run([this] { actor_.advance(); });
    stopHousekeeping();
    actor_.run([this] { sessions_.clear(); });
    server_.stop();
    actor_.run([this] {
        reports_.status.listening = false;
        publishStatus(true);
    });
}

void ATEMSwitcherEmulator::publish(const Snapshot& snapshot)
{
    actor_.run([&] {
        if (!sessions_.panels().empty()) {
            auto messages = changes(snapshot);
            if (!messages.empty())
                sessions_.enqueueReliableToEstablished(messages);
        }
        // Kept even with no panel connected: the dump for the next panel and the next comparison
        // both start from it.
        lastSnapshot_ = snapshot;
    });
}

ATEMSwitcherEmulator::Status ATEMSwitcherEmulator::currentStatus() const
{
    return actor_.run([this] { return reports_.status; });
}

std::vector<ATEMMessage> ATEMSwitcherEmulator::changes(const Snapshot& snapshot) const
{
    const Snapshot* previous = lastSnapshot_ ? &*lastSnapshot_ : nullptr;
    // Takes a pointer to a Snapshot member and compares that one field; without an earlier
    // snapshot every field counts as changed.
    auto changed = [&](auto field) { return !previous || snapshot.*field != previous->*field; };
    std::vector<ATEMMessage> messages;
    if (changed(&Snapshot::sourceNames))
        for (const auto& [id, name] : snapshot.sourceNames)
            messages.push_back(ATEMMessage::inputProperties(id, name, ATEMMessage::shortName(id, name)));
    const bool programChanged = changed(&Snapshot::program);
    const bool previewChanged = changed(&Snapshot::preview);
    if (programChanged)
        messages.push_back(ATEMMessage::programInput(snapshot.program));
    if (previewChanged)
        messages.push_back(ATEMMessage::previewInput(snapshot.preview));
    // One message carries both values, so a change in either sends it; while manualTransition is
    // set, neither does.
    if (!snapshot.manualTransition && (changed(&Snapshot::transitionPosition) || changed(&Snapshot::inTransition)))
        messages.push_back(ATEMMessage::transitionPosition(snapshot.transitionPosition, snapshot.inTransition));
    if (changed(&Snapshot::fadeToBlack))
        messages.push_back(ATEMMessage::fadeToBlackState(snapshot.fadeToBlack));
    if (changed(&Snapshot::keyersOnAir)) {
        for (int keyer = 1; keyer <= keyerCount; ++keyer) {
            const bool onAir = snapshot.keyersOnAir.contains(keyer);
            // Skips keyers that did not change: going from {1} to {1, 3} sends messages for keyer
            // 3 only, while a first snapshot sends all four.
            if (previous && previous->keyersOnAir.contains(keyer) == onAir)
                continue;
            messages.push_back(ATEMMessage::downstreamKeyState(keyer, onAir));
            messages.push_back(ATEMMessage::keyerOnAir(keyer, onAir));
        }
    }
    if (programChanged || previewChanged)
        for (auto& message : ATEMMessage::tally(snapshot.program, snapshot.preview, InitialState::switcherSources))
            messages.push_back(std::move(message));
    return messages;
}

void ATEMSwitcherEmulator::ingest(std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer, std::uint64_t generation)
{
    actor_.post(generation, [this, bytes = std::move(bytes), peer] { sessions_.ingest(bytes, peer); });
}

void ATEMSwitcherEmulator::serverStateChanged(const PalomirServerState& state, std::uint16_t port)
{
    PanelListenerActor::followServer(reports_.status, state, "atem-emulator-listener", port);
    publishStatus(true);
}

void ATEMSwitcherEmulator::startHousekeeping(std::uint64_t generation)
{
    {
        std::lock_guard lock(housekeepingLock_);
        // An earlier stop leaves the flag set; without this the new thread would end at its first
        // wait.
        housekeepingCancelled_ = false;
    }
    housekeeping_ = BoundedThread("atem-housekeeping", [this, generation] {
        std::unique_lock lock(housekeepingLock_);
        // wait_for gives false on a timeout, so the body runs about every 60 ms until the flag is
        // set. The lock is held throughout the body, which must stay short because
        // stopHousekeeping needs the same lock.
        while (!housekeepingWake_.wait_for(lock, ATEMPanelSessions::housekeepingPeriod,
                                           [this] { return housekeepingCancelled_; })) {
            // A pass still queued covers this one too; passes never pile up behind a busy executor.
            if (tickPending_.exchange(true))
                continue;
            // The flag is cleared before the pass so that one falling due during it can still be
            // queued. It is cleared as well when posting is refused, or no later pass would be
            // queued again.
            if (!actor_.postAlways([this, generation] {
                    tickPending_ = false;
                    tick(generation);
                }))
                tickPending_ = false;
        }
    });
}

void ATEMSwitcherEmulator::stopHousekeeping()
{
    {
        std::lock_guard lock(housekeepingLock_);
        // Set under the lock so the change cannot fall between the waiting thread's test of the
        // flag and its sleep, where the notification would be lost.
        housekeepingCancelled_ = true;
    }
    housekeepingWake_.notify_all();
    housekeeping_.finish(housekeepingStopWait);
}

void ATEMSwitcherEmulator::tick(std::uint64_t generation)
{
    // A pass queued before a stop or restart must not act on the sessions of the new run.
    if (!actor_.isCurrent(generation))
        return;
    const int established = sessions_.tick();
    if (established != reports_.status.connectedPanels) {
        reports_.status.connectedPanels = established;
        publishStatus(true);
    }
}

int ATEMSwitcherEmulator::establishedCount() const
{
    const auto& panels = sessions_.panels();
    return static_cast<int>(
        std::count_if(panels.begin(), panels.end(), [](const auto& entry) { return entry.second->isEstablished; }));
}

void ATEMSwitcherEmulator::establish(PanelFlow& flow)
{
    // handleHello and proveAddress can both lead here; the state dump goes out once per flow.
    if (flow.isEstablished)
        return;
    flow.isEstablished = true;
    reports_.status.connectedPanels = establishedCount();
    publishStatus(true);
    sessions_.traceLine("session " + std::to_string(flow.sessionID) + " established, sending state dump");
    sendInitialDump(flow);
}

// Builds the dump from the last published snapshot; before the first publish it goes out with
// program and preview 0 and no names. It travels in reliable packets, so tick resends what the
// panel does not acknowledge.
void ATEMSwitcherEmulator::sendInitialDump(PanelFlow& flow)
{
    // Transition, keyers and fade to black go out at rest whatever the application's state; the
    // panel learns otherwise at their next change.
    if (lastSnapshot_)
        sessions_.enqueueReliable(
            InitialState::dump(lastSnapshot_->program, lastSnapshot_->preview, lastSnapshot_->sourceNames), flow);
    else
        sessions_.enqueueReliable(InitialState::dump(0, 0, {}), flow);
}

void ATEMSwitcherEmulator::handleInbound(const std::string& code, const std::vector<std::uint8_t>& data)
{
    // Logged before parsing, so frames that match no command are recorded too.
    ATEMPanelLog::record(code, data);
    const auto command = ATEMMessage::parseCommand(code, data);
    const auto traced = ATEMPanelLog::hex(std::span(data).first(std::min(data.size(), tracedDataBytes)));
    if (!command) {
        if (!code.empty())
            sessions_.traceLine("inbound " + code + " not handled  [" + traced + "]");
        return;
    }
    const auto text = describe(*command);
    sessions_.traceLine("inbound " + code + " -> " + text + "  [" + traced + "]");
    ++reports_.status.commandsReceived;
    reports_.status.lastCommand = code + ": " + text;
    // Commands can arrive in quick succession, such as a run of transition positions, so their
    // reports are throttled, unlike the forced ones for listening state and panel count.
    publishStatus(false);
    // Called on the actor, so a slow receiver delays datagrams and housekeeping.
    if (onCommand_)
        onCommand_(*command);
}

void ATEMSwitcherEmulator::publishStatus(bool force)
{
    if (force)
        reports_.publish();
    else
        reports_.publish(statusThrottle);
}

void ATEMSwitcherEmulator::sendDatagram(const std::vector<std::uint8_t>& bytes, const PalomirUDPPeer& peer)
{
    server_.send(bytes, peer);
}

std::string ATEMSwitcherEmulator::describe(const ATEMCommand& command)
{
    using C = ATEMCommand;
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            // The tests are resolved at compile time for each alternative. The last branch takes
            // whatever is not named above it, so a new command type needs its own branch or it
            // would be described as fadeToBlack.
            if constexpr (std::is_same_v<T, C::SetProgram>)
                return "setProgram(" + std::to_string(value.source) + ")";
            else if constexpr (std::is_same_v<T, C::SetPreview>)
                return "setPreview(" + std::to_string(value.source) + ")";
            else if constexpr (std::is_same_v<T, C::TransitionPosition>)
                return "transitionPosition(" + numberText(value.position) + ")";
            else if constexpr (std::is_same_v<T, C::TransitionStyle>)
                return std::string("transitionStyle(") + styleName(value.style) + ")";
            else if constexpr (std::is_same_v<T, C::TransitionRate>)
                return "transitionRate(" + std::to_string(value.frames) + ")";
            else if constexpr (std::is_same_v<T, C::DownstreamKeyOnAir>)
                return "downstreamKeyOnAir(keyer: " + std::to_string(value.keyer) + ", onAir: " + boolText(value.onAir) + ")";
            else if constexpr (std::is_same_v<T, C::DownstreamKeyAuto>)
                return "downstreamKeyAuto(keyer: " + std::to_string(value.keyer) + ")";
            else if constexpr (std::is_same_v<T, C::DownstreamKeyTie>)
                return "downstreamKeyTie(keyer: " + std::to_string(value.keyer) + ", tied: " + boolText(value.tied) + ")";
            else if constexpr (std::is_same_v<T, C::Unhandled>)
                return "unhandled(" + value.code + ")";
            else if constexpr (std::is_same_v<T, C::Cut>)
                return "cut";
            else if constexpr (std::is_same_v<T, C::Auto>)
                return "auto";
            else
                return "fadeToBlack";
        },
        command.value);
}

} // namespace palomir
