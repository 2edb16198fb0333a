#include "Panels/VISCA/ViscaPanelListener.h"

#include "Net/PalomirUDPServer.h"
#include "Panels/PanelListenerActor.h"
#include "Panels/VISCA/ViscaPanelMessage.h"
#include "System/PalomirDiagnostics.h"

namespace palomir {

struct ViscaPanelListener::Core : std::enable_shared_from_this<Core> {
    explicit Core(MonotonicClock clock)
        : clock(std::move(clock))
    {
    }

    void start(std::uint16_t port, OnCommand commandCallback, OnStatus statusCallback)
    {
        stop();
        onCommand = std::move(commandCallback);
        onStatus = std::move(statusCallback);
        if (port == 0) {
            status.error = std::to_string(port) + " is not a usable port number.";
            publishNow();
            return;
        }
        const std::uint64_t generation = actor.advance();
        std::weak_ptr<Core> weak = weak_from_this();
        auto onDatagram = [weak, generation](std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer) {
            if (auto core = weak.lock())
                core->actor.post(generation, [weak, bytes = std::move(bytes), peer] {
                    if (auto self = weak.lock())
                        self->handle(bytes, peer);
                });
        };
        auto onState = [weak, generation](const PalomirServerState& state) {
            if (auto core = weak.lock())
                core->actor.post(generation, [weak, state] {
                    if (auto self = weak.lock())
                        self->serverStateChanged(state);
                });
        };
        try {
            server.start(port, true, false, std::nullopt, std::move(onDatagram), std::move(onState));
            status.listening = true;
            status.port = port;
            status.error.reset();
        } catch (const std::exception& error) {
            const std::string sentence = error.what();
            status.error = "Could not open UDP port " + std::to_string(port) + ": " + sentence;
            PanelListenerActor::noteBindFailure("visca-panel-listener", port, sentence);
        }
        publishNow();
    }

    void stop()
    {
        actor.advance();
        server.stop();
        status.listening = false;
        publishNow();
    }

    void serverStateChanged(const PalomirServerState& state)
    {
        switch (state.kind) {
        case PalomirServerState::Kind::listening:
            status.listening = true;
            status.port = state.port;
            status.error.reset();
            break;
        case PalomirServerState::Kind::failed:
            status.listening = false;
            status.error = state.reason;
            PalomirDiagnostics::note("visca-panel-listener-failed port=" + std::to_string(status.port)
                                     + " error=" + state.reason);
            break;
        case PalomirServerState::Kind::idle:
            status.listening = false;
            break;
        }
        // A socket that flaps must not flood the settings page.
        if (!lastStatusPublishedAt || clock() - *lastStatusPublishedAt >= kStateReportInterval)
            publishNow();
    }

    void handle(const std::vector<std::uint8_t>& datagram, const PalomirUDPPeer& peer)
    {
        auto message = ViscaPanelMessage::fromDatagram(datagram);
        if (!message)
            return;
        if (message->address != 0)
            status.selectedCamera = message->address;
        if (message->isVersionInquiry()) {
            status.panelAddress = peer.host;
            server.send(message->reply(ViscaPanelMessage::Reply::version), peer);
            publishNow();
            return;
        }
        auto decoded = message->decode();
        if (!decoded)
            return;
        ++status.commandsReceived;
        status.lastCommand = decoded->label;
        PalomirDiagnostics::note("visca-panel-command from=" + peer.host + " address="
                                     + std::to_string(message->address) + " command=" + decoded->label,
                                 true);
        status.panelAddress = peer.host;
        if (onCommand)
            onCommand(Addressed {message->address, decoded->command});
        // A camera acknowledges and completes at once, whatever the camera behind us does.
        server.send(message->reply(ViscaPanelMessage::Reply::acknowledgement), peer);
        server.send(message->reply(ViscaPanelMessage::Reply::completion), peer);
        publishNow();
    }

    void publishNow()
    {
        lastStatusPublishedAt = clock();
        if (onStatus)
            onStatus(status);
    }

    const MonotonicClock clock;
    PalomirUDPServer server {"visca-panel"};

    // Touched only on the executor.
    Status status;
    OnCommand onCommand;
    OnStatus onStatus;
    std::optional<std::chrono::steady_clock::time_point> lastStatusPublishedAt; // none: never

    PanelListenerActor actor {"visca-panel"};
};

ViscaPanelListener::ViscaPanelListener(MonotonicClock clock)
    : core_(std::make_shared<Core>(std::move(clock)))
{
}

ViscaPanelListener::~ViscaPanelListener()
{
    core_->actor.run([core = core_.get()] {
        core->actor.advance();
        core->server.stop();
    });
    core_->actor.shutdown();
}

void ViscaPanelListener::start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus)
{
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
    return core_->actor.run([core = core_.get()] { return core->status; });
}

} // namespace palomir
