/*
 * Asks an RTSP address for its description and turns the answer into yes or no. serves() runs
 * describe() on a detached thread; describe() checks its input, connects, sends one request and
 * has readReply() collect the answer through a function that polls the socket. The deadline is set
 * before connecting, so time spent resolving and connecting shortens what is left for the reply.
 */
#include "Media/RTSPProbe.h"

#include "Media/RTSPAddress.h"
#include "Net/PalomirSocketAPI.h"
#include "Support/ASCIIText.h"
#include "Support/UniqueFd.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace palomir {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kOK = 200;
constexpr std::int64_t kUnauthorised = 401;
// Longer limits are taken as this one, so the deadline arithmetic cannot overflow.
constexpr double kMaxTimeoutSeconds = 3600;

UniqueFd connectFirstAddress(const RTSPAddress& address, double timeoutSeconds)
{
    const auto addresses = PalomirSocketAPI::resolve(address.host, static_cast<std::uint16_t>(address.portOrDefault()),
                                                     SOCK_STREAM, IPPROTO_TCP, false);
    if (addresses.empty())
        return {};
    // Only the first address: the probe answers for where a connection would really go.
    const auto& first = addresses.front();
    UniqueFd fd(::socket(first.family, first.type | SOCK_CLOEXEC, first.proto));
    if (!fd || !PalomirSocketAPI::setTimeouts(fd.get(), timeoutSeconds))
        return {};
    // The send time-out also bounds a blocking connect.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(first.bytes.data()),
                  static_cast<socklen_t>(first.bytes.size())) != 0)
        return {};
    return fd;
}

// What the socket delivers until the deadline passes.
RTSPProbe::Receive receivingUntil(int fd, Clock::time_point deadline)
{
    // Borrows fd, so the socket must stay open while this is in use. A return of 0 stands for a
    // passed deadline as well as a closed connection, and less than a whole millisecond left
    // counts as passed.
    return [fd, deadline](std::span<std::uint8_t> into) -> std::ptrdiff_t {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd entry {fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left)) <= 0)
            return 0;
        return ::recv(fd, into.data(), into.size(), 0);
    };
}

} // namespace

// Tries to parse before each receive, so a reply split over several arrivals is returned as soon
// as it is complete. An end, error or time-out before that gives none.
std::optional<RTSPReply> RTSPProbe::readReply(const Receive& receive)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    while (bytes.size() < kMaxReplyBytes) {
        std::size_t consumed = 0;
        if (auto reply = RTSPReply::take(bytes, consumed))
            return reply;
        const auto room = std::min(sizeof chunk, kMaxReplyBytes - bytes.size());
        const auto got = receive(std::span(chunk, room));
        if (got <= 0)
            return std::nullopt;
        bytes.insert(bytes.end(), chunk, chunk + std::min(std::size_t(got), room));
    }
    // Reached when the buffer holds exactly kMaxReplyBytes: the last chunk has not been parsed
    // yet.
    std::size_t consumed = 0;
    return RTSPReply::take(bytes, consumed);
}

std::string RTSPProbe::request(const std::string& url)
{
    return "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\nUser-Agent: Palomir\r\n\r\n";
}

std::future<bool> RTSPProbe::serves(const std::string& url, double timeoutSeconds)
{
    // A future from a promise, unlike one from std::async, does not block in its destructor, so a
    // caller may drop the result without waiting.
    std::promise<bool> promise;
    auto result = promise.get_future();
    std::thread([url, timeoutSeconds, promise = std::move(promise)]() mutable {
        promise.set_value(describe(url, timeoutSeconds));
    }).detach();
    return result;
}

bool RTSPProbe::describe(const std::string& url, double timeoutSeconds)
{
    // The finite check also catches NaN, which a comparison with 0 alone would let through. The
    // URL is checked here because request() copies it unchanged into the request line.
    if (!std::isfinite(timeoutSeconds) || timeoutSeconds <= 0 || !ASCIIText::isSafeToken(url))
        return false;
    const auto address = RTSPAddress::parse(url);
    if (!address || !address->hasValidPort())
        return false;
    timeoutSeconds = std::min(timeoutSeconds, kMaxTimeoutSeconds);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    const auto fd = connectFirstAddress(*address, timeoutSeconds);
    if (!fd)
        return false;
    const auto text = request(url);
    if (::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL) <= 0)
        return false;
    const auto reply = readReply(receivingUntil(fd.get(), deadline));
    if (!reply)
        return false;
    // The request carries no credentials, so a 401 counts as served although video is not
    // confirmed; a 200 must list video, and one with sound alone gives false.
    if (reply->status == kUnauthorised)
        return true;
    return reply->status == kOK && reply->body && reply->body->find("m=video") != std::string::npos;
}

} // namespace palomir
