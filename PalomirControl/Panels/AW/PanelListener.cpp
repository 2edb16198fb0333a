#include "Panels/AW/PanelListener.h"

#include "Net/PalomirTCPClient.h"
#include "Net/PalomirTCPServer.h"
#include "Panels/PanelListenerActor.h"
#include "Panels/PanelStatusPublisher.h"
#include "Support/BoundedThread.h"
#include "Support/Trace.h"
#include "Support/TraceText.h"
#include "System/PalomirDiagnostics.h"

#include <algorithm>
#include <exception>
#include <map>
#include <stop_token>
#include <utility>

namespace palomir {

namespace {

constexpr std::string_view kTraceTag = "[panel] ";
// How long a stop waits for a connection back that is still being made (a stopped attempt ends
// within the client's poll interval).
constexpr std::chrono::milliseconds kAttemptStopWait {2000};

} // namespace

struct PanelListener::Core : std::enable_shared_from_this<Core> {
    using Connection = PalomirTCPServer::Connection;
    using Handling = AWPanelMessage::Handling;

    void start(std::uint16_t port, OnCommand commandCallback, OnStatus statusCallback)
    {
        stop();
        onCommand = std::move(commandCallback);
        reports.setReceiver(std::move(statusCallback));
        if (port == 0) {
            reports.status.error = "0 is not a usable port number.";
            reports.publish();
            return;
        }
        const std::uint64_t generation = actor.advance();
        currentGeneration = generation;
        std::weak_ptr<Core> weak = weak_from_this();
        auto onConnect = [weak, generation](const Connection& connection) {
            PanelListenerActor::deliver(weak, generation, [connection](Core& self) { self.connected(connection); });
        };
        auto onData = [weak, generation](std::vector<std::uint8_t> bytes, const Connection& connection) {
            // A chunk that cannot be queued gets no reply; closing spares the panel a long wait.
            if (!PanelListenerActor::deliver(weak, generation,
                         [connection, bytes = std::move(bytes)](Core& self) { self.handle(bytes, connection); }))
                connection->close();
        };
        auto onState = [weak, generation, port](const PalomirTCPServer::State& state) {
            PanelListenerActor::deliver(weak, generation, [port, state](Core& self) { self.serverStateChanged(state, port); });
        };
        try {
            server.start(port, true, false, onConnect, onData, {}, onState);
            reports.status.listening = true;
            reports.status.port = port;
            reports.status.error.reset();
        } catch (const std::exception& error) {
            reports.status.error = "Could not open port " + std::to_string(port) + ": " + error.what();
            PanelListenerActor::noteBindFailure("aw-panel-listener", port, error.what());
        }
        reports.publish();
    }

    void stop()
    {
        actor.advance();
        server.stop();
        for (auto& [key, registration] : registrations)
            registration.attempt.request_stop();
        for (auto& [key, registration] : registrations)
            registration.connecting.finish(kAttemptStopWait);
        registrations.clear(); // each client closes as it goes
        reports.status.listening = false;
        reports.publish();
    }

    // At destruction: no callback runs any more.
    void shutDown()
    {
        onCommand = nullptr;
        reports.setReceiver(nullptr);
        stop();
    }

    void connected(const Connection& connection)
    {
        if (!connection->peerHost().empty())
            reports.status.panelAddress = connection->peerHost();
    }

    void serverStateChanged(const PalomirTCPServer::State& state, std::uint16_t port)
    {
        PanelListenerActor::followServer(reports.status, state, "aw-panel-listener", port);
        reports.publish();
    }

    void handle(const std::vector<std::uint8_t>& bytes, const Connection& connection)
    {
        const bool trace = Trace::enabled();
        Handling request = AWPanelMessage::handling(bytes, camera, registeredCount(), trace);
        if (request.reply == Handling::Reply::eventRegistration) {
            writeTrace(request.trace);
            handleEventRegistration(request.target, connection, trace);
            return;
        }
        if (request.commandText) {
            ++reports.status.commandsReceived;
            reports.status.lastCommand = request.commandText;
            reports.publish();
        }
        // Called through a copy: one that restarts the listener replaces it mid-call.
        if (auto callback = onCommand; request.command && callback)
            callback(*request.command);
        writeTrace(request.trace);
        respond(connection, AWPanelMessage::contentReply(request.body));
    }

    void handleEventRegistration(const std::string& target, const Connection& connection, bool trace)
    {
        auto action = AWPanelMessage::queryValue("connect", target);
        std::optional<std::string> host;
        if (!connection->peerHost().empty())
            host = connection->peerHost();
        auto portText = AWPanelMessage::queryValue("my_port", target);
        const std::string key = host.value_or("?") + ":" + portText.value_or("?");
        auto found = registrations.find(key);
        bool attempted = false;
        if (action == "start") {
            auto port = portText ? AWPanelMessage::portNumber(*portText) : std::nullopt;
            if (found != registrations.end() && found->second.connecting.started()) {
                // Already being made: that attempt registers it, so a repeated request costs nothing.
                found->second.withdrawn = false;
            } else {
                if (found != registrations.end())
                    registrations.erase(found);
                if (host && port && makeRoom(*host)) {
                    connectNotification(key, *host, *port, trace);
                    attempted = true;
                }
            }
        } else if (action == "stop" && found != registrations.end()) {
            // One still being made is dropped once it settles: its thread holds its place till then.
            if (found->second.connecting.started())
                found->second.withdrawn = true;
            else
                registrations.erase(found);
        }
        // A registration whose connection back is being made is traced once that has settled.
        if (trace && !attempted)
            traceRegistration(action.value_or("?"), key);
        respond(connection, AWPanelMessage::noContentReply());
    }

    void traceRegistration(const std::string& action, const std::string& key) const
    {
        traceLine("event connect=" + action + " " + key + " -> 204 (" + std::to_string(registeredCount())
                  + " registered)");
    }

    // Whether a new registration from `host` fits. At its own share the host's oldest made
    // registration gives way (a panel that registers again after a restart); registrations still
    // being made never do, so a host whose connections back hang holds no more than its share.
    bool makeRoom(const std::string& host)
    {
        const auto ofHost = [&](const auto& entry) { return entry.second.host == host; };
        if (static_cast<std::size_t>(std::count_if(registrations.begin(), registrations.end(), ofHost))
            >= kMaxRegistrationsPerHost) {
            auto oldest = registrations.end();
            for (auto it = registrations.begin(); it != registrations.end(); ++it)
                if (ofHost(*it) && !it->second.connecting.started()
                    && (oldest == registrations.end() || it->second.serial < oldest->second.serial))
                    oldest = it;
            if (oldest == registrations.end())
                return false;
            registrations.erase(oldest);
        }
        return registrations.size() < kMaxRegistrations;
    }

    std::size_t registeredCount() const
    {
        return static_cast<std::size_t>(
            std::count_if(registrations.begin(), registrations.end(),
                          [](const auto& entry) { return !entry.second.connecting.started(); }));
    }

    void connectNotification(const std::string& key, const std::string& host, std::uint16_t port, bool trace)
    {
        auto client = std::make_shared<PalomirTCPClient>("aw-panel-notify");
        // These run on the client's own thread: trace only, no listener state.
        auto onData = [key, trace](std::span<const std::uint8_t> bytes) {
            if (trace) {
                traceLine("notification connection " + key + " received " + std::to_string(bytes.size())
                          + " bytes: " + TraceText::hex(bytes));
            }
        };
        auto onClose = [key, trace](const std::optional<std::string>& reason) {
            if (trace)
                traceLine("notification connection to " + key + " closed: " + reason.value_or("locally"));
        };
        Registration& registration = registrations[key];
        registration.host = host;
        registration.client = client;
        registration.serial = ++lastSerial;
        std::weak_ptr<Core> weak = weak_from_this();
        const auto generation = currentGeneration;
        registration.connecting =
            BoundedThread("aw-panel-notify",
                          [weak, generation, key, serial = registration.serial, client, host, port, onData, onClose,
                           trace, stop = registration.attempt.get_token()]() mutable {
                              std::optional<std::string> failure;
                              try {
                                  client->connect(host, port, kNotificationConnectTimeout, onData, onClose, stop);
                              } catch (const std::exception& error) {
                                  failure = error.what();
                              }
                              client.reset(); // the registration holds it from here on, if it still stands
                              // Not counted with the requests: a flood must not leave a place held for good.
                              if (auto self = weak.lock()) {
                                  self->actor.postAlways([weak, generation, key, serial, failure, trace] {
                                      if (auto core = weak.lock(); core && core->actor.isCurrent(generation))
                                          core->notificationSettled(key, serial, failure, trace);
                                  });
                              }
                          });
    }

    void notificationSettled(const std::string& key, std::uint64_t serial, const std::optional<std::string>& failure,
                             bool trace)
    {
        auto found = registrations.find(key);
        if (found == registrations.end() || found->second.serial != serial)
            return;
        found->second.connecting.finish(kAttemptStopWait); // its body has returned
        if (failure && trace)
            traceLine("notification connection to " + key + " failed: " + *failure);
        if (failure || found->second.withdrawn)
            registrations.erase(found);
        if (trace)
            traceRegistration("start", key);
    }

    static void respond(const Connection& connection, std::string_view reply)
    {
        connection->send(reply);
        connection->close();
    }

    // Peers' text reaches these lines; control characters are escaped so each stays one line.
    static void traceLine(std::string_view text)
    {
        Trace::line(kTraceTag, PalomirDiagnostics::escape(text));
    }

    static void writeTrace(const std::vector<std::string>& lines)
    {
        for (const auto& line : lines)
            traceLine(line);
    }

    // When full, the longest idle connection gives way: idle hosts on the LAN cannot lock a panel out.
    PalomirTCPServer server {"aw-panel", PalomirTCPServer::kDefaultIdleLimit,
                             PalomirTCPServer::WhenFull::dropLongestIdle};

    // One event registration: its connection back to the panel, and while that is being made the
    // thread making it.
    struct Registration {
        std::string host;
        std::shared_ptr<PalomirTCPClient> client;
        std::uint64_t serial = 0; // order of making; tells a settled attempt from a later one
        BoundedThread connecting; // started while the connection is being made
        std::stop_source attempt;
        bool withdrawn = false; // stopped while being made
    };

    // Touched only on the executor.
    std::map<std::string, Registration> registrations;
    std::uint64_t lastSerial = 0;
    std::uint64_t currentGeneration = 0;
    PanelStatusPublisher<Status> reports;
    OnCommand onCommand;
    AWPanelMessage::CameraState camera;

    PanelListenerActor actor {"aw panel listener"};
};

PanelListener::PanelListener() : core_(std::make_shared<Core>()) {}

PanelListener::~PanelListener()
{
    core_->actor.run([core = core_.get()] { core->shutDown(); });
    core_->actor.shutdown();
}

void PanelListener::start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus)
{
    core_->actor.run([core = core_.get(), port, &onCommand, &onStatus] {
        core->start(port, std::move(onCommand), std::move(onStatus));
    });
}

void PanelListener::stop()
{
    core_->actor.run([core = core_.get()] { core->stop(); });
}

PanelListener::Status PanelListener::currentStatus()
{
    return core_->actor.run([core = core_.get()] { return core->reports.status; });
}

// Queued, not awaited: a lens toggle comes from the main thread, which never waits on a listener
// busy with a flood of requests. Later calls queue behind it, so they see the flags.
void PanelListener::setLensAutomation(bool autoFocus, bool autoIris)
{
    core_->actor.postAlways([weak = std::weak_ptr<Core>(core_), autoFocus, autoIris] {
        if (const auto core = weak.lock()) {
            core->camera.autoFocus = autoFocus;
            core->camera.autoIris = autoIris;
        }
    });
}

std::optional<double> PanelListener::value(std::string_view speedCode)
{
    return AWPanelMessage::value(speedCode);
}

std::optional<PanelListener::Command> PanelListener::parse(std::string_view commandText)
{
    return AWPanelMessage::parse(commandText);
}

std::string PanelListener::acknowledgement(std::string_view commandText)
{
    return AWPanelMessage::acknowledgement(commandText);
}

std::optional<std::string> PanelListener::inquiryAnswer(std::string_view commandText)
{
    return core_->actor.run(
        [core = core_.get(), commandText] { return AWPanelMessage::inquiryAnswer(commandText, core->camera); });
}

std::string PanelListener::camdataBody()
{
    return core_->actor.run([core = core_.get()] { return AWPanelMessage::camdataBody(core->camera); });
}

std::optional<std::string> PanelListener::requestTarget(std::string_view line)
{
    return AWPanelMessage::requestTarget(line);
}

std::optional<std::string> PanelListener::queryValue(std::string_view name, std::string_view target)
{
    return AWPanelMessage::queryValue(name, target);
}

} // namespace palomir
