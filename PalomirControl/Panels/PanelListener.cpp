/*
 * Plays the camera's side of an HTTP control link, so that a panel can query the application, send
 * it commands and register for events. Server callbacks only post to one serial executor, where
 * Core keeps the status, the callbacks, the camera state and the notification clients. There,
 * handling works out the reply and the command without touching that state, then handle counts the
 * request, passes the command on and answers. Each start and stop moves a generation number on,
 * and events that carry an older number are ignored. The public instance methods run on the same
 * executor and wait for it.
 */
#include "Panels/PanelListener.h"

#include "Net/PalomirTCPClient.h"
#include "Net/PalomirTCPServer.h"
#include "Support/ASCIIText.h"
#include "Support/Hex.h"
#include "Support/SerialExecutor.h"
#include "Support/Trace.h"
#include "Support/TraceText.h"
#include "Support/UTF8.h"
#include "System/PalomirDiagnostics.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <utility>

namespace palomir {

namespace {

constexpr std::string_view kTraceTag = "[panel] ";

// "%XX" escapes to bytes; an escape that is not two hexadecimal digits, or bytes that are not
// UTF-8, fail. "+" stays a plus sign.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters: for "%4" the index is 0, and 0 + 2 reaches the size
        // of 2, so it fails instead of reading past the end.
        if (i + 2 >= text.size())
            return std::nullopt;
        auto high = Hex::digitValue(text[i + 1]);
        auto low = Hex::digitValue(text[i + 2]);
        if (!high || !low)
            return std::nullopt;
        // "%23" gives 2 << 4 | 3 = 0x23, the "#" that parse looks for.
        out += static_cast<char>(*high << 4 | *low);
        i += 2;
    }
    // Checked on the whole result, because one character may be spread over several escapes, as in
    // "%C3%A9".
    if (!UTF8::isValid(out))
        return std::nullopt;
    return out;
}

// The first character in its full lower-case form, the rest as it is.
std::string lowercasingFirst(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // U8_MAX_LENGTH bytes hold the longest code point, and the cut keeps the length within 32
    // bits. The text must not be empty; acknowledgement returns early in that case.
    std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), U8_MAX_LENGTH));
    std::int32_t next = 0;
    UChar32 first;
    U8_NEXT(bytes, next, length, first);
    std::string out;
    // Malformed UTF-8 yields a negative code point. One byte is then kept as it is and the
    // position set back to 1, because U8_NEXT may have moved further and the bytes in between
    // would be lost.
    if (first < 0) {
        out.assign(text.substr(0, 1));
        next = 1;
    } else {
        // The root locale keeps the reply the same whatever the system language; Turkish rules
        // would turn "I" into a dotless letter.
        icu::UnicodeString(first).toLower(icu::Locale::getRoot()).toUTF8String(out);
    }
    out.append(text.substr(static_cast<std::size_t>(next)));
    return out;
}

std::optional<PTZAxis> axisSelectedBy(char c)
{
    switch (c) {
    case 'P': return PTZAxis::pan;
    case 'T': return PTZAxis::tilt;
    case 'Z': return PTZAxis::zoom;
    case 'F': return PTZAxis::focus;
    case 'I': return PTZAxis::iris;
    default: return std::nullopt;
    }
}

std::string flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

// Maps the two-digit codes 01 to 99 onto -1 to 1 with 50 as standstill: 01 gives -49 / 49 = -1, 75
// gives 25 / 49 = 0.51. "00" and any other length fail. The divisor is a double, as whole-number
// division would leave only -1, 0 and 1.
std::optional<double> PanelListener::value(std::string_view speedCode)
{
    if (speedCode.size() != 2)
        return std::nullopt;
    auto code = ASCIIText::integer<int>(speedCode);
    if (!code || *code < 1 || *code > 99)
        return std::nullopt;
    return (*code - 50) / 49.0;
}

// Decodes a command that changes something; nullopt means it is not understood, which handling
// turns into an Unhandled command. Inquiries have been answered before this is called from there.
std::optional<PanelListener::Command> PanelListener::parse(std::string_view commandText)
{
    if (!commandText.starts_with('#'))
        return std::nullopt;
    std::string_view body = commandText.substr(1);
    // Tested before the single-letter axes, because "P" alone selects pan and would reject the
    // longer text. "#PTS9950" gives pan 1 and tilt 0.
    if (body.starts_with("PTS") && body.size() == 7) {
        auto pan = value(body.substr(3, 2));
        auto tilt = value(body.substr(5, 2));
        if (!pan || !tilt)
            return std::nullopt;
        return Command::DrivePanTilt {*pan, *tilt};
    }
    if (body.empty())
        return std::nullopt;
    const char selector = body.front();
    std::string_view rest = body.substr(1);
    if (auto axis = axisSelectedBy(selector)) {
        if (auto speed = value(rest))
            return Command::Drive {*axis, *speed};
        return std::nullopt;
    }
    // The digit after "D" chooses the function and the number after it the setting: "#D11" turns
    // auto focus on, "#D30" turns auto iris off. Any number other than 1 means off.
    if (selector == 'D') {
        if (rest.empty())
            return std::nullopt;
        auto number = ASCIIText::integer<std::int64_t>(rest.substr(1));
        if (!number)
            return std::nullopt;
        if (rest.front() == '1')
            return Command::AutoFocus {*number == 1};
        if (rest.front() == '3')
            return Command::AutoIris {*number == 1};
        return std::nullopt;
    }
    // The remaining selectors all take a number, so one parse serves them: "#R12" recalls preset
    // 12. The number is passed on without a range check.
    auto number = ASCIIText::integer<std::int64_t>(rest);
    if (!number)
        return std::nullopt;
    switch (selector) {
    case 'R': return Command::RecallPreset {*number};
    case 'M': return Command::StorePreset {*number};
    case 'O': return Command::PowerOn {*number == 1};
    default: return std::nullopt;
    }
}

// Builds the reply to a command by echoing it without the "#" and with a small first letter:
// "#R05" gives "r05", "#PTS5050" gives "pTS5050". Power is the exception, where "O" is answered
// with "p". Text without a "#" comes back unchanged, and a lone "#" gives an empty reply.
std::string PanelListener::acknowledgement(std::string_view commandText)
{
    if (!commandText.starts_with('#'))
        return std::string(commandText);
    std::string_view rest = commandText.substr(1);
    if (rest.empty())
        return {};
    if (rest.front() == 'O')
        return "p" + std::string(rest.substr(1));
    return lowercasingFirst(rest);
}

// Answers questions about the camera from the given state. Texts are compared whole, so "#D1" is a
// question while "#D11" does not match, returns nullopt and goes on to parse as a command.
std::optional<std::string> PanelListener::inquiryAnswer(std::string_view commandText, const CameraState& state)
{
    // Fixed answers; the panel also sends most of them without the "#".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kFixed {{
        {"O", "p1"},
        {"APC", "aPC80008000"},
        {"PTD", "pTD800080008000555"},
        {"GZ", "gz555"},
        {"GF", "gf555"},
        {"GI", "gi8000"},
        {"LPI", "lPI555555555"},
    }};
    if (commandText == "QID")
        return "OID:" + state.model;
    if (commandText == "QSV")
        return "OSV:V03.20";
    if (commandText == "QAF")
        return "OAF:" + flag(state.autoFocus);
    if (commandText == "QBR")
        return "OBR:0";
    // From here on the "#" is optional; the "Q" inquiries above match only without it.
    std::string_view bare = commandText.starts_with('#') ? commandText.substr(1) : commandText;
    for (const auto& [inquiry, answer] : kFixed) {
        if (bare == inquiry)
            return std::string(answer);
    }
    if (bare == "D1")
        return "d1" + flag(state.autoFocus);
    if (bare == "D3")
        return "d3" + flag(state.autoIris);
    if (bare == "D6")
        return "d60";
    return std::nullopt;
}

// Lists the state in the same "d1" and "d3" form that inquiryAnswer uses, so the two must change
// together. Each line ends in CRLF, the last one too.
std::string PanelListener::camdataBody(const CameraState& state)
{
    const std::string lines[] = {
        "p1", "OID:" + state.model, "CGI_TIME:0", "TITLE:" + state.model,
        "d1" + flag(state.autoFocus), "d3" + flag(state.autoIris), "d60",
    };
    std::string body;
    for (const auto& line : lines)
        body.append(line).append("\r\n");
    return body;
}

// Takes the second word of the request line, still percent-encoded. Repeated spaces are skipped,
// and whatever follows the target, such as the HTTP version, is not looked at.
std::optional<std::string> PanelListener::requestTarget(std::string_view line)
{
    std::vector<std::string_view> pieces;
    while (!line.empty() && pieces.size() < 2) {
        auto space = line.find(' ');
        auto piece = line.substr(0, space);
        if (!piece.empty())
            pieces.push_back(piece);
        line = space == std::string_view::npos ? std::string_view {} : line.substr(space + 1);
    }
    if (pieces.size() < 2 || (pieces[0] != "GET" && pieces[0] != "POST"))
        return std::nullopt;
    return std::string(pieces[1]);
}

// Returns the value of the first parameter with this name; "cmd=" gives an empty string, while a
// missing parameter or one without "=" gives nullopt. Splitting comes before decoding, so an
// escaped "&" or "=" stays inside its value. A value that cannot be decoded is returned as it was
// sent.
std::optional<std::string> PanelListener::queryValue(std::string_view name, std::string_view target)
{
    auto mark = target.find('?');
    if (mark == std::string_view::npos)
        return std::nullopt;
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        auto equals = piece.find('=');
        if (equals == std::string_view::npos || piece.substr(0, equals) != name)
            continue;
        std::string_view raw = piece.substr(equals + 1);
        return percentDecoded(raw).value_or(std::string(raw));
    }
    return std::nullopt;
}

// Decides the whole outcome of a request from its arguments alone: the reply body, the command to
// pass on and the trace lines. The caller does everything that has an effect, including the event
// registration, which needs the connection.
PanelListener::Handling PanelListener::handling(std::span<const std::uint8_t> request, const CameraState& state,
                                                std::size_t registrations, bool trace)
{
    Handling result;
    auto note = [&](std::string line) {
        if (trace)
            result.trace.push_back(std::move(line));
    };
    const std::string_view text(reinterpret_cast<const char*>(request.data()), request.size());
    const bool utf8 = UTF8::isValid(text);
    if (trace) {
        note("raw: " + TraceText::quoted(utf8 ? std::string(text)
                                              : "<" + std::to_string(request.size()) + " non-UTF8 bytes>"));
    }
    // With no CRLF in the text, find returns npos and the whole text counts as the first line.
    auto target = utf8 ? requestTarget(text.substr(0, text.find("\r\n"))) : std::nullopt;
    // The result stays without a command text, so handle does not count the request but still
    // sends a 200 with an empty body.
    if (!target) {
        note("could not parse a request line -> empty reply");
        return result;
    }
    const std::string_view path = std::string_view(*target).substr(0, target->find('?'));
    if (path == "/cgi-bin/event") {
        result.reply = Handling::Reply::eventRegistration;
        result.target = *target;
        return result;
    }
    if (path == "/cgi-bin/man_session") {
        result.body = "Event session:" + std::to_string(registrations);
        note("man_session -> 200 " + result.body);
        return result;
    }
    if (path == "/live/camdata.html") {
        result.body = camdataBody(state);
        note("camdata -> 200 " + TraceText::quoted(result.body));
        return result;
    }
    auto command = queryValue("cmd", *target);
    if (!command) {
        note("no cmd= in target " + *target + " -> empty reply");
        return result;
    }
    result.commandText = *command;
    // Inquiries come before commands. They set the command text, so they are counted, but no
    // command, so onCommand is not called.
    if (auto answer = inquiryAnswer(*command, state)) {
        result.body = *answer;
        note(*command + " -> " + *answer + " (inquiry)");
        return result;
    }
    auto decoded = parse(*command);
    // A command that parse does not know still reaches onCommand, as Unhandled with its text, and
    // gets the usual acknowledgement.
    result.command = decoded ? *decoded : Command(Command::Unhandled {*command});
    result.body = acknowledgement(*command);
    note(*command + " -> " + result.body + (decoded ? " (command)" : " (unhandled)"));
    return result;
}

// Content-Length counts bytes, not characters, which matters if the model name is not plain ASCII.
// "Connection: close" matches respond, which closes after sending.
std::string PanelListener::contentReply(std::string_view body)
{
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ";
    reply.append(std::to_string(body.size())).append("\r\nConnection: close\r\n\r\n").append(body);
    return reply;
}

std::string PanelListener::noContentReply()
{
    return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
}

struct PanelListener::Core : std::enable_shared_from_this<Core> {
    using Connection = PalomirTCPServer::Connection;

    // Runs `work` on the executor and waits for it; inline when already there.
    template <typename Fn>
    auto onExecutor(Fn work)
    {
        // A callback may call back into the listener while the executor runs it; waiting for the
        // queue there would block the executor on itself.
        if (executor.isCurrent())
            return work();
        return executor.submit(std::move(work)).get();
    }

    // Posts work for the current server life; it is dropped if the listener is gone by then.
    template <typename Fn>
    bool enter(Fn work)
    {
        // Holds only a weak reference, so queued work does not keep the Core alive. False means
        // that the work was not queued.
        return executor.post([weak = weak_from_this(), work = std::move(work)]() mutable {
            if (auto self = weak.lock())
                work(*self);
        });
    }

    void start(std::uint16_t port, OnCommand commandCallback, OnStatus statusCallback)
    {
        // Stopping before the callbacks are replaced lets the previous receiver hear that its
        // listener has ended.
        stop();
        onCommand = std::move(commandCallback);
        onStatus = std::move(statusCallback);
        if (port == 0) {
            status.error = "0 is not a usable port number.";
            publish();
            return;
        }
        // Each server callback below carries this number, so events of an earlier server can be
        // told apart even if they reach the executor after a restart.
        const std::uint64_t current = ++generation;
        // The server is a member of this Core, so callbacks that owned the Core could keep it
        // alive through itself.
        std::weak_ptr<Core> weak = weak_from_this();
        auto onConnect = [weak, current](const Connection& connection) {
            if (auto core = weak.lock())
                core->enter([current, connection](Core& self) { self.connected(connection, current); });
        };
        auto onData = [weak, current](std::vector<std::uint8_t> bytes, const Connection& connection) {
            auto core = weak.lock();
            // A chunk that cannot be queued gets no reply; closing spares the panel a long wait.
            if (!core || !core->enter([current, connection, bytes = std::move(bytes)](Core& self) {
                    self.handle(bytes, connection, current);
                }))
                connection->close();
        };
        auto onState = [weak, current, port](const PalomirTCPServer::State& state) {
            if (auto core = weak.lock())
                core->enter([current, port, state](Core& self) { self.serverStateChanged(state, port, current); });
        };
        try {
            server.start(port, true, false, onConnect, onData, {}, onState);
            // Set without waiting for the server's first state report, so status is right when
            // start returns; serverStateChanged later updates it.
            status.listening = true;
            status.port = port;
            status.error.reset();
        } catch (const std::exception& error) {
            status.error = "Could not open port " + std::to_string(port) + ": " + error.what();
            PalomirDiagnostics::append("aw-panel-listener-bind-failed port=" + std::to_string(port)
                                       + " error=" + error.what());
        }
        publish();
    }

    // Ends the current server life. Moving the generation on makes events still waiting in the
    // queue stale. The last error, the command count and the panel address stay in the status.
    void stop()
    {
        ++generation;
        server.stop();
        registeredNotificationPorts.clear(); // each client closes as it goes
        status.listening = false;
        publish();
    }

    // At destruction: no callback runs any more.
    void shutDown()
    {
        // Cleared first, because stop publishes and would otherwise call a receiver while the
        // listener is being destroyed.
        onCommand = nullptr;
        onStatus = nullptr;
        stop();
    }

    // Callbacks are called through a copy: one that restarts the listener replaces them mid-call.
    void publish()
    {
        if (auto callback = onStatus)
            callback(status);
    }

    // Does not publish; the address is seen with the next publication or through currentStatus.
    void connected(const Connection& connection, std::uint64_t sentGeneration)
    {
        if (sentGeneration == generation && !connection->peerHost().empty())
            status.panelAddress = connection->peerHost();
    }

    void serverStateChanged(const PalomirTCPServer::State& state, std::uint16_t port, std::uint64_t sentGeneration)
    {
        if (sentGeneration != generation)
            return;
        switch (state.kind) {
        case PalomirTCPServer::State::Kind::listening:
            status.listening = true;
            status.port = state.port;
            status.error.reset();
            break;
        case PalomirTCPServer::State::Kind::failed:
            status.listening = false;
            status.error = state.reason;
            PalomirDiagnostics::append("aw-panel-listener-failed port=" + std::to_string(port) + " error=" + state.reason);
            break;
        case PalomirTCPServer::State::Kind::idle:
            status.listening = false;
            break;
        }
        publish();
    }

    // Runs a request from decoding to reply on the executor. The receivers hear the new status
    // before the command, and the reply goes out after the command callback has returned. Event
    // registrations take their own path and are not counted as commands.
    void handle(const std::vector<std::uint8_t>& bytes, const Connection& connection, std::uint64_t sentGeneration)
    {
        if (sentGeneration != generation)
            return;
        const bool trace = Trace::enabled();
        Handling request = handling(bytes, camera, registeredNotificationPorts.size(), trace);
        if (request.reply == Handling::Reply::eventRegistration) {
            writeTrace(request.trace);
            handleEventRegistration(request.target, connection, trace);
            return;
        }
        if (request.commandText) {
            ++status.commandsReceived;
            status.lastCommand = request.commandText;
            publish();
        }
        // The callback is copied as in publish, since a command may lead to a restart that
        // replaces it.
        if (auto callback = onCommand; request.command && callback)
            callback(*request.command);
        writeTrace(request.trace);
        respond(connection, contentReply(request.body));
    }

    // Adds or removes a notification connection back to the panel, keyed by its host and the
    // my_port value, such as "host:31004". The reply is 204 whatever came of it, even for an
    // unknown action or a failed connection.
    void handleEventRegistration(const std::string& target, const Connection& connection, bool trace)
    {
        auto action = queryValue("connect", target);
        std::optional<std::string> host;
        if (!connection->peerHost().empty())
            host = connection->peerHost();
        auto portText = queryValue("my_port", target);
        const std::string key = host.value_or("?") + ":" + portText.value_or("?");
        if (action == "start") {
            // The old entry goes first, so a panel that registers again replaces its connection,
            // and is not turned away by its own entry when the limit is reached.
            registeredNotificationPorts.erase(key);
            auto port = portText ? ASCIIText::integer<std::uint16_t>(*portText) : std::nullopt;
            if (host && port && registeredNotificationPorts.size() < kMaxRegistrations)
                connectNotification(key, *host, *port, trace);
        } else if (action == "stop") {
            registeredNotificationPorts.erase(key);
        }
        if (trace) {
            traceLine("event connect=" + action.value_or("?") + " " + key + " -> 204 ("
                      + std::to_string(registeredNotificationPorts.size()) + " registered)");
        }
        respond(connection, noContentReply());
    }

    // Opens the connection and keeps the client only if that succeeds; when connect throws, the
    // client is destroyed here and nothing is registered. The trace setting is fixed for the life
    // of the connection.
    void connectNotification(const std::string& key, const std::string& host, std::uint16_t port, bool trace)
    {
        auto client = std::make_unique<PalomirTCPClient>("aw-panel-notify");
        // These run on the client's own thread: trace only, no listener state.
        auto onData = [key, trace](std::vector<std::uint8_t> bytes) {
            if (trace) {
                traceLine("notification connection " + key + " received " + std::to_string(bytes.size())
                          + " bytes: " + TraceText::hex(bytes));
            }
        };
        auto onClose = [key, trace](const std::optional<std::string>& reason) {
            if (trace)
                traceLine("notification connection to " + key + " closed: " + reason.value_or("locally"));
        };
        try {
            client->connect(host, port, kNotificationConnectTimeout, onData, onClose);
            // Ownership moves into the map, so erasing the entry is what ends the connection.
            registeredNotificationPorts[key] = std::move(client);
        } catch (const std::exception& error) {
            if (trace)
                traceLine("notification connection to " + key + " failed: " + error.what());
        }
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

    // Members are destroyed in reverse order, so the server and the clients go before the
    // executor.
    SerialExecutor executor {"aw panel listener"};
    PalomirTCPServer server {"aw-panel"};

    // Touched only on the executor.
    std::uint64_t generation = 0;
    std::map<std::string, std::unique_ptr<PalomirTCPClient>> registeredNotificationPorts;
    Status status;
    OnCommand onCommand;
    OnStatus onStatus;
    CameraState camera;
};

PanelListener::PanelListener() : core_(std::make_shared<Core>()) {}

PanelListener::~PanelListener()
{
    // The state is torn down on the executor while it still takes work; only then can the executor
    // end. The raw pointer is enough because the call waits.
    core_->onExecutor([core = core_.get()] { core->shutDown(); });
    core_->executor.stop();
}

// The callbacks are captured by reference and moved from inside the work, which is valid only
// because onExecutor returns after the work has run.
void PanelListener::start(std::uint16_t port, OnCommand onCommand, OnStatus onStatus)
{
    core_->onExecutor([core = core_.get(), port, &onCommand, &onStatus] {
        core->start(port, std::move(onCommand), std::move(onStatus));
    });
}

void PanelListener::stop()
{
    core_->onExecutor([core = core_.get()] { core->stop(); });
}

PanelListener::Status PanelListener::currentStatus()
{
    return core_->onExecutor([core = core_.get()] { return core->status; });
}

// The only place here that changes the reported lens state. A "#D11" from the panel does not
// change it by itself, so the answers to "D1" and "D3" follow what the application sets.
void PanelListener::setLensAutomation(bool autoFocus, bool autoIris)
{
    core_->onExecutor([core = core_.get(), autoFocus, autoIris] {
        core->camera.autoFocus = autoFocus;
        core->camera.autoIris = autoIris;
    });
}

std::optional<std::string> PanelListener::inquiryAnswer(std::string_view commandText)
{
    return core_->onExecutor([core = core_.get(), commandText] { return inquiryAnswer(commandText, core->camera); });
}

std::string PanelListener::camdataBody()
{
    return core_->onExecutor([core = core_.get()] { return camdataBody(core->camera); });
}

} // namespace palomir
