/*
 * Runs HTTP requests for callers that wait on a future, and builds and checks the URLs they use.
 * Each client owns an Engine with one worker thread and one curl multi handle. start() prepares a
 * Transfer on the caller's thread, queues it under the mutex and wakes the worker, which drives it
 * together with the others and fulfils its promise. Failed and cancelled transfers also arrive as
 * a Response, with an error sentence. From the queue onwards, only the worker touches a transfer.
 */
#include "Net/HTTPClient.h"

#include "Net/CameraAddress.h"

#include "Support/ASCIIText.h"
#include "Support/CurlFailure.h"
#include "Support/CurlHandles.h"
#include "Support/ThreadName.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace palomir {

namespace {

using Clock = std::chrono::steady_clock;

// Reply headers beyond this are a misbehaving peer, not a camera.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// A body of exactly this size is still accepted; onBody refuses the first byte beyond it.
constexpr std::size_t kControlMaxBody = 1024 * 1024;
constexpr std::size_t kPictureMaxBody = 16 * 1024 * 1024;
// How often the worker wakes while transfers run, so silence is noticed within this margin.
constexpr int kActivePollMs = 20;
// Requests and shutdown do not wait this long, because both wake the poll.
constexpr int kIdlePollMs = 1000;

// parseURL and buildURL can run before any client exists, or on several threads at once, so each
// entry point calls this and call_once lets a single initialisation through.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// One transfer in flight: the easy handle, what has arrived, and the caller's promise.
struct Transfer {
    CurlEasyPtr easy;
    // curl keeps only pointers to this list and to the request body below, so both must last as
    // long as the transfer.
    CurlListPtr headers;
    std::string body;
    HTTPClient::Response response;
    std::promise<HTTPClient::Response> promise;
    Clock::time_point lastActivity = Clock::now();
    // No real byte count equals -1, so the first progress call counts as activity.
    curl_off_t lastBytes = -1;
    HTTPClient::Milliseconds idleTimeout {};
    std::size_t maxBody = 0;
    std::size_t headerBytes = 0;
    bool idleExpired = false;
    // Set by the callbacks before they abort, because curl's own result code would not tell the
    // caller the real cause.
    bool tooLarge = false;

    // Returning fewer bytes than were offered makes curl fail the transfer. The check comes before
    // the append, so the body stays within maxBody: with a limit of 1000 and 900 held, a piece of
    // 200 is refused whole.
    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        std::size_t n = size * count;
        if (t->response.body.size() + n > t->maxBody) {
            t->tooLarge = true;
            return 0;
        }
        t->response.body.append(data, n);
        return n;
    }

    // curl passes one header line per call. headerBytes is not reset when a new reply starts, so
    // interim replies count towards the same limit.
    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        std::size_t n = size * count;
        t->headerBytes += n;
        if (t->headerBytes > kMaxHeaderBytes)
            return 0;
        std::string_view line(data, n);
        if (line.rfind("HTTP/", 0) == 0) {
            t->response.headers.clear(); // a new reply (after an interim 1xx) starts over
            return n;
        }
        // The status line was handled above; the blank line that ends the headers has no colon and
        // is skipped.
        auto colon = line.find(':');
        if (colon != std::string_view::npos)
            t->response.headers.emplace_back(ASCIIText::trimmed(line.substr(0, colon), ASCIIText::kLineBlanks),
                                              ASCIIText::trimmed(line.substr(colon + 1), ASCIIText::kLineBlanks));
        return n;
    }

    // A non-zero return makes curl abort. Bytes in both directions are added up, so a long upload
    // counts as activity just as a download does; only an unchanged sum for longer than
    // idleTimeout ends the transfer.
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
    {
        (void)dlTotal;
        (void)ulTotal;
        auto* t = static_cast<Transfer*>(self);
        auto now = Clock::now();
        if (dlNow + ulNow != t->lastBytes) {
            t->lastBytes = dlNow + ulNow;
            t->lastActivity = now;
            return 0;
        }
        if (now - t->lastActivity > t->idleTimeout) {
            t->idleExpired = true;
            return 1;
        }
        return 0;
    }
};

// The worker thread and the curl multi handle behind one client.
class HTTPClient::Engine {
public:
    explicit Engine(const Config& config) : config_(config)
    {
        globalInit();
        multi_ = curlMultiInit();
        // Transfers beyond this number for one host wait inside curl until a connection is free.
        curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, config.maxConnectionsPerHost);
        // Started last, since run() uses the multi handle at once.
        worker_ = std::thread([this] { run(); });
    }

    // The worker is joined before any member goes, and it settles every outstanding promise on its
    // way out, so no caller is left with a broken future.
    ~Engine()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_.get());
        worker_.join();
    }

    std::future<Response> start(Request request)
    {
        auto transfer = makeTransfer(std::move(request));
        // Taken before the transfer is queued: from then on the worker may finish and destroy it
        // at any moment.
        auto future = transfer->promise.get_future();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                transfer->promise.set_value(failure("The request was cancelled.", false));
                return future;
            }
            incoming_.push_back(std::move(transfer));
        }
        // curl_multi_wakeup is the multi call that may be made from another thread while the
        // worker polls.
        curl_multi_wakeup(multi_.get());
        return future;
    }

private:
    static Response failure(std::string sentence, bool timedOut)
    {
        Response response;
        response.error = std::move(sentence);
        response.timedOut = timedOut;
        return response;
    }

    // Runs on the caller's thread without the lock, as the handle is not yet part of the multi
    // handle. The callbacks receive the Transfer's address, which stays the same while the
    // unique_ptr moves from queue to map.
    std::unique_ptr<Transfer> makeTransfer(Request request)
    {
        auto t = std::make_unique<Transfer>();
        t->easy = curlEasyInit();
        t->idleTimeout = request.requestTimeout.value_or(config_.requestTimeout);
        t->maxBody = config_.maxBodyBytes;
        CURL* e = t->easy.get();
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        // Keeps curl from using signals for its timeouts, which does not suit a process with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect reaches the caller as an ordinary reply with its 3xx status.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // Matches every host, so proxy settings in the environment are ignored.
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
        // The idle limit also bounds the connect phase, while the resource timeout below bounds
        // the whole transfer however active it is.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t->idleTimeout.count()));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(config_.resourceTimeout.count()));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

        curl_slist* list = nullptr;
        for (const auto& header : config_.headers)
            list = curl_slist_append(list, header.c_str());
        for (const auto& header : request.headers)
            list = curl_slist_append(list, header.c_str());
        if (request.method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else {
            list = curl_slist_append(list, "Expect:"); // no 100-continue round trip
            // Replaces only the method word; POSTFIELDS is what makes curl send a body, even an
            // empty one.
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            // Moved to its final place before its address is taken, since curl does not copy it.
            // The explicit size lets the body contain zero bytes.
            t->body = std::move(request.body);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
        }
        t->headers.reset(list);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
        return t;
    }

    // The flags come first: for an abort by a callback, curl's code only says that a callback
    // stopped the transfer.
    static std::string sentence(CURLcode code, const Transfer& t)
    {
        if (t.idleExpired)
            return CurlFailure::sentence(CURLE_OPERATION_TIMEDOUT);
        if (t.tooLarge)
            return "The reply was larger than " + std::to_string(t.maxBody) + " bytes.";
        return CurlFailure::sentence(code);
    }

    void finish(CURL* easy, CURLcode code)
    {
        auto it = active_.find(easy);
        if (it == active_.end())
            return;
        // Keeps the transfer alive past the erase, so the easy handle leaves the multi handle
        // before it is freed at the end of this method.
        auto t = std::move(it->second);
        active_.erase(it);
        curl_multi_remove_handle(multi_.get(), easy);
        // CURLE_OK means a complete reply of any status, so a 401 or 500 also counts as replied.
        if (code == CURLE_OK) {
            t->response.replied = true;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t->response.status);
        } else {
            // Headers and body received before the failure stay in the response.
            t->response.replied = false;
            t->response.status = -1;
            t->response.timedOut = t->idleExpired || code == CURLE_OPERATION_TIMEDOUT;
            t->response.error = sentence(code, *t);
        }
        t->promise.set_value(std::move(t->response));
    }

    // Each turn takes new requests, lets curl work, reports what finished and then sleeps until a
    // socket is ready, a wakeup comes or the poll time is over.
    void run()
    {
        ThreadName::setCurrent("http " + config_.name);
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> arrived;
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    break;
                // The swap keeps the lock short; the curl calls below run without it.
                arrived.swap(incoming_);
            }
            for (auto& t : arrived) {
                // Read before the move into active_, which leaves t empty.
                CURL* easy = t->easy.get();
                // Time spent in the queue must not count as silence.
                t->lastActivity = Clock::now();
                active_.emplace(easy, std::move(t));
                curl_multi_add_handle(multi_.get(), easy);
            }
            int running = 0;
            curl_multi_perform(multi_.get(), &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
                // Handle and result are passed by value, because the message is no longer valid
                // once finish() removes the handle.
                if (message->msg == CURLMSG_DONE)
                    finish(message->easy_handle, message->data.result);
            }
            curl_multi_poll(multi_.get(), nullptr, 0, active_.empty() ? kIdlePollMs : kActivePollMs, nullptr);
        }
        cancelAll();
    }

    // Runs on the worker after its loop. stopping_ is already set, so start() can add nothing
    // behind this sweep.
    void cancelAll()
    {
        for (auto& [easy, t] : active_) {
            curl_multi_remove_handle(multi_.get(), easy);
            t->promise.set_value(failure("The request was cancelled.", false));
        }
        active_.clear();
        std::lock_guard lock(mutex_);
        for (auto& t : incoming_)
            t->promise.set_value(failure("The request was cancelled.", false));
        incoming_.clear();
    }

    // A reference to the client's own copy, read by the worker as well as by callers, so it must
    // stay unchanged while the engine lives.
    const Config& config_;
    CurlMultiPtr multi_;
    // Guards stopping_ and incoming_.
    std::mutex mutex_;
    bool stopping_ = false;
    std::deque<std::unique_ptr<Transfer>> incoming_;
    std::map<CURL*, std::unique_ptr<Transfer>> active_; // worker thread only
    std::thread worker_;
};

std::optional<std::string> HTTPClient::Response::header(std::string_view name) const
{
    // Returns the first match only; a header that may repeat, such as WWW-Authenticate, has to be
    // read from the list itself.
    for (const auto& [key, value] : headers)
        if (ASCIIText::equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

// The engine refers to config_, so config_ must be declared before engine_: ready before the
// worker starts and destroyed after it has been joined.
HTTPClient::HTTPClient(Config config) : config_(std::move(config)), engine_(std::make_unique<Engine>(config_)) {}

// Defined here because deleting the Engine needs its full definition.
HTTPClient::~HTTPClient() = default;

HTTPClient& HTTPClient::palomirControl()
{
    // Kept for the life of the process; never destroyed, so no exit-time join can hang.
    static auto* client = new HTTPClient({"palomirControl", Milliseconds(1000), Milliseconds(2000),
                                          {"Accept-Encoding: identity", "Connection: keep-alive"}, 3, kControlMaxBody});
    return *client;
}

// An engine of its own, so pictures share neither the worker nor the connections of
// palomirControl(). It too is never destroyed.
HTTPClient& HTTPClient::palomirPicture()
{
    static auto* client = new HTTPClient({"palomirPicture", Milliseconds(3000), Milliseconds(4000), {}, 2, kPictureMaxBody});
    return *client;
}

std::future<HTTPClient::Response> HTTPClient::start(Request request)
{
    return engine_->start(std::move(request));
}

// Encodes '&', '=', '+', '#', '%' and spaces among others, so a value cannot split the query: "a
// b&c" becomes "a%20b%26c". Text that is already encoded is encoded again, "%20" becoming "%2520".
// Bytes are handled singly, so a UTF-8 character gives one escape for each of its bytes.
std::string HTTPClient::encodeQueryValue(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kKept = "-._~:@/?!$'()*,;";
    std::string out;
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || kKept.find(c) != std::string_view::npos)
            out += c;
        else
            out.append({'%', kHex[byte >> 4], kHex[byte & 0x0F]});
    }
    return out;
}

namespace {

std::optional<std::string> urlText(CURLU* url)
{
    char* text = nullptr;
    // curl allocates the text, so it is copied and then released with curl_free.
    if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK || !text)
        return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

} // namespace

// Returns the URL as curl writes it, which may differ from the text given. Text without a scheme
// is refused, as no flag asks curl to guess one.
std::optional<std::string> HTTPClient::parseURL(const std::string& text)
{
    globalInit();
    CurlURLPtr url = curlURL();
    char* scheme = nullptr;
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK
        || curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return std::nullopt;
    std::string_view kind(scheme);
    // Must be decided before curl_free, as kind only views curl's memory.
    bool web = kind == "http" || kind == "https";
    curl_free(scheme);
    return web ? urlText(url.get()) : std::nullopt;
}

std::optional<std::string> HTTPClient::buildURL(const std::string& scheme, const std::string& host,
                                                std::optional<int> port, const std::string& path,
                                                const std::vector<std::pair<std::string, std::string>>& query)
{
    globalInit();
    if (!CameraAddress::isUsable(host) || (port && (*port < 1 || *port > 65535)))
        return std::nullopt;
    CurlURLPtr url = curlURL();
    if (curl_url_set(url.get(), CURLUPART_SCHEME, scheme.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    if (port && curl_url_set(url.get(), CURLUPART_PORT, std::to_string(*port).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    std::string queryText;
    for (const auto& [name, value] : query) {
        if (!queryText.empty())
            queryText += '&';
        queryText += encodeQueryValue(name) + "=" + encodeQueryValue(value);
    }
    // With no pairs the query is left unset, so the URL gets no trailing '?'.
    if (!queryText.empty() && curl_url_set(url.get(), CURLUPART_QUERY, queryText.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return urlText(url.get());
}

std::optional<std::string> HTTPClient::cameraOrigin(const std::string& host, std::int64_t port)
{
    // Checked at full width before the conversion to int, which could otherwise turn 4294967376
    // into port 80.
    if (port < 1 || port > 65535)
        return std::nullopt;
    auto url = buildURL("http", host, int(port), "/");
    if (!url || !url->ends_with('/'))
        return std::nullopt;
    url->pop_back();
    return url;
}

} // namespace palomir
