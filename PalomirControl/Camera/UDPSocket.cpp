#include "Camera/UDPSocket.h"

#include "Camera/PTZError.h"
#include "Net/PalomirSocketAPI.h"
#include "Support/BlockingIOPool.h"
#include "Support/UniqueFd.h"
#include "System/PalomirDiagnostics.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>

namespace palomir {

namespace {

using Clock = std::chrono::steady_clock;

// A blocking datagram socket only reports EINTR or EAGAIN under signals or memory pressure; a
// few attempts cover that without ever spinning.
constexpr int kSendAttempts = 8;
// The version answer of a camera is a few bytes; anything beyond is not looked at.
constexpr std::size_t kProbeReplyBytes = 512;

std::string destination(const std::string& host, std::uint16_t port)
{
    return host + ":" + std::to_string(port);
}

std::string sendFailureText(const std::string& host, std::uint16_t port)
{
    return "Could not send VISCA UDP packet to " + destination(host, port);
}

// The whole datagram went out: to the socket's connected peer when `to` is empty.
bool sendWhole(int fd, std::span<const std::uint8_t> data, std::span<const std::uint8_t> to)
{
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        ssize_t sent = ::sendto(fd, data.data(), data.size(), MSG_NOSIGNAL,
                                to.empty() ? nullptr : reinterpret_cast<const sockaddr*>(to.data()),
                                static_cast<socklen_t>(to.size()));
        if (sent >= 0)
            return static_cast<std::size_t>(sent) == data.size();
        if (errno != EINTR && errno != EAGAIN)
            return false;
    }
    return false;
}

int millisecondsOf(UDPSending::Seconds timeout)
{
    double ms = std::round(timeout.count() * 1000.0);
    return static_cast<int>(std::clamp(ms, 0.0, static_cast<double>(INT_MAX)));
}

// Waits for the socket to become readable until `deadline`; EINTR resumes with the time left.
bool readableBefore(int fd, Clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry {fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return ready > 0 && (entry.revents & POLLIN);
    }
}

} // namespace

std::uint32_t UDPSocket::nextSequence(const std::string& host, std::uint16_t port)
{
    std::lock_guard guard(lock_);
    auto key = destination(host, port);
    auto found = sequences_.find(key);
    auto next = sequenceAfter(found == sequences_.end() ? std::nullopt : std::optional(found->second));
    sequences_[key] = next;
    return next;
}

std::uint32_t UDPSocket::sequenceAfter(std::optional<std::uint32_t> last)
{
    return last ? static_cast<std::uint32_t>(*last + 1) : 1;
}

void UDPSocket::send(std::span<const std::uint8_t> data, const std::string& host, std::uint16_t port)
{
    const std::string where = "host=" + host + " port=" + std::to_string(port);
    PalomirDiagnostics::note("visca-send " + where + " bytes=" + std::to_string(data.size()), true);
    try {
        BlockingIOPool::shared().perform([&] { rawSend(data, host, port); });
    } catch (const PTZError& error) {
        PalomirDiagnostics::note("visca-send-failed " + where + " error=" + error.what());
        throw;
    } catch (const std::exception& error) {
        // The pool refused the work (stopping, or its queue full): nothing was sent.
        PalomirDiagnostics::note("visca-send-failed " + where + " error=" + error.what());
        throw PTZError::transportFailure(sendFailureText(host, port));
    }
}

bool UDPSocket::probe(const std::string& host, std::uint16_t port, std::span<const std::uint8_t> data,
                      Seconds timeout) noexcept
{
    try {
        return BlockingIOPool::shared().perform([&] { return rawProbe(host, port, data, timeout); });
    } catch (...) {
        // Refused by the pool, or out of memory: the probe's answer is simply "no".
        return false;
    }
}

void UDPSocket::rawSend(std::span<const std::uint8_t> data, const std::string& host, std::uint16_t port)
{
    auto addresses = PalomirSocketAPI::resolve(host, port, SOCK_DGRAM, IPPROTO_UDP, false);
    if (addresses.empty())
        throw PTZError::invalidHost(host);
    for (const auto& address : addresses) {
        UniqueFd fd(::socket(address.family, address.type | SOCK_CLOEXEC, address.proto));
        if (fd && sendWhole(fd.get(), data, address.bytes))
            return;
    }
    throw PTZError::transportFailure(sendFailureText(host, port));
}

bool UDPSocket::rawProbe(const std::string& host, std::uint16_t port, std::span<const std::uint8_t> data,
                         Seconds timeout)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(millisecondsOf(timeout));
    auto addresses = PalomirSocketAPI::resolve(host, port, SOCK_DGRAM, IPPROTO_UDP, true);
    if (addresses.empty())
        return false;
    auto chosen = std::find_if(addresses.begin(), addresses.end(), [](const auto& a) { return a.family == AF_INET; });
    const auto& address = chosen != addresses.end() ? *chosen : addresses.front();
    UniqueFd fd(::socket(address.family, address.type | SOCK_CLOEXEC, address.proto));
    // Connected, so the kernel passes on only the camera's own datagrams (a stray sender cannot
    // make a dead camera look alive) and a refusal ends the wait at once.
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(address.bytes.data()),
                         static_cast<socklen_t>(address.bytes.size())) != 0)
        return false;
    if (!sendWhole(fd.get(), data, {}) || !readableBefore(fd.get(), deadline))
        return false;
    std::uint8_t reply[kProbeReplyBytes];
    ssize_t received = ::recv(fd.get(), reply, sizeof reply, MSG_DONTWAIT);
    return received >= 1;
}

} // namespace palomir
