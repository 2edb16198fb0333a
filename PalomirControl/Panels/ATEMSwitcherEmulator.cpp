/*
 * Runs the panel sessions on a serial executor and feeds them from other threads. Received
 * datagrams and periodic housekeeping passes are posted as tasks carrying the generation they
 * belong to, and a task whose generation has gone by leaves the sessions alone. The sessions call
 * back through hooks to send bytes, to establish a panel with the state dump, or to turn an
 * inbound message into a command for onCommand_. start goes through stop first, and both move the
 * generation on.
 */
#include "Panels/ATEMSwitcherEmulator.h"

#include "Panels/ATEMMessage.h"
#include "Panels/InitialState.h"

#include <algorithm>

namespace palomir {

namespace {

constexpr std::chrono::milliseconds housekeepingStopWait{2'000};

} // namespace

ATEMSwitcherEmulator::ATEMSwitcherEmulator()
    : sessions_(ATEMPanelSessions::Hooks{
          .send = [this](const std::vector<std::uint8_t>& bytes, const PalomirUDPPeer& peer) { sendDatagram(bytes, peer); },
          .establish = [this](PanelFlow& flow) { establish(flow); },
          .handleInbound = [this](const std::string& code, const std::vector<std::uint8_t>& data) { handleInbound(code, data); },
      })
    , server_("atem-panel")
    , executor_("atem-emulator")
{
}

ATEMSwitcherEmulator::~ATEMSwitcherEmulator()
{
    stop();
    executor_.stop();
}

// The deduced return type has to be known where it is called, so this definition must stay above
// start and the other callers.
template <typename Fn>
auto ATEMSwitcherEmulator::onExecutor(Fn fn) const
{
    return executor_.perform(std::move(fn));
}

void ATEMSwitcherEmulator::start(std::uint16_t port, OnCommand onCommand)
{
    stop();
    const auto generation = onExecutor([&] {
        onCommand_ = std::move(onCommand);
        return ++generation_;
    });
    server_.start(
        port, true, false, std::nullopt,
        [this, generation](std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer) {
            onDatagram(std::move(bytes), peer, generation);
        },
        [this, generation](const PalomirServerState& state) {
            if (state.kind != PalomirServerState::Kind::listening)
                return;
            executor_.post([this, generation, port = state.port] {
                if (generation == generation_)
                    port_ = port;
            });
        });
    startHousekeeping(generation);
}

void ATEMSwitcherEmulator::stop()
{
    // Moving the generation on first turns tasks still queued into no-ops. Datagrams that arrive
    // between the clearing and the server's stop carry the old number too, so they cannot refill
    // the sessions.
    onExecutor([this] {
        ++generation_;
        onCommand_ = nullptr;
    });
    stopHousekeeping();
    onExecutor([this] { sessions_.clear(); });
    server_.stop();
}

std::uint16_t ATEMSwitcherEmulator::port() const
{
    return onExecutor([this] { return port_; });
}

int ATEMSwitcherEmulator::connectedPanels() const
{
    return onExecutor([this] { return connectedPanels_; });
}

void ATEMSwitcherEmulator::onDatagram(std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer, std::uint64_t generation)
{
    // The slot is taken first, and fetch_add gives the count before it: with 1,024 pending, the
    // next datagram sees 1,024, hands its slot back and is dropped.
    if (pendingDatagrams_.fetch_add(1) >= maxPendingDatagrams) {
        --pendingDatagrams_;
        return;
    }
    bool posted = executor_.post([this, bytes = std::move(bytes), peer, generation] {
        --pendingDatagrams_;
        if (generation == generation_)
            sessions_.ingest(bytes, peer);
    });
    // A refused task never runs its own decrement; without this one, lost slots would add up until
    // every datagram was dropped.
    if (!posted)
        --pendingDatagrams_;
}

void ATEMSwitcherEmulator::startHousekeeping(std::uint64_t generation)
{
    {
        // Reset before the thread exists, or it would find the flag of the last stop and end at
        // once.
        std::lock_guard lock(housekeepingLock_);
        housekeepingCancelled_ = false;
    }
    housekeeping_ = BoundedThread("atem-housekeeping", [this, generation] {
        std::unique_lock lock(housekeepingLock_);
        // A timeout gives false and runs a pass; cancellation gives true and ends the loop.
        while (!housekeepingWake_.wait_for(lock, ATEMPanelSessions::housekeepingPeriod,
                                           [this] { return housekeepingCancelled_; })) {
            // A pass still queued covers this one too; passes never pile up behind a busy executor.
            if (tickPending_.exchange(true))
                continue;
            if (!executor_.post([this, generation] {
                    // Cleared before the pass, so that one falling due while it runs can still be
                    // queued.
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
        // Set under the lock, so the change cannot fall between the thread's check and its sleep
        // and miss the wake-up.
        std::lock_guard lock(housekeepingLock_);
        housekeepingCancelled_ = true;
    }
    housekeepingWake_.notify_all();
    housekeeping_.finish(housekeepingStopWait);
}

void ATEMSwitcherEmulator::tick(std::uint64_t generation)
{
    if (generation != generation_)
        return;
    connectedPanels_ = sessions_.tick();
}

void ATEMSwitcherEmulator::establish(PanelFlow& flow)
{
    if (flow.isEstablished)
        return;
    flow.isEstablished = true;
    const auto& panels = sessions_.panels();
    connectedPanels_ = static_cast<int>(
        std::count_if(panels.begin(), panels.end(), [](const auto& entry) { return entry.second->isEstablished; }));
    sessions_.traceLine("session " + std::to_string(flow.sessionID) + " established, sending state dump");
    // The panel starts with source 0 on program and preview, and with no names given its inputs
    // read "Black" and "Input 1" to "Input 20".
    sessions_.enqueueReliable(InitialState::dump(0, 0, {}), flow);
}

void ATEMSwitcherEmulator::handleInbound(const std::string& code, const std::vector<std::uint8_t>& data)
{
    auto command = ATEMMessage::parseCommand(code, data);
    if (command && onCommand_)
        onCommand_(*command);
}

void ATEMSwitcherEmulator::sendDatagram(const std::vector<std::uint8_t>& bytes, const PalomirUDPPeer& peer)
{
    server_.send(bytes, peer);
}

} // namespace palomir
