/*
 * Keeps the latest picture of a network camera by running libcurl on a thread of its own. start
 * launches run, which reopens the MJPEG stream until a final answer other than 401 is not a
 * multipart 200, and from then on fetches stills. Either way the JPEG bytes end in decode, which
 * publishes the picture under a lock, renews lastFrameAt_ and clears the back-off. The scanner,
 * decoder and picture schedule belong to the feed's thread, so stop touches the scanner only after
 * joining it.
 */
#include "Feed/PalomirCameraFeed.h"

#include "Net/HTTPClient.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Support/ASCIIText.h"
#include "Support/CurlFailure.h"
#include "Support/ThreadName.h"
#include "Support/Trace.h"

#include <curl/curl.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <vector>

namespace palomir {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDefaultWidth = 640;
constexpr std::uint32_t kDefaultHeight = 360;
constexpr int kMinFramesPerSecond = 1;
constexpr int kMaxFramesPerSecond = 30;
constexpr int kSonyVendor = 1;
constexpr int kPollMilliseconds = 200; // bounds how long stop waits for the feed's thread
constexpr auto kBackOffUnit = std::chrono::milliseconds(250);
constexpr std::size_t kMaxStillBytes = MJPEGStreamScanner::kMaxBuffered;
constexpr const char* kLoginSentence = "The camera requires a username and password.";

std::atomic<int> gStillsInFlight {0};

// The negated comparison turns NaN, which compares false with everything, into 1 before it can
// reach the integer cast. Fractions are cut off: 12.7 gives 12, 0.5 gives 1, 60 gives 30. The
// result is never 0, which the divisions by framesPerSecond_ rely on.
std::int32_t clampRate(double framesPerSecond)
{
    if (!(framesPerSecond >= kMinFramesPerSecond))
        return kMinFramesPerSecond;
    return std::int32_t(std::min(framesPerSecond, double(kMaxFramesPerSecond)));
}

std::int64_t nowTicks()
{
    return Clock::now().time_since_epoch().count();
}

std::string format(const char* pattern, auto... values)
{
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

} // namespace

// One HTTP request of the feed on its thread: the libcurl handle, what came back, and whether the
// feed cancelled it.
struct PalomirCameraFeed::Transfer {
    CurlEasyPtr easy = curlEasyInit();
    // libcurl keeps plain pointers to this list and to errorText, so both must live until the
    // request is over.
    CurlListPtr headers;
    char errorText[CURL_ERROR_SIZE] = {};
    long status = 0;
    std::string contentType;
    int unauthorisedReplies = 0;
    bool decided = false;   // the final response has been judged
    bool cancelled = false; // the feed gave up on it; its end is not an error
    std::function<void()> onResponse;
    std::function<bool(std::span<const std::uint8_t>)> onData;

    // Called once per header line, with no terminating zero. A status line starts a new response
    // and replaces what the last one left, as after a sign-in retry: in "HTTP/1.1 401
    // Unauthorized" the first space is at 8, and the three characters after it give 401.
    static size_t header(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            const auto space = line.find(' ');
            t->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
            t->contentType.clear();
        } else if (line.size() > 13 && strncasecmp(line.data(), "Content-Type:", 13) == 0) {
            auto value = line.substr(13);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.remove_suffix(1);
            t->contentType.assign(value);
        } else if ((line == "\r\n" || line == "\n") && t->status >= 200) {
            if (t->status == 401)
                ++t->unauthorisedReplies;
            if (t->onResponse && !t->decided)
                t->onResponse();
        }
        // Returning a count other than the one delivered makes libcurl abort the transfer; this is
        // how a callback cancels its own request.
        return t->cancelled ? 0 : size * count;
    }

    static size_t body(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        if (t->cancelled || !t->onData)
            return t->cancelled ? 0 : size * count;
        if (!t->onData({reinterpret_cast<const std::uint8_t*>(data), size * count}))
            t->cancelled = true;
        return t->cancelled ? 0 : size * count;
    }
};

PalomirCameraFeed::PalomirCameraFeed(std::string host, std::uint16_t port, std::optional<std::string> username,
                                     std::optional<std::string> password, std::uint32_t width,
                                     std::uint32_t height, double framesPerSecond, std::int32_t vendor)
    : host_(std::move(host)), port_(port), origin_(HTTPClient::cameraOrigin(host_, port_).value_or("")),
      username_(username.value_or("")), password_(password.value_or("")),
      width_(width ? width : kDefaultWidth), height_(height ? height : kDefaultHeight),
      framesPerSecond_(clampRate(framesPerSecond)), vendor_(vendor)
{
    // The local static runs the global setup once per process, even when feeds are made on several
    // threads. If it fails, multi_ stays empty and start does nothing.
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (curlReady)
        multi_ = curlMultiInit();
}

PalomirCameraFeed::~PalomirCameraFeed()
{
    invalidate();
}

bool PalomirCameraFeed::isUsableAddress(const std::string& host, std::uint16_t port)
{
    return HTTPClient::cameraOrigin(host, port).has_value();
}

int PalomirCameraFeed::stillsInFlight()
{
    return gStillsInFlight.load();
}

std::string PalomirCameraFeed::streamPath() const
{
    if (vendor_ == kSonyVendor)
        return "/mjpeg";
    return format("/cgi-bin/mjpeg?resolution=%ux%u&quality=1&framerate=%d", width_, height_, framesPerSecond_);
}

std::string PalomirCameraFeed::stillPath() const
{
    if (vendor_ == kSonyVendor)
        return "/oneshotimage1";
    return format("/cgi-bin/camera?resolution=%u&quality=1", width_);
}

void PalomirCameraFeed::start()
{
    if (running_ || invalidated_ || !multi_)
        return;
    // Assigning to a std::thread that is still joinable ends the process, so an earlier thread is
    // joined first.
    if (thread_.joinable())
        thread_.join();
    // Set before the thread exists, because run leaves its loop as soon as it sees false.
    // lastFrameAt_ is renewed below so that time spent stopped does not count as a stall.
    running_ = true;
    state_ = Connecting;
    reconnectAttempts_ = 0;
    lastFrameAt_ = nowTicks();
    thread_ = std::thread([this] { run(); });
}

// Blocks until the feed's thread has ended, so it must be called from another thread. State and
// picture are cleared after the join; any earlier, a decode still under way could set them again.
void PalomirCameraFeed::stop()
{
    {
        // Changing the flag under the mutex keeps the notify from falling between a sleeper's
        // check of running_ and its wait, which would make stop wait out the whole sleep.
        std::lock_guard guard(wakeMutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (multi_)
        curl_multi_wakeup(multi_.get());
    if (thread_.joinable())
        thread_.join();
    scanner_.reset();
    state_ = Idle;
    std::lock_guard guard(latestMutex_);
    latest_ = nullptr;
}

void PalomirCameraFeed::invalidate()
{
    // The thread must be joined before the multi handle goes, because it uses that handle without
    // a lock. A repeated call, such as the destructor's, ends at the exchange.
    stop();
    if (invalidated_.exchange(true))
        return;
    multi_.reset();
}

PixelBufferRef PalomirCameraFeed::copyLatestFrame() const
{
    std::lock_guard guard(latestMutex_);
    return latest_;
}

std::string PalomirCameraFeed::lastError() const
{
    std::lock_guard guard(errorMutex_);
    return lastError_;
}

// The text is stored before the state, so a caller who sees Failed or NeedsLogin finds the
// sentence already there. Nothing clears the text, so it remains after the feed has recovered.
void PalomirCameraFeed::setError(std::string text, State state)
{
    {
        std::lock_guard guard(errorMutex_);
        lastError_ = std::move(text);
    }
    state_ = state;
}

void PalomirCameraFeed::trace(const std::string& text) const
{
    if (Trace::enabled())
        syslog(LOG_INFO, "[feed] %s:%u %s", host_.c_str(), unsigned(port_), text.c_str());
}

void PalomirCameraFeed::run()
{
    ThreadName::setCurrent("palomir.camera." + host_);
    while (running_) {
        if (useStillPolling_)
            runPolling();
        else
            runStreaming();
    }
}

// True when the whole span passed with the feed still running, false once stop is seen.
bool PalomirCameraFeed::sleepWhileRunning(Clock::duration span)
{
    std::unique_lock guard(wakeMutex_);
    return !wake_.wait_for(guard, span, [this] { return !running_; });
}

void PalomirCameraFeed::waitBackOff()
{
    // Counts of 0, 1, 2 and 3 wait 250, 500, 1000 and 2000 ms. The stored count stops at 4, which
    // is cut back to step 3, until a decoded picture sets it to 0.
    const int step = std::min(reconnectAttempts_, kMaxBackOffStep);
    reconnectAttempts_ = step + 1;
    sleepWhileRunning(kBackOffUnit * (1 << step));
}

void PalomirCameraFeed::runStreaming()
{
    switch (streamOnce()) {
    case StreamEnd::Finished:
        waitBackOff();
        break;
    case StreamEnd::Restart:
    case StreamEnd::Stopped:
        break;
    }
}

namespace {

// Common options of every request: the URL, our headers, the sign-in offered when challenged.
void prepare(CURL* easy, const std::string& url, curl_slist* headers, const std::string& username,
             const std::string& password, char* errorText)
{
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    if (!username.empty()) {
        // The first challenge of each request is answered with the camera's sign-in.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        curl_easy_setopt(easy, CURLOPT_USERNAME, username.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    }
}

} // namespace

PalomirCameraFeed::StreamEnd PalomirCameraFeed::streamOnce()
{
    Transfer t;
    if (!t.easy || !multi_)
        return StreamEnd::Stopped;
    const std::string path = streamPath();
    curl_slist* list = curl_slist_append(nullptr, "User-Agent: Palomir");
    list = curl_slist_append(list, "Connection: keep-alive");
    if (vendor_ == kSonyVendor)
        list = curl_slist_append(list, ("Referer: " + origin_ + "/index.html").c_str());
    t.headers.reset(list);
    CURL* easy = t.easy.get();
    prepare(easy, origin_ + path, list, username_, password_, t.errorText);
    // The whole transfer has no time limit, since a healthy stream does not end. Limits apply only
    // to connecting and to a flow below 1 byte a second for 10 s, which also catches a camera that
    // accepts the connection but does not answer.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(kStreamTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(kStreamTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);

    scanner_.reset();
    nextPictureDue_ = {};
    t.onResponse = [&] {
        if (t.status == 401) {
            // With a sign-in configured libcurl answers the first challenge itself.
            if (!username_.empty() && t.unauthorisedReplies == 1)
                return;
            t.decided = true;
            setError(kLoginSentence, NeedsLogin);
            t.cancelled = true;
            return;
        }
        t.decided = true;
        std::string type = ASCIIText::lowercased(t.contentType);
        if (t.status == 200 && type.find("multipart") != std::string::npos) {
            state_ = Streaming;
            return;
        }
        // Any other final answer, such as a 404, moves the feed to stills. Nothing sets this back,
        // so polling continues even after a stop and a new start.
        useStillPolling_ = true;
        t.cancelled = true;
    };
    t.onData = [&](std::span<const std::uint8_t> bytes) {
        if (!t.decided)
            return false;
        // The scanner gets the bytes of dropped pictures too, because it needs them to find where
        // the next one begins; only decoding is thinned.
        scanner_.append(bytes, [&](std::span<const std::uint8_t> picture) {
            if (pictureIsDue(Clock::now()))
                decode(picture);
        });
        return true;
    };

    curl_multi_add_handle(multi_.get(), easy);
    bool stalled = false;
    int active = 1;
    while (running_ && !t.cancelled && active) {
        curl_multi_perform(multi_.get(), &active);
        if (!active || t.cancelled)
            break;
        // Measured from the last decoded picture, not the last byte, so a stream of unreadable
        // pictures stalls as well. The rate gate does not cause this by itself: even at the lowest
        // rate it has a slot each second, against a limit of 3 s.
        const double quiet = std::chrono::duration<double>(Clock::duration(nowTicks() - lastFrameAt_)).count();
        if (state_ == Streaming && quiet >= double(kStallAfter.count())) {
            setError(format("No picture for %.0f s — reconnecting.", quiet), Connecting);
            trace(format("STALL quiet=%.1fs reconnectAttempts=%d", quiet, reconnectAttempts_));
            lastFrameAt_ = nowTicks();
            stalled = true;
            break;
        }
        curl_multi_poll(multi_.get(), nullptr, 0, kPollMilliseconds, nullptr);
    }
    CURLcode result = CURLE_OK;
    int queued = 0;
    // Read before the handle is removed, since removal invalidates its messages. A transfer
    // cancelled in a callback reports a write error here, which is why t.cancelled is tested
    // before result below.
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;
    curl_multi_remove_handle(multi_.get(), easy);
    scanner_.reset();

    if (!running_)
        return StreamEnd::Stopped;
    // A stalled stream is reopened at once, and a camera without one is polled from now on.
    if (stalled || useStillPolling_)
        return StreamEnd::Restart;
    // With a sign-in configured, onResponse leaves the first 401 undecided; if libcurl could not
    // answer that challenge, the transfer ends here with it.
    if (!t.cancelled && !t.decided && t.status == 401) {
        setError(kLoginSentence, NeedsLogin);
    } else if (!t.cancelled && active == 0 && result != CURLE_OK) {
        setError(CurlFailure::sentence(result), Failed);
    }
    const std::string description = t.cancelled || result == CURLE_OK
        ? std::string("(none)")
        : std::string(t.errorText[0] ? t.errorText : curl_easy_strerror(result));
    trace(format("STREAM-ENDED error=%s reconnectAttempts=%d", description.c_str(), reconnectAttempts_));
    return StreamEnd::Finished;
}

bool PalomirCameraFeed::pictureIsDue(Clock::time_point now)
{
    // Pictures are due on an ideal schedule one period apart: a picture up to half a period early
    // still counts, so network jitter costs none at the asked rate, and a faster camera is thinned
    // evenly. Pictures that arrive late together (the feed's thread was kept waiting) take the slots
    // they missed, up to kCatchUp back, so a busy machine loses none of them either.
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond_));
    // At 10 pictures a second the period is 100 ms and the tolerance 50 ms. With the next slot at
    // 1000 ms, a picture at 949 is dropped and one at 950 is taken, moving the slot to 1100.
    const auto tolerance = period / 2;
    if (now < nextPictureDue_ - tolerance)
        return false;
    // The slot advances from its own time, not from the arrival, so jitter does not add up. With a
    // period of 100 ms, a slot at 1100 and a burst at 2000, it becomes max(1100, 1500) + 100 =
    // 1600; five more pictures of the burst then pass before the slot reaches 2100.
    nextPictureDue_ = std::max(nextPictureDue_, now - std::chrono::duration_cast<Clock::duration>(kCatchUp)) + period;
    return true;
}

void PalomirCameraFeed::runPolling()
{
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond_));
    auto next = Clock::now();
    while (running_) {
        fetchStill();
        // With a period of 200 ms, a still that took 80 ms leaves 120 ms of sleep, and one that
        // took 300 ms is followed at once. Taking the later time drops missed slots, so a slow
        // camera gets no burst of requests.
        next = std::max(next + period, Clock::now());
        if (!sleepWhileRunning(next - Clock::now()))
            return;
    }
}

void PalomirCameraFeed::fetchStill()
{
    // Adding first and testing the old value makes claiming a slot atomic across feeds. With 4 in
    // flight the call gets 4, takes its increment back and skips this turn; runPolling tries again
    // a period later.
    if (gStillsInFlight.fetch_add(1) >= kMaxStillsInFlight) {
        gStillsInFlight.fetch_sub(1);
        return;
    }
    Transfer t;
    std::vector<std::uint8_t> data;
    const std::string path = stillPath();
    const std::string url = origin_ + path;
    curl_slist* list = curl_slist_append(nullptr, "User-Agent: Palomir");
    list = curl_slist_append(list, "Connection: keep-alive");
    list = curl_slist_append(list, "Cache-Control: no-cache");
    if (vendor_ == kSonyVendor)
        list = curl_slist_append(list, ("Referer: " + origin_ + "/index.html").c_str());
    t.headers.reset(list);
    CURL* easy = t.easy.get();
    CURLcode result = CURLE_FAILED_INIT;
    if (easy && multi_) {
        prepare(easy, url, list, username_, password_, t.errorText);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::chrono::milliseconds(kStillTimeout).count()));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        // A still larger than any camera picture is refused rather than held.
        t.onData = [&](std::span<const std::uint8_t> bytes) {
            // Refusing makes the body callback return 0, so the request ends with a write error
            // and is reported as Failed below.
            if (data.size() + bytes.size() > kMaxStillBytes)
                return false;
            data.insert(data.end(), bytes.begin(), bytes.end());
            return true;
        };
        curl_multi_add_handle(multi_.get(), easy);
        int active = 1;
        while (running_ && active) {
            curl_multi_perform(multi_.get(), &active);
            if (active)
                curl_multi_poll(multi_.get(), nullptr, 0, kPollMilliseconds, nullptr);
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                result = message->data.result;
        curl_multi_remove_handle(multi_.get(), easy);
    }
    // Given back before decoding, so the limit covers requests only.
    gStillsInFlight.fetch_sub(1);
    if (!running_)
        return;
    if (result != CURLE_OK) {
        trace(format("STILL-FAILED error=%s", t.errorText[0] ? t.errorText : curl_easy_strerror(result)));
        setError(CurlFailure::sentence(result), Failed);
    } else if (t.status == 401) {
        setError(kLoginSentence, NeedsLogin);
    } else if (t.status == 200 && !data.empty()) {
        decode(data);
    } else {
        trace(format("STILL-BAD-STATUS status=%ld bytes=%lu", t.status, static_cast<unsigned long>(data.size())));
        const std::string urlPath = path.substr(0, path.find('?'));
        setError(format("The camera answered %ld to %s.", t.status,
                        urlPath.empty() ? "a still request" : urlPath.c_str()),
                 Failed);
    }
}

void PalomirCameraFeed::decode(std::span<const std::uint8_t> jpeg)
{
    PixelBufferRef picture = decoder_.decode(jpeg);
    if (!picture)
        return;
    {
        std::lock_guard guard(latestMutex_);
        latest_ = std::move(picture);
    }
    framesDecoded_.fetch_add(1);
    lastFrameAt_ = nowTicks();
    reconnectAttempts_ = 0;
    state_ = Streaming;
}

} // namespace palomir
