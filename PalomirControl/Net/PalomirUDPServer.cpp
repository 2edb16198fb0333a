/*
 * Binds a UDP socket, reads it on a background thread and sends through the same socket. start
 * opens the socket, records a new run with its callbacks, reports `listening` and then launches
 * the thread; stop ends the run, wakes the thread, waits for it and reports `idle`. Both sides
 * share Core, which the thread keeps alive by its own reference. A thread that outlasts the wait
 * finds its run no longer current, so it gets no more callbacks and leaves.
 */
#include "Net/PalomirUDPServer.h"

#include "Net/PalomirBoundSocket.h"
#include "Net/PalomirRunSlot.h"
#include "Net/PalomirSocketAPI.h"
#include "Support/BoundedThread.h"
#include "Support/SharedFd.h"
#include "System/PalomirDiagnostics.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace palomir {

namespace {

constexpr std::size_t kMaxAddressBytes = 128;

// Whether a datagram was sent to a broadcast or multicast address, from its packet information:
// the kernel names the local address a reply would come from, which is the header's own
// destination only when that was this host's address.
bool addressedToMany(const msghdr& message)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control;
         control = CMSG_NXTHDR(const_cast<msghdr*>(&message), control)) {
        if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_PKTINFO) {
            in_pktinfo info {};
            std::memcpy(&info, CMSG_DATA(control), sizeof info);
            return info.ipi_addr.s_addr != info.ipi_spec_dst.s_addr;
        }
    }
    return false;
}

} // namespace

// The lock guards every field and is held only to read or change them, never while polling,
// sending or running a callback.
struct PalomirUDPServer::Core {
    mutable std::mutex lock;
    SharedFd handle;
    PalomirRunSlot runs;
    std::string threadName;
    OnDatagram onDatagram;
    OnState onState;

    bool isCurrent(std::uint64_t run) const
    {
        std::lock_guard guard(lock);
        return runs.isCurrent(run);
    }

    // Copies the callback under the lock for use after its release: a callback may call send,
    // which takes the same lock, and stop may clear the member meanwhile. An ended run gets an
    // empty function.
    template <typename Callback>
    Callback callbackOf(std::uint64_t run, Callback Core::*member) const
    {
        std::lock_guard guard(lock);
        return runs.isCurrent(run) ? this->*member : Callback {};
    }

    void reportFailure(std::uint64_t run, const std::string& reason) const
    {
        if (auto report = callbackOf(run, &Core::onState))
            report(State::failed(reason));
    }

    void receiveLoop(const SharedFd& fd, std::uint64_t run) const;
};

void PalomirUDPServer::Core::receiveLoop(const SharedFd& fd, std::uint64_t run) const
{
    std::vector<std::uint8_t> buffer(kReceiveBufferBytes);
    while (isCurrent(run)) {
        pollfd entry {fd.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(kPollInterval.count()));
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            reportFailure(run, PalomirSocketAPI::describeError(errno));
            return;
        }
        if (ready == 0)
            continue;
        // Tested before the error flags, so a datagram queued beside an error is still read.
        if (entry.revents & POLLIN) {
            std::uint8_t address[kMaxAddressBytes] = {};
            alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            iovec data {buffer.data(), buffer.size()};
            msghdr message {};
            message.msg_name = address;
            message.msg_namelen = sizeof address;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t count = ::recvmsg(fd.get(), &message, 0);
            // recvmsg has put the sender's address size here in place of the buffer size; a cut
            // address reports its full size, hence the limit below.
            const socklen_t length = message.msg_namelen;
            if (count < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                reportFailure(run, PalomirSocketAPI::describeError(errno));
                return;
            }
            // An empty datagram and a socket shut down by stop both read as zero; neither is
            // delivered, and the loop condition decides whether to go on.
            if (count == 0)
                continue;
            const std::span<const std::uint8_t> sender(address, std::min<std::size_t>(length, kMaxAddressBytes));
            auto described = PalomirSocketAPI::describe(sender);
            if (!described)
                continue;
            // Looked up after the receive, so a datagram that arrives as stop runs is dropped.
            if (auto deliver = callbackOf(run, &Core::onDatagram))
                deliver(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + count),
                        PalomirUDPPeer {std::move(described->host), described->port,
                                        std::vector<std::uint8_t>(sender.begin(), sender.end()),
                                        addressedToMany(message)});
        } else if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            reportFailure(run, "the listening socket was closed unexpectedly");
            return;
        }
    }
}

PalomirUDPServer::PalomirUDPServer(std::string label)
    : label_(std::move(label)), core_(std::make_shared<Core>())
{
}

PalomirUDPServer::~PalomirUDPServer()
{
    stop();
}

void PalomirUDPServer::start(std::uint16_t port, bool allowAddressReuse, bool allowBroadcast,
                             std::optional<std::string> multicastGroup, OnDatagram onDatagram, OnState onState)
{
    stop();
    PalomirBoundSocket::Options options;
    options.type = SOCK_DGRAM;
    options.reuseAddress = allowAddressReuse;
    // Sharing the port is only wanted beside another mDNS responder (avahi) on the group's port.
    options.reusePort = allowAddressReuse && multicastGroup.has_value();
    options.broadcast = allowBroadcast;
    SharedFd fd = PalomirBoundSocket::open(port, options);
    // Tells a datagram sent to this host from one sent to many (PalomirUDPPeer::sentToMany).
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // The system chose the port, and the names, the log and the `listening` report need the real
    // one.
    if (port == 0)
        port = PalomirBoundSocket::localPort(fd.get());

    if (multicastGroup && PalomirSocketAPI::joinMulticastGroup(fd.get(), *multicastGroup) == 0)
        PalomirDiagnostics::note("udp-multicast-join-failed group=" + *multicastGroup + " port=" + std::to_string(port));

    std::uint64_t run = 0;
    {
        std::lock_guard guard(core_->lock);
        core_->handle = fd;
        run = core_->runs.begin();
        core_->threadName = "Palomir UDP " + label_ + ":" + std::to_string(port);
        core_->onDatagram = std::move(onDatagram);
        // Copied, not moved, because the local one is called below.
        core_->onState = onState;
    }
    // Reported before the thread exists, so `listening` comes ahead of any datagram or failure.
    if (onState)
        onState(State::listening(port));

    BoundedThread thread("udp" + std::to_string(port) + " " + label_,
                         [core = core_, fd, run] { core->receiveLoop(fd, run); });
    std::lock_guard guard(core_->lock);
    core_->runs.adopt(run, thread);
}

void PalomirUDPServer::stop()
{
    SharedFd fd;
    BoundedThread thread;
    OnState report;
    {
        std::lock_guard guard(core_->lock);
        if (!core_->runs.end(thread))
            return;
        fd = std::move(core_->handle);
        report = std::move(core_->onState);
        // A moved-from std::function has no specified content, so it is cleared explicitly.
        core_->onState = nullptr;
        core_->onDatagram = nullptr;
    }
    // Wakes the receive thread; the descriptor itself closes once that thread lets go of it.
    ::shutdown(fd.get(), SHUT_RDWR);
    // Waits without the lock, because the thread needs it in isCurrent to see that its run has
    // ended.
    thread.finish(kStopWait);
    // Given up before the report, so a listener that restarts on `idle` does not find the port
    // held by this copy.
    fd.reset();
    if (report)
        report(State::idle());
}

bool PalomirUDPServer::send(std::span<const std::uint8_t> bytes, const PalomirUDPPeer& peer)
{
    // A reference of its own keeps the descriptor open through sendto even if stop runs meanwhile.
    SharedFd fd;
    {
        std::lock_guard guard(core_->lock);
        if (!core_->runs.isRunning())
            return false;
        fd = core_->handle;
    }
    if (!fd)
        return false;
    const ssize_t sent = ::sendto(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(peer.address.data()),
                                  static_cast<socklen_t>(peer.address.size()));
    // The sign is checked first, since -1 cast to size_t would be a huge number.
    return sent >= 0 && static_cast<std::size_t>(sent) == bytes.size();
}

bool PalomirUDPServer::send(std::string_view bytes, const PalomirUDPPeer& peer)
{
    return send(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), peer);
}

bool PalomirUDPServer::isListening() const
{
    std::lock_guard guard(core_->lock);
    return core_->runs.isRunning();
}

// Empty before the first start; after stop it still names the last run.
std::string PalomirUDPServer::threadName() const
{
    std::lock_guard guard(core_->lock);
    return core_->threadName;
}

} // namespace palomir
