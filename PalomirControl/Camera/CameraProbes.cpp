/*
 * Finds out over TCP and HTTP whether a camera answers at an address, and of which kind. A sweep
 * enters at identify, which opens a plain connection to the web port before any HTTP request, then
 * asks as Panasonic, then as Sony; the first match wins, so the order decides the result. HTTP
 * questions go through get, and isOK or passesSnapshotTest reduce the reply to yes or no, so a
 * failed exchange and an unexpected answer end the same way. Nothing is remembered between calls.
 */
#include "Camera/CameraProbes.h"

#include "Camera/CameraIdentityReply.h"
#include "Camera/SonyCGITransport.h"
#include "Net/HTTPClient.h"
#include "Net/PalomirSocketAPI.h"
#include "Support/UniqueFd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <vector>

namespace palomir {

namespace {

using Milliseconds = HTTPClient::Milliseconds;

constexpr Milliseconds kInquiryTimeout {1500};
constexpr Milliseconds kSnapshotTimeout {2500};
// In seconds, unlike the two limits above, because SonyCGITransport::identify takes that unit. It
// equals kInquiryTimeout, which limits the Sony web page request that may follow.
constexpr PTZTransport::Seconds kSonyInquiryTimeout {1.5};
// What the Sony system inquiry names when the camera answered without a model name.
constexpr std::string_view kUnnamedSony = "Sony camera";
constexpr int kDefaultHTTPPort = 80;
constexpr const char* kUserAgent = "User-Agent: Palomir";

using Query = std::vector<std::pair<std::string, std::string>>;

const Query& snapshotQuery()
{
    // Built on the first call and then shared; C++ makes that first construction safe when several
    // threads arrive at once.
    static const Query query {{"resolution", "640"}, {"quality", "1"}};
    return query;
}

// The web port is written into the URL only when it is not the default one.
std::optional<int> writtenPort(int port)
{
    // Port 80 becomes none and 8080 stays 8080. builtInServesPicture does not go through here, so
    // it passes even port 80 on explicitly.
    return port == kDefaultHTTPPort ? std::nullopt : std::optional<int>(port);
}

// One GET with the probes' User-Agent; none when no URL can be formed, so nothing is sent.
std::optional<HTTPClient::Response> get(HTTPClient& session, const std::string& host, std::optional<int> port,
                                        const std::string& path, const Query& query, Milliseconds timeout,
                                        std::vector<std::string> headers = {})
{
    auto url = HTTPClient::buildURL("http", host, port, path, query);
    if (!url)
        return std::nullopt;
    headers.insert(headers.begin(), kUserAgent);
    HTTPClient::Request request {*url};
    request.headers = std::move(headers);
    request.requestTimeout = timeout;
    return session.perform(std::move(request));
}

bool isOK(const std::optional<HTTPClient::Response>& response)
{
    // Status must be exactly 200: a 401 from a camera that wants a password counts as no answer.
    return response && response->replied && response->status == 200;
}

// A completed 200 reply whose body opens like a JPEG image (FF D8 FF).
bool passesSnapshotTest(const std::optional<HTTPClient::Response>& response)
{
    // The size test must come before the byte reads, which would run past the end of a two-byte
    // body.
    if (!isOK(response) || response->body.size() < 3)
        return false;
    // Plain char may be signed, in which case FF reads as -1 and never equals 0xFF.
    const auto* bytes = reinterpret_cast<const unsigned char*>(response->body.data());
    return bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

int pollMillis(double seconds)
{
    // Written as a negation so that NaN, like zero and negative values, gives 0, a poll that does
    // not wait.
    if (!(seconds > 0))
        return 0;
    const double millis = std::round(seconds * 1000);
    // Capped before the cast, since converting a double too large for int is undefined. 0.35 s
    // gives 350.
    return millis >= INT_MAX ? INT_MAX : static_cast<int>(millis);
}

bool makeNonBlocking(int fd)
{
    // F_SETFL replaces the whole flag set, so the present flags are read first and kept.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits until the pending connect finishes or `millis` pass; true only for an established one.
bool awaitConnect(int fd, int millis)
{
    using Clock = std::chrono::steady_clock;
    // A fixed end point keeps signals from stretching the wait: of 350 ms, an interruption after
    // 100 ms leaves about 250 for the next poll.
    const auto deadline = Clock::now() + std::chrono::milliseconds(millis);
    pollfd entry {fd, POLLOUT, 0};
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Never below 0, because a negative time-out makes poll wait without limit.
        ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready >= 0 || errno != EINTR)
            break;
    }
    if (ready <= 0 || !(entry.revents & POLLOUT))
        return false;
    // A refused connection also makes the socket writable, so only SO_ERROR tells success (0) from
    // failure.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

std::string withHost(const std::string& label, const std::string& host)
{
    return label + " (" + host + ")";
}

} // namespace

bool CameraProbes::canConnect(const std::string& host, int port, double timeout)
{
    // Checked before the cast to 16 bits, which would turn 65616 into port 80.
    if (port < 0 || port > 65535)
        return false;
    auto addresses = PalomirSocketAPI::resolve(host, static_cast<std::uint16_t>(port), SOCK_STREAM, IPPROTO_TCP, true);
    if (addresses.empty())
        return false;
    // IPv4 is preferred when the list holds it; otherwise the first address is used.
    auto chosen = std::find_if(addresses.begin(), addresses.end(),
                               [](const PalomirSocketAddress& address) { return address.family == AF_INET; });
    const auto& address = chosen != addresses.end() ? *chosen : addresses.front();
    UniqueFd fd(::socket(address.family, address.type | SOCK_CLOEXEC, address.proto));
    if (!fd || !makeNonBlocking(fd.get()))
        return false;
    int result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(address.bytes.data()),
                           static_cast<socklen_t>(address.bytes.size()));
    if (result == 0)
        return true;
    // EINPROGRESS is the usual result of a non-blocking connect and the only one worth waiting on;
    // other errors are final. errno is read before another call can change it.
    return errno == EINPROGRESS && awaitConnect(fd.get(), pollMillis(timeout));
}

bool CameraProbes::reachable(const std::string& host, const CameraProbePorts& ports)
{
    // With four silent ports the waits add up to about 0.6 s.
    return std::any_of(ports.reachability.begin(), ports.reachability.end(),
                       [&](int port) { return canConnect(host, port, kReachabilityTimeout); });
}

CameraProbes::PanasonicIdentity CameraProbes::panasonicIdentity(const std::string& host, const CameraProbePorts& ports)
{
    auto response = get(HTTPClient::palomirControl(), host, writtenPort(ports.http), "/cgi-bin/aw_cam",
                        {{"cmd", "QID"}, {"res", "1"}}, kInquiryTimeout);
    // Three outcomes: none means no identity answer, empty text means an answer without a name,
    // and other text is the model.
    auto model = isOK(response) ? CameraIdentityReply::panasonicModel(response->body) : std::nullopt;
    // Leaves before the snapshot, sparing an address that is no Panasonic camera a further request
    // of up to 2.5 s.
    if (!model)
        return {};
    PanasonicIdentity identity;
    if (!model->empty())
        identity.model = std::string(*model);
    identity.servedPicture = servesPicture(host, ports);
    return identity;
}

std::optional<CameraProbes::SonyIdentity> CameraProbes::sonyIdentity(const std::string& host, const CameraProbePorts& ports)
{
    auto name = SonyCGITransport::identify(host, ports.http, std::nullopt, HTTPClient::palomirControl(),
                                           kSonyInquiryTimeout);
    // The placeholder name becomes an identity without a model, which identify reports as a camera
    // needing credentials.
    if (name)
        return *name == kUnnamedSony ? SonyIdentity {} : SonyIdentity {*name};
    auto page = get(HTTPClient::palomirControl(), host, writtenPort(ports.http), "/index.html", {{"lang", "en"}},
                    kInquiryTimeout);
    if (isOK(page) && CameraIdentityReply::mentionsSony(page->body))
        return SonyIdentity {};
    return std::nullopt;
}

bool CameraProbes::servesPicture(const std::string& host, const CameraProbePorts& ports)
{
    return passesSnapshotTest(get(HTTPClient::palomirPicture(), host, writtenPort(ports.http), "/cgi-bin/camera",
                                  snapshotQuery(), kSnapshotTimeout));
}

bool CameraProbes::builtInServesPicture(const std::string& host, std::int64_t port, CameraProtocol protocolKind)
{
    // Tested on the 64-bit value, before it is narrowed to int. Unlike canConnect, this refuses
    // port 0.
    if (port < 1 || port > 65535)
        return false;
    const int written = static_cast<int>(port);
    if (protocolKind == CameraProtocol::sonyCGI) {
        std::string referer = "Referer: http://" + host + ":" + std::to_string(written) + "/index.html";
        return passesSnapshotTest(get(HTTPClient::palomirPicture(), host, written, "/oneshotimage1", {},
                                      kSnapshotTimeout, {std::move(referer)}));
    }
    return passesSnapshotTest(
        get(HTTPClient::palomirPicture(), host, written, "/cgi-bin/camera", snapshotQuery(), kSnapshotTimeout));
}

std::optional<DiscoveredCamera> CameraProbes::identify(const std::string& host, const CameraProbePorts& ports)
{
    // A closed or silent web port costs at most this short connect instead of several HTTP
    // time-outs.
    if (canConnect(host, ports.http, kWebConnectTimeout)) {
        auto panasonic = panasonicIdentity(host, ports);
        // Either sign is enough: a name without a picture, or a picture from a camera that
        // answered without a name.
        if (panasonic.servedPicture || panasonic.model)
            return DiscoveredCamera(panasonic.model ? withHost(*panasonic.model, host) : host, host, ports.http,
                                    CameraProtocol::panasonicAW, kSourcePanasonic, panasonic.servedPicture,
                                    panasonic.model, false);
        if (auto sony = sonyIdentity(host, ports)) {
            if (sony->model)
                return DiscoveredCamera(withHost(*sony->model, host), host, ports.http, CameraProtocol::sonyCGI,
                                        kSourceSony, true, sony->model, false);
            return DiscoveredCamera(withHost("Sony", host), host, ports.http, CameraProtocol::sonyCGI,
                                    kSourceSonyNeedsCredentials, false, std::nullopt, true);
        }
        return std::nullopt;
    }
    // The accepted connection is the only evidence, as no VISCA message is exchanged, so there is
    // no model and the host serves as the name.
    if (canConnect(host, ports.viscaTCP, kViscaConnectTimeout))
        return DiscoveredCamera(host, host, ports.viscaTCP, CameraProtocol::viscaIP, kSourceViscaTCP, false,
                                std::nullopt, false);
    return std::nullopt;
}

} // namespace palomir
