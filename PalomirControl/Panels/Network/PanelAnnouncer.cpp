/*
 * Broadcasts a JSON setup request from a background thread, again and again until stopped. start
 * opens the socket and launches the thread, which alternates between announce and a wait that stop
 * can cut short. One mutex serialises start and stop, a second guards the socket handle, and a
 * third, inside Loop, guards the cancel flag. Stopping joins the thread before it closes the
 * socket.
 */
#include "Panels/Network/PanelAnnouncer.h"

#include "Net/PalomirNetworkInterfaces.h"
#include "Net/PalomirSocketAPI.h"
#include "Support/ThreadName.h"

#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace palomir {

PanelAnnouncer::PanelAnnouncer(std::string destinationHost, std::uint16_t destinationPort)
    : destinationHost_(std::move(destinationHost)), destinationPort_(destinationPort)
{
}

PanelAnnouncer::~PanelAnnouncer()
{
    stop();
}

// Any earlier run has fully ended before the new socket opens. The handle is stored before the
// thread starts, otherwise the first announcement could find no socket and be skipped.
void PanelAnnouncer::start(std::string mac, std::chrono::milliseconds interval)
{
    std::lock_guard lifecycle(lifecycle_);
    stopLocked();
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return;
    // Without SO_BROADCAST the system refuses to send to a broadcast address.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    {
        std::lock_guard lock(socket_);
        handle_ = fd;
    }
    // Each run gets a fresh Loop, so its cancel flag starts out false.
    loop_ = std::make_shared<Loop>();
    thread_ = std::thread([this, loop = loop_, mac = std::move(mac), interval] { run(loop, mac, interval); });
}

void PanelAnnouncer::stop()
{
    std::lock_guard lifecycle(lifecycle_);
    stopLocked();
}

// The caller must hold lifecycle_. Calling it with nothing running does no harm: there is no loop
// to join and a handle of -1 is not closed.
void PanelAnnouncer::stopLocked()
{
    if (loop_) {
        {
            // Setting the flag under the loop's mutex keeps the wake-up from falling between the
            // thread's check of the flag and its sleep.
            std::lock_guard lock(loop_->mutex);
            loop_->cancelled = true;
        }
        loop_->wake.notify_all();
        // The join must come before socket_ is locked: the thread may be inside announce waiting
        // for that mutex, and the two would then wait for each other forever.
        thread_.join();
        loop_.reset();
    }
    std::lock_guard lock(socket_);
    if (handle_ != -1)
        ::close(handle_);
    handle_ = -1;
}

void PanelAnnouncer::run(const std::shared_ptr<Loop>& loop, const std::string& mac, std::chrono::milliseconds interval)
{
    ThreadName::setCurrent("aw announcer");
    std::unique_lock lock(loop->mutex);
    while (!loop->cancelled) {
        // The mutex is released during the send so that stop can set the flag meanwhile; the wait
        // below tests the flag first and then returns at once. With a 3 s interval and a send
        // taking 0.2 s, announcements start 3.2 s apart.
        lock.unlock();
        announce(mac);
        lock.lock();
        // The next announcement is the interval after this one finished, on the monotonic clock.
        loop->wake.wait_until(lock, std::chrono::steady_clock::now() + interval, [&] { return loop->cancelled; });
    }
}

void PanelAnnouncer::announce(const std::string& mac)
{
    // Held through both the lookup and the send, so the descriptor cannot be closed, and its
    // number reused, in between.
    std::lock_guard lock(socket_);
    if (handle_ == -1)
        return;
    auto destinations = PalomirSocketAPI::resolve(destinationHost_, destinationPort_, SOCK_DGRAM, IPPROTO_UDP, true);
    if (destinations.empty())
        return;
    std::string datagram = setupRequest(mac, std::chrono::system_clock::now());
    const auto& address = destinations.front().bytes;
    // A failed send is not reported: the next announcement follows after the interval.
    [[maybe_unused]] auto sent = ::sendto(handle_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                          reinterpret_cast<const sockaddr*>(address.data()),
                                          static_cast<socklen_t>(address.size()));
}

// The hardware address is inserted as it stands, so it must need no JSON escaping. The time is
// UTC; with a four-digit year it takes 19 characters, well within the buffer.
std::string PanelAnnouncer::setupRequest(const std::string& mac, std::chrono::system_clock::time_point now)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char time[32];
    std::strftime(time, sizeof time, "%Y:%m:%d:%H:%M:%S", &utc);
    return std::string(R"({"app_info":{"app_operation":"Setup-Req"},"client_info":{"client_mac":")") + mac
        + R"(","client_update_time":")" + time + R"(","plaintext":"enable"}})";
}

// Gives none both when no interface carries the address and when the one that does has no hardware
// address.
std::optional<std::string> PanelAnnouncer::hardwareAddress(const std::string& ipv4)
{
    auto carrier = PalomirNetworkInterfaces::interface(ipv4);
    return carrier ? carrier->hardwareAddress : std::nullopt;
}

} // namespace palomir
