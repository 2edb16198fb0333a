/*
 * Serves a line-based request protocol to Stream Deck plug-ins over TCP. received() turns away
 * HTTP and cuts the bytes into lines; handle() reserves a reply place for each line, then pairs,
 * refuses or passes the request to a hook. Requests other than pairing need a token issued by
 * pair() and a connection that has itself paired. One mutex guards the links, tokens, pairings,
 * code and hooks; hooks are copied under it and called after it is released. Server callbacks hold
 * the core weakly, so a late one does nothing.
 */
#include "Panels/StreamDeck/StreamDeckBridge.h"

#include "Net/PalomirSocketError.h"
#include "Support/Base64.h"
#include "Support/NumericCharacter.h"
#include "Support/SecureRandom.h"
#include "Support/UTF8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

namespace palomir {

namespace {

using Request = StreamDeckProtocol::Request;
using Response = StreamDeckProtocol::Response;

constexpr std::size_t kPairingCodeLength = 6;
constexpr const char* kPairType = "pair";
constexpr const char* kThumbnailAction = "preset-thumbnail";

// Also the answer to an overlong line, which cutLines() turns into an empty one.
constexpr const char* kTooLargeOrEmpty = "Request was too large or empty.";
constexpr const char* kUnsupported = "Unsupported Stream Deck request.";
constexpr const char* kPairMismatch = "Pairing code did not match.";
constexpr const char* kPairTooSoon = "Too many attempts \u2014 wait a minute";
constexpr const char* kPaired = "Paired with Palomir.";
constexpr const char* kNotPaired = "Pair this Stream Deck with Palomir first.";
constexpr const char* kThumbnailUnavailable = "Preset thumbnail is unavailable.";
constexpr const char* kNoThumbnail = "No stored thumbnail.";
constexpr const char* kControlUnavailable = "Stream Deck control is unavailable.";

// A browser can make a web page POST to the loopback port with a request line in its body; the
// plug-in never speaks HTTP, so a connection that opens with a method word is closed unanswered.
constexpr std::array<std::string_view, 8> kHTTPMethods {"GET ",    "POST ",   "PUT ",   "HEAD ",
                                                        "OPTIONS ", "DELETE ", "PATCH ", "CONNECT "};

// `undecided` means the bytes so far could still grow into a method word, `plugin` that they no
// longer can.
enum class Opening { undecided, http, plugin };

// What the first bytes of a connection say about its peer.
Opening classifyOpening(std::string_view start)
{
    // "GET /" is http, "GE" is undecided because "GET " starts with it, and "{" is plugin. Empty
    // input is undecided, being the start of every method word.
    for (const auto method : kHTTPMethods)
        if (start.starts_with(method))
            return Opening::http;
    for (const auto method : kHTTPMethods)
        if (method.starts_with(start))
            return Opening::undecided;
    return Opening::plugin;
}

std::string makePairingCode()
{
    char text[16];
    // The padding keeps leading zeros, so 42 becomes "000042". The text has exactly six digits as
    // long as kPairingCodeCount is at most 1,000,000.
    std::snprintf(text, sizeof text, "%06u", SecureRandom::uniform(StreamDeckBridge::kPairingCodeCount));
    return text;
}

// Six characters, each in a Unicode number category (so other scripts' digits count too). A
// byte-order mark at the very start is not one of the six.
bool isUsablePairingCode(std::string_view text)
{
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    // Counted in code points, not bytes: six digits of two bytes each take 12 bytes and still
    // pass.
    const auto characters = UTF8::codePoints(text);
    return characters && characters->size() == kPairingCodeLength
        && std::ranges::all_of(*characters, NumericCharacter::isInNumberCategory);
}

Response failure(const char* type, const char* message)
{
    Response response(type, false);
    response.message = message;
    return response;
}

// Used with "accepted" to answer a command and with "status" for what publish() sends, so both
// carry the same fields.
Response snapshotResponse(const char* type, const StreamDeckBridge::Snapshot& snapshot)
{
    Response response(type, true);
    response.program = snapshot.program;
    response.preview = snapshot.preview;
    response.recording = snapshot.recording;
    response.streaming = snapshot.streaming;
    response.fadeToBlack = snapshot.fadeToBlack;
    response.autoFocus = snapshot.autoFocus;
    response.autoIris = snapshot.autoIris;
    response.transitionSeconds = snapshot.transitionSeconds;
    return response;
}

// A missing picture and one over the limit get the same failure. The limit applies to the JPEG
// itself; its Base64 text is about a third longer.
Response thumbnailResponse(const std::optional<std::vector<std::uint8_t>>& jpeg)
{
    if (!jpeg || jpeg->size() > StreamDeckBridge::kMaximumThumbnailBytes)
        return failure("thumbnail", kNoThumbnail);
    Response response("thumbnail", true);
    response.thumbnailBase64 = Base64::encode(*jpeg);
    return response;
}

} // namespace

struct StreamDeckBridge::Core {
    // One connection's state; its lines go out through its own writer.
    struct Link {
        Link(const Connection& connection, const Outlet& outlet) : connection(connection), writer(connection, outlet) {}

        const Connection connection;
        StreamDeckConnectionWriter writer;
        // Atomic because it is read and set both with and without the core's lock. Once true it
        // stays true, and later bytes on the connection are ignored.
        std::atomic<bool> closing = false;
        // Guarded by the core's lock.
        std::string buffer;
        // Set once the opening bytes are classified; method words further on in the stream are not
        // looked for.
        bool opened = false;
        // Counts wrong codes and attempts made too soon alike, and a successful pairing does not
        // reset it.
        int failedPairs = 0;
        // The minimum time lets a connection's first attempt be checked at once.
        Clock::time_point pairRetryAt = Clock::time_point::min();
    };
    using LinkPointer = std::shared_ptr<Link>;
    using ReplyPlace = StreamDeckConnectionWriter::ReplyPlace;

    // One request's place in its connection's reply order, held by the reply function the
    // application core gets. The first answer fills the place, a further one follows in order, and
    // a reply function dropped unanswered gives the place up so it holds no later reply back. The
    // connection is held weakly: once it has gone, answers do nothing.
    class PendingReply {
    public:
        PendingReply(const LinkPointer& link, ReplyPlace place) : link_(link), place_(place) {}
        ~PendingReply()
        {
            if (!answered_)
                if (auto link = link_.lock())
                    link->writer.abandonReply(place_);
        }
        PendingReply(const PendingReply&) = delete;
        PendingReply& operator=(const PendingReply&) = delete;

        void answer(const Response& response)
        {
            auto link = link_.lock();
            if (!link)
                return;
            auto line = StreamDeckProtocol::encodeLine(response);
            // The exchange makes exactly one caller the first, even when two threads answer at the
            // same moment; only that one may fill the reserved place.
            if (answered_.exchange(true))
                link->writer.queueReply(std::move(line));
            else
                link->writer.fillReply(place_, std::move(line));
        }

    private:
        const std::weak_ptr<Link> link_;
        const ReplyPlace place_;
        std::atomic<bool> answered_ = false;
    };

    Core(SettingsStore& settings, std::function<Clock::time_point()> clock, Outlet outlet)
        : settings(settings), clock(std::move(clock)), outlet(std::move(outlet))
    {
    }

    // Not owned: the store must outlive the core.
    SettingsStore& settings;
    const std::function<Clock::time_point()> clock;
    const Outlet outlet;

    mutable std::mutex lock;
    std::map<std::uint64_t, LinkPointer> links;
    std::set<std::string> tokens;
    std::deque<std::string> tokenOrder; // oldest first, to bound `tokens`
    // Ids of the connections that have paired. An id leaves on disconnect, while the token issued
    // to it stays in `tokens`.
    std::set<std::uint64_t> peers;
    std::string code;
    bool listening = false;
    std::uint16_t port = kDefaultPort;
    OnCommand onCommand;
    OnPresetThumbnail onPresetThumbnail;
    OnStatus onStatus;
    OnClientDisconnected onClientDisconnected;

    // Returns a copy so that the caller can run the hook without the lock. The mutex is not
    // recursive: a hook run under it that asked for the pairing code, for example, would deadlock.
    // The copy also stays valid if the hook is replaced while it runs.
    template <typename Hook>
    Hook hook(Hook Core::*member) const
    {
        std::lock_guard guard(lock);
        return this->*member;
    }

    template <typename Hook>
    void install(Hook Core::*member, Hook value)
    {
        std::lock_guard guard(lock);
        this->*member = std::move(value);
    }

    void report(const Status& status) const
    {
        if (auto hook = this->hook(&Core::onStatus))
            hook(status);
    }

    // The listener's real state, with the paired connections counted now.
    void reportPairedCount() const
    {
        Status status;
        {
            // The values are taken together under the lock, and the hook is called after it is
            // released.
            std::lock_guard guard(lock);
            status = Status {listening, port, static_cast<std::int64_t>(peers.size()), std::nullopt};
        }
        report(status);
    }

    void serverState(const PalomirServerState& state)
    {
        Status status;
        {
            std::lock_guard guard(lock);
            listening = state.kind == PalomirServerState::Kind::listening;
            // Other states leave `port` alone, so a failure is reported with the port start() was
            // asked for or the one last listened on.
            if (listening)
                port = state.port;
            status = Status {listening, port, 0, std::nullopt};
        }
        if (state.kind == PalomirServerState::Kind::failed)
            status.error = state.reason;
        report(status);
    }

    // The caller holds the lock. A link is made the first time an id is seen, whether by
    // connected() or by received(), so bytes do not depend on connected() having run.
    LinkPointer linkFor(const Connection& connection)
    {
        auto& link = links[connection->id()];
        if (!link)
            link = std::make_shared<Link>(connection, outlet);
        return link;
    }

    void connected(const Connection& connection)
    {
        std::lock_guard guard(lock);
        linkFor(connection);
    }

    // Cuts the buffer at every line feed; a buffer past the longest line is dropped whole, lines
    // in it included, and stands for one empty line.
    static std::vector<std::string> cutLines(std::string& buffer)
    {
        // Checked before any cutting, so the limit covers everything held at this moment and not
        // just the last unfinished line. The caller holds the lock.
        if (buffer.size() > StreamDeckProtocol::maximumLineBytes) {
            buffer.clear();
            return {std::string()};
        }
        std::vector<std::string> lines;
        std::size_t start = 0;
        // "ab\ncd\nef" gives "ab" and "cd" and leaves "ef" for the next bytes. Two line feeds in a
        // row give an empty line, which handle() answers with a failure.
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
            lines.emplace_back(buffer, start, end - start);
            start = end + 1;
        }
        buffer.erase(0, start);
        return lines;
    }

    void received(std::vector<std::uint8_t> bytes, const Connection& connection)
    {
        LinkPointer link;
        std::vector<std::string> lines;
        {
            std::lock_guard guard(lock);
            link = linkFor(connection);
            if (link->closing)
                return;
            link->buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (!link->opened) {
                // Nothing has been cut yet, so the buffer is the very start of the stream.
                const Opening opening = classifyOpening(link->buffer);
                // The bytes stay in the buffer and are classified again together with the next
                // ones.
                if (opening == Opening::undecided)
                    return;
                if (opening == Opening::http) {
                    // Dropped unanswered: nothing of it is ever cut into lines.
                    link->closing = true;
                    link->buffer.clear();
                }
                link->opened = true;
            }
            if (!link->closing)
                lines = cutLines(link->buffer);
        }
        // disconnected() takes the same lock, so the connection is closed only after it is
        // released.
        if (link->closing) {
            connection->close();
            return;
        }
        for (const auto& line : lines) {
            // pair() can set this while an earlier line of the same batch is handled; the
            // remaining lines then get no answer.
            if (link->closing)
                break;
            handle(line, link);
        }
    }

    void disconnected(const Connection& connection)
    {
        bool wasPaired = false;
        LinkPointer gone; // released after the lock: its writer is joined as it goes
        {
            std::lock_guard guard(lock);
            if (auto found = links.find(connection->id()); found != links.end()) {
                found->second->closing = true;
                gone = std::move(found->second);
                links.erase(found);
            }
            // Only this connection's pairing ends. Its token is still known, but a new connection
            // has to pair before isAuthorised() accepts it.
            wasPaired = peers.erase(connection->id()) > 0;
        }
        reportPairedCount();
        if (wasPaired)
            if (auto hook = this->hook(&Core::onClientDisconnected))
                hook();
    }

    static void answer(Link& link, ReplyPlace place, const Response& response)
    {
        link.writer.fillReply(place, StreamDeckProtocol::encodeLine(response));
    }

    // A reply function for the application core, answering in the request's place.
    template <typename Reply, typename Respond>
    static Reply replyTo(const LinkPointer& link, ReplyPlace place, Respond respond)
    {
        // Copies of the returned function share one PendingReply, and with it the place and the
        // answered flag. The place is given up only when the last copy goes without an answer.
        auto pending = std::make_shared<PendingReply>(link, place);
        return [pending, respond](const auto& value) { pending->answer(respond(value)); };
    }

    // Every line takes its place in the reply order before anything can answer it.
    void handle(const std::string& line, const LinkPointer& link)
    {
        // A hook may answer much later, after the lines behind this one; reserving here ties the
        // reply order to the line order.
        const auto place = link->writer.reserveReply();
        if (line.empty()) {
            answer(*link, place, failure("error", kTooLargeOrEmpty));
            return;
        }
        const auto decoded = StreamDeckProtocol::decodeLine(line);
        // Points into `decoded`, which therefore has to live to the end of this method.
        const Request* request = std::get_if<Request>(&decoded);
        if (!request) {
            answer(*link, place, failure("error", kUnsupported));
            return;
        }
        // Comes before the authorisation check, since a connection that has not paired yet has no
        // token to show.
        if (request->type == kPairType) {
            pair(*request, link, place);
            return;
        }
        if (!isAuthorised(*request, link->connection->id())) {
            answer(*link, place, failure("error", kNotPaired));
            return;
        }
        if (request->action == kThumbnailAction) {
            auto hook = this->hook(&Core::onPresetThumbnail);
            // Both ends count as in range, and a request without a value counts as out of range,
            // so the hook gets only numbers from kFirstPreset to kLastPreset.
            const bool inRange = request->value && *request->value >= kFirstPreset && *request->value <= kLastPreset;
            if (hook && inRange)
                hook(*request->value, replyTo<ThumbnailReply>(link, place, thumbnailResponse));
            else
                answer(*link, place, failure("thumbnail", kThumbnailUnavailable));
            return;
        }
        // What the action means is left to the command hook; its snapshot becomes the "accepted"
        // answer.
        if (auto hook = this->hook(&Core::onCommand))
            hook(*request, replyTo<CommandReply>(link, place, [](const Snapshot& snapshot) {
                return snapshotResponse("accepted", snapshot);
            }));
        else
            answer(*link, place, failure("error", kControlUnavailable));
    }

    // Takes the lock itself, so it must not be called by code that already holds it. The server's
    // choice of a connection to drop relies on it.
    bool isPaired(std::uint64_t connectionID) const
    {
        std::lock_guard guard(lock);
        return peers.contains(connectionID);
    }

    bool isAuthorised(const Request& request, std::uint64_t connectionID) const
    {
        std::lock_guard guard(lock);
        return request.token && tokens.contains(*request.token) && peers.contains(connectionID);
    }

    // The caller holds the lock. Set and queue must change together, or the limit would evict the
    // wrong tokens. With kMaximumTokens held, the next pairing drops the oldest one, and a plug-in
    // still using that is told to pair again.
    void remember(const std::string& token)
    {
        tokens.insert(token);
        tokenOrder.push_back(token);
        if (tokenOrder.size() > kMaximumTokens) {
            tokens.erase(tokenOrder.front());
            tokenOrder.pop_front();
        }
    }

    void pair(const Request& request, const LinkPointer& link, ReplyPlace place)
    {
        const auto now = clock();
        std::optional<std::string> token;
        bool checked = false;
        bool close = false;
        {
            std::lock_guard guard(lock);
            // The budget is the connection's own: what other connections spend never refuses
            // the plug-in's code.
            checked = now >= link->pairRetryAt;
            const auto current = links.find(link->connection->id());
            // The link may have been removed by disconnected() or stop() since the line arrived.
            // Pairing it then would add an id to `peers` after the disconnect that should have
            // removed it.
            const bool live = current != links.end() && current->second == link;
            if (checked && live && request.code == code) {
                token = SecureRandom::hex(kTokenBytes);
                remember(*token);
                peers.insert(link->connection->id());
            } else {
                if (checked)
                    link->pairRetryAt = now + kPairRetryDelay;
                close = ++link->failedPairs >= kMaximumFailedPairs;
            }
        }
        if (!token) {
            // A code that was not looked at is not called wrong.
            answer(*link, place, failure(kPairType, checked ? kPairMismatch : kPairTooSoon));
            // The answer is placed before the close is queued, and `closing` stops further lines
            // in the meantime.
            if (close) {
                link->closing = true;
                link->writer.queueClose();
            }
            return;
        }
        Response response(kPairType, true);
        response.token = *token;
        response.message = kPaired;
        answer(*link, place, response);
        // Called after the lock is released, because it takes the lock to count the peers.
        reportPairedCount();
    }

    // The caller holds the lock. Connections stay open and may pair again; until then their
    // requests are refused.
    void forgetPairings()
    {
        tokens.clear();
        tokenOrder.clear();
        peers.clear();
    }
};

// The server's predicate captures `core_`, so that member has to be initialised first. Members are
// initialised in the order the class declares them, not in the order written here.
StreamDeckBridge::StreamDeckBridge(SettingsStore& settings, std::function<Clock::time_point()> clock, Outlet outlet)
    : core_(std::make_shared<Core>(settings, std::move(clock), std::move(outlet)))
    // Idle local connections must not lock the plug-in out until they time out; one that paired
    // is the operator's and is never the one to go.
    , server_("Stream Deck", PalomirTCPServer::kDefaultIdleLimit, PalomirTCPServer::WhenFull::dropOldestThatMayMakeWay,
              [weak = std::weak_ptr<Core>(core_)](const Connection& connection) {
                  // True lets the connection make way for a new one; a paired connection gives
                  // false, and so does a core that has gone.
                  const auto core = weak.lock();
                  return core && !core->isPaired(connection->id());
              })
{
    auto stored = settings.string(kPairingCodeKey);
    // A usable stored code is kept, so it stays the same across launches. Any other is replaced
    // and saved at once.
    if (stored && isUsablePairingCode(*stored)) {
        core_->code = *stored;
    } else {
        core_->code = makePairingCode();
        settings.setString(kPairingCodeKey, core_->code);
    }
}

StreamDeckBridge::~StreamDeckBridge()
{
    server_.stop();
}

// As with the other setters, a call already under way keeps the copy it took, and the new hook
// applies from the next one.
void StreamDeckBridge::setOnCommand(OnCommand hook)
{
    core_->install(&Core::onCommand, std::move(hook));
}

void StreamDeckBridge::setOnPresetThumbnail(OnPresetThumbnail hook)
{
    core_->install(&Core::onPresetThumbnail, std::move(hook));
}

void StreamDeckBridge::setOnStatus(OnStatus hook)
{
    core_->install(&Core::onStatus, std::move(hook));
}

void StreamDeckBridge::setOnClientDisconnected(OnClientDisconnected hook)
{
    core_->install(&Core::onClientDisconnected, std::move(hook));
}

void StreamDeckBridge::start(std::uint16_t port)
{
    // Also forgets all pairings, so plug-ins have to pair again after a restart of the bridge.
    stop();
    {
        std::lock_guard guard(core_->lock);
        // Set before the server starts, because serverState() reports this port if listening
        // fails.
        core_->port = port;
    }
    const std::weak_ptr<Core> weak = core_;
    try {
        server_.start(
            port, true, true,
            [weak](const Connection& connection) {
                if (auto core = weak.lock())
                    core->connected(connection);
            },
            [weak](std::vector<std::uint8_t> bytes, const Connection& connection) {
                if (auto core = weak.lock())
                    core->received(std::move(bytes), connection);
            },
            [weak](const Connection& connection) {
                if (auto core = weak.lock())
                    core->disconnected(connection);
            },
            [weak](const PalomirServerState& state) {
                if (auto core = weak.lock())
                    core->serverState(state);
            });
    } catch (const PalomirSocketError& error) {
        // A socket error ends up in the status instead of reaching the caller; other exception
        // types pass through.
        core_->report(Status {false, port, 0,
                              "Stream Deck bridge could not listen on " + std::to_string(port) + ": " + error.what()});
    }
}

void StreamDeckBridge::stop()
{
    // Called without the lock, which the server's callbacks take: a stop that waited for a running
    // callback would otherwise never return.
    server_.stop();
    std::map<std::uint64_t, Core::LinkPointer> gone; // released after the lock: writers are joined
    // Has to stay below `gone`: locals are destroyed in reverse order, so the lock is released
    // first and the links after it.
    std::lock_guard guard(core_->lock);
    for (const auto& [id, link] : core_->links)
        link->closing = true;
    gone.swap(core_->links);
    core_->forgetPairings();
}

void StreamDeckBridge::renewPairingCode()
{
    {
        // Code, tokens and pairings change under one lock, so no request sees the new code
        // together with old pairings. The block ends before the report, which takes the lock
        // again.
        std::lock_guard guard(core_->lock);
        core_->code = makePairingCode();
        core_->forgetPairings();
        core_->settings.setString(kPairingCodeKey, core_->code);
    }
    core_->reportPairedCount();
}

void StreamDeckBridge::publish(const Snapshot& snapshot)
{
    std::vector<Core::LinkPointer> paired;
    {
        std::lock_guard guard(core_->lock);
        // The shared pointers keep each link alive once the lock is released, even if its
        // connection closes before the line is queued.
        for (const auto id : core_->peers)
            if (auto found = core_->links.find(id); found != core_->links.end())
                paired.push_back(found->second);
    }
    // Encoded once and queued to each writer as a status, so it takes no place in the reply order.
    const auto line = StreamDeckProtocol::encodeLine(snapshotResponse("status", snapshot));
    for (const auto& link : paired)
        link->writer.queueStatus(line);
}

std::string StreamDeckBridge::pairingCode() const
{
    std::lock_guard guard(core_->lock);
    return core_->code;
}

void StreamDeckBridge::received(std::vector<std::uint8_t> bytes, const Connection& connection)
{
    core_->received(std::move(bytes), connection);
}

void StreamDeckBridge::disconnected(const Connection& connection)
{
    core_->disconnected(connection);
}

// Bytes not yet cut into lines; 0 means either an empty buffer or an unknown connection.
std::size_t StreamDeckBridge::bufferedBytes(std::uint64_t connectionID) const
{
    std::lock_guard guard(core_->lock);
    const auto found = core_->links.find(connectionID);
    return found == core_->links.end() ? 0 : found->second->buffer.size();
}

} // namespace palomir
