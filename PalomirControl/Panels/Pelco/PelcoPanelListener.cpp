/*
 * Turns bytes from TCP connections and UDP datagrams into camera commands and a published status.
 * The data callbacks only copy what they need and post it to the actor, where frames are decoded
 * and apply() updates the status and calls the command callback. Each TCP connection has its own
 * buffer, keyed by connection id, while a datagram is decoded alone. Start and stop advance the
 * actor's generation, so that events queued for an earlier run are dropped. Start, stop and
 * currentStatus run on the same actor, which is why the state has no lock.
 */
#include "Panels/Pelco/PelcoPanelListener.h"

#include "Net/PalomirTCPServer.h"
#include "Net/PalomirUDPServer.h"
#include "Panels/PanelListenerActor.h"
#include "Panels/PanelStatusPublisher.h"
#include "Support/NumberText.h"

#include <map>

namespace palomir {

namespace {

struct Applied {
    std::string label;
    std::optional<PelcoPanelListener::Command> command; // none for what the system cannot do
};

// Apart from ClearPreset and Stop, the Pelco types are aliases of the panel command records, so
// `m` becomes the command unchanged. The last branch is a plain else: a type newly added to
// Message would be taken as Stop unless it gets a branch of its own.
Applied applied(const Pelco::Message& message)
{
    return std::visit(
        [](const auto& m) -> Applied {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Pelco::PanTilt>)
                return {"Pan " + NumberText::fixed(m.pan, 2) + ", tilt " + NumberText::fixed(m.tilt, 2), m};
            else if constexpr (std::is_same_v<T, Pelco::Zoom>)
                return {m.speed > 0 ? "Zoom in" : "Zoom out", m};
            else if constexpr (std::is_same_v<T, Pelco::Focus>)
                return {m.speed > 0 ? "Focus far" : "Focus near", m};
            else if constexpr (std::is_same_v<T, Pelco::Iris>)
                return {m.speed > 0 ? "Iris open" : "Iris close", m};
            else if constexpr (std::is_same_v<T, Pelco::GotoPreset>)
                return {"Recall preset " + std::to_string(m.number), m};
            else if constexpr (std::is_same_v<T, Pelco::SetPreset>)
                return {"Store preset " + std::to_string(m.number), m};
            else if constexpr (std::is_same_v<T, Pelco::ClearPreset>)
                return {"Clear preset (ignored)", std::nullopt}; // nothing here clears a preset
            else
                return {"Stop", PanelCameraCommand::Stop {}};
        },
        message);
}

} // namespace

struct PelcoPanelListener::Core : std::enable_shared_from_this<Core> {
    void start(std::uint16_t port, OnCommand commandCallback, OnStatus statusCallback)
    {
        // Runs before the callbacks are replaced, so the not-listening status is published while
        // the previous receiver is still set.
        stop();
        onCommand = std::move(commandCallback);
        reports.setReceiver(std::move(statusCallback));
        // The new servers' events carry this number; the next start or stop advances past it and
        // makes them stale.
        const std::uint64_t generation = actor.advance();
        if (port == 0) {
            reports.status.error = std::to_string(port) + " is not a usable port.";
            reports.publish();
            return;
        }
        // Clears the counters and last command, which stop() leaves in place.
        reports.status = Status {};
        reports.status.port = port;
        try {
            startServers(port, generation);
            reports.status.listening = true;
        } catch (const std::exception& error) {
            // UDP can fail when TCP is already listening, so both are stopped: the port is served
            // on both or on neither.
            tcp.stop();
            udp.stop();
            reports.status.error = error.what();
            PanelListenerActor::noteBindFailure("pelco-panel-listener", port, error.what());
        }
        reports.publish();
    }

    void startServers(std::uint16_t port, std::uint64_t generation)
    {
        // The servers are members of Core, so a shared pointer in their callbacks would make Core
        // keep itself alive.
        std::weak_ptr<Core> weak = weak_from_this();
        // Each server event becomes a task of its own on the executor, dropped once stale.
        auto toActor = [weak, generation](auto event) { PanelListenerActor::deliver(weak, generation, std::move(event)); };
        tcp.start(
            port, true, false,
            [toActor](const PalomirTCPServer::Connection& connection) {
                toActor([host = connection->peerHost()](Core& self) { self.connected(host); });
            },
            [toActor](std::vector<std::uint8_t> bytes, const PalomirTCPServer::Connection& connection) {
                toActor([bytes = std::move(bytes), id = connection->id()](Core& self) { self.received(bytes, id); });
            },
            [weak](const PalomirTCPServer::Connection& connection) {
                // Not tied to a generation: a closed connection's buffer must go whenever it closes.
                if (auto core = weak.lock())
                    core->actor.postAlways([weak, id = connection->id()] {
                        if (auto self = weak.lock())
                            self->buffers.erase(id);
                    });
            });
        udp.start(port, true, false, std::nullopt, [toActor](std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer) {
            toActor([bytes = std::move(bytes), host = peer.host](Core& self) { self.datagram(bytes, host); });
        });
    }

    void stop()
    {
        // Makes events already queued stale; otherwise one could run after the clear below and
        // create a buffer for a closed connection.
        actor.advance();
        tcp.stop();
        udp.stop();
        buffers.clear();
        reports.status.listening = false;
        reports.status.port = 0;
        reports.publish();
    }

    void connected(const std::string& host)
    {
        if (host.empty())
            return;
        reports.status.panelAddress = host;
        reports.publish();
    }

    void received(const std::vector<std::uint8_t>& bytes, std::uint64_t connection)
    {
        // The lookup creates an empty buffer for a connection's first bytes. Bytes that complete
        // no frame leave the status as it was, so nothing is published for them.
        auto frames = ingest(buffers[connection], bytes);
        for (const auto& frame : frames)
            apply(frame);
        if (!frames.empty())
            reports.publish();
    }

    void datagram(const std::vector<std::uint8_t>& bytes, const std::string& host)
    {
        reports.status.panelAddress = host;
        // A datagram stands alone: a frame cut off at its end is not completed by the next one.
        std::vector<std::uint8_t> buffer = bytes;
        for (const auto& frame : Pelco::decode(buffer))
            apply(frame);
        // Published even without a valid frame, because the panel address may have changed.
        reports.publish();
    }

    void apply(const Pelco::Decoded& frame)
    {
        auto& status = reports.status;
        ++status.commandsReceived;
        // The selection goes out before the command, so the receiver knows which camera is meant.
        // With camera 1 selected, a pan for address 3 sends SelectCamera 3 and then the pan; a
        // second pan for 3 sends only the pan. The first frame after a start selects too, as
        // nothing is selected yet.
        if (status.selectedCamera != frame.address) {
            status.selectedCamera = frame.address;
            send(PanelCameraCommand::SelectCamera {frame.address});
        }
        auto [label, command] = applied(frame.message);
        status.lastCommand = std::move(label);
        if (command)
            send(*command);
    }

    void send(const PelcoPanelListener::Command& command)
    {
        if (onCommand)
            onCommand(command);
    }

    // When full, the longest idle connection gives way: idle hosts on the LAN cannot lock a panel out.
    PalomirTCPServer tcp {"pelco-panel", PalomirTCPServer::kDefaultIdleLimit,
                          PalomirTCPServer::WhenFull::dropLongestIdle};
    PalomirUDPServer udp {"pelco-panel"};

    // Touched only on the executor.
    std::map<std::uint64_t, std::vector<std::uint8_t>> buffers;
    PanelStatusPublisher<Status> reports;
    OnCommand onCommand;

    // Declared last and so destroyed first, while the state its tasks use still exists.
    PanelListenerActor actor {"pelco-panel"};
};

std::vector<Pelco::Decoded> PelcoPanelListener::ingest(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes)
{
    // The limit is applied before decoding: with 5 bytes held and 600 arriving, the oldest 93 of
    // the 605 go, along with any frames in them.
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    if (buffer.size() > kMaxBufferedBytes)
        buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(kMaxBufferedBytes));
    return Pelco::decode(buffer);
}

PelcoPanelListener::PelcoPanelListener()
    : core_(std::make_shared<Core>())
{
}

PelcoPanelListener::~PelcoPanelListener()
{
    // Does not go through stop(), so no status is published while the listener is being destroyed.
    core_->actor.run([core = core_.get()] {
        core->actor.advance();
        core->tcp.stop();
        core->udp.stop();
    });
    core_->actor.shutdown();
}

void PelcoPanelListener::start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus)
{
    // Capturing the callbacks by reference works only because run() waits until the task is done.
    core_->actor.run([core = core_.get(), port, &onCommand, &onStatus] {
        core->start(port, std::move(onCommand), std::move(onStatus));
    });
}

void PelcoPanelListener::stop()
{
    core_->actor.run([core = core_.get()] { core->stop(); });
}

PelcoPanelListener::Status PelcoPanelListener::currentStatus()
{
    // The status is copied on the executor, so its fields belong to one moment.
    return core_->actor.run([core = core_.get()] { return core->reports.status; });
}

} // namespace palomir
