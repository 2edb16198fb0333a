/*
 * Takes VISCA datagrams from a UDP server, answers their sender and passes decoded commands to a
 * callback, keeping a status as it goes. The state lives in a shared Core, and the public methods
 * reach it through the actor's run(). Server callbacks hold only a weak pointer and the generation
 * of their start, and hand both to PanelListenerActor::deliver() with the work. Each start first
 * stops the previous run, then takes a new generation.
 */
#include "Panels/VISCA/ViscaPanelListener.h"

#include "Net/PalomirUDPServer.h"
#include "Panels/PanelListenerActor.h"
#include "Panels/PanelStatusPublisher.h"
#include "Panels/VISCA/ViscaPanelMessage.h"
#include "System/PalomirDiagnostics.h"

namespace palomir {

struct ViscaPanelListener::Core : std::enable_shared_from_this<Core> {
    explicit Core(MonotonicClock clock)
        : reports(std::move(clock))
    {
    }

    void start(std::uint16_t port, OnCommand commandCallback, OnStatus statusCallback)
    {
        // Comes before the callbacks are replaced, so the publish() inside it happens while the
        // earlier receiver is still set.
        stop();
        onCommand = std::move(commandCallback);
        reports.setReceiver(std::move(statusCallback));
        // Port 0 is refused before a socket is opened, and the listener stays stopped.
        if (port == 0) {
            reports.status.error = std::to_string(port) + " is not a usable port number.";
            reports.publish();
            return;
        }
        const std::uint64_t generation = actor.advance();
        // The callbacks go to a server that Core owns; a strong pointer kept there would make Core
        // keep itself alive.
        std::weak_ptr<Core> weak = weak_from_this();
        auto onDatagram = [weak, generation](std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer) {
            PanelListenerActor::deliver(weak, generation,
                                        [bytes = std::move(bytes), peer](Core& self) { self.handle(bytes, peer); });
        };
        auto onState = [weak, generation](const PalomirServerState& state) {
            PanelListenerActor::deliver(weak, generation, [state](Core& self) { self.serverStateChanged(state); });
        };
        // On an exception `listening` keeps the false that stop() gave it, and the status carries
        // the reason.
        try {
            server.start(port, true, false, std::nullopt, std::move(onDatagram), std::move(onState));
            reports.status.listening = true;
            reports.status.port = port;
            reports.status.error.reset();
        } catch (const std::exception& error) {
            const std::string sentence = error.what();
            reports.status.error = "Could not open UDP port " + std::to_string(port) + ": " + sentence;
            PanelListenerActor::noteBindFailure("visca-panel-listener", port, sentence);
        }
        reports.publish();
    }

    void stop()
    {
        // Advanced before the server stops, so events of the ending run carry an older generation.
        actor.advance();
        server.stop();
        reports.status.listening = false;
        reports.publish();
    }

    void serverStateChanged(const PalomirServerState& state)
    {
        PanelListenerActor::followServer(reports.status, state, "visca-panel-listener", reports.status.port);
        // A socket that flaps must not flood the settings page.
        reports.publish(kStateReportInterval);
    }

    void handle(const std::vector<std::uint8_t>& datagram, const PalomirUDPPeer& peer)
    {
        auto message = ViscaPanelMessage::fromDatagram(datagram);
        if (!message)
            return;
        auto& status = reports.status;
        // Address 0 leaves the last selected camera as it was.
        if (message->address != 0)
            status.selectedCamera = message->address;
        // Answered before decoding, so an inquiry is neither counted nor passed to `onCommand`.
        if (message->isVersionInquiry()) {
            status.panelAddress = peer.host;
            server.send(message->reply(ViscaPanelMessage::Reply::version), peer);
            reports.publish();
            return;
        }
        auto decoded = message->decode();
        // An undecodable message gets no reply and is not counted.
        if (!decoded)
            return;
        ++status.commandsReceived;
        status.lastCommand = decoded->label;
        PalomirDiagnostics::note("visca-panel-command from=" + peer.host + " address="
                                     + std::to_string(message->address) + " command=" + decoded->label,
                                 true);
        status.panelAddress = peer.host;
        // Runs before the replies are sent, so a slow callback delays them.
        if (onCommand)
            onCommand(Addressed {message->address, decoded->command});
        // A camera acknowledges and completes at once, whatever the camera behind us does.
        server.send(message->reply(ViscaPanelMessage::Reply::acknowledgement), peer);
        // The completion follows the acknowledgement, the order in which VISCA reports a command.
        server.send(message->reply(ViscaPanelMessage::Reply::completion), peer);
        reports.publish();
    }

    PalomirUDPServer server {"visca-panel"};

    // Touched only on the executor.
    PanelStatusPublisher<Status> reports;
    OnCommand onCommand;

    // Declared last, so it is destroyed first, while the members its work uses still exist.
    PanelListenerActor actor {"visca-panel"};
};

ViscaPanelListener::ViscaPanelListener(MonotonicClock clock)
    : core_(std::make_shared<Core>(std::move(clock)))
{
}

ViscaPanelListener::~ViscaPanelListener()
{
    // Does not use Core's stop(), which would publish a status during destruction.
    core_->actor.run([core = core_.get()] {
        core->actor.advance();
        core->server.stop();
    });
    // Last, because the run() above still needs the actor.
    core_->actor.shutdown();
}

void ViscaPanelListener::start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus)
{
    // The callbacks are captured by reference and moved from inside, so the work must finish
    // before this method returns.
    core_->actor.run([core = core_.get(), port, &onCommand, &onStatus] {
        core->start(port, std::move(onCommand), std::move(onStatus));
    });
}

void ViscaPanelListener::stop()
{
    core_->actor.run([core = core_.get()] { core->stop(); });
}

ViscaPanelListener::Status ViscaPanelListener::currentStatus()
{
    // The lambda returns by value, so the status is copied within the actor's run.
    return core_->actor.run([core = core_.get()] { return core->reports.status; });
}

} // namespace palomir
