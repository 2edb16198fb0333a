/*
 * Listens for one fixed UDP enquiry and answers it with a packet describing this computer. The
 * public methods enter Core through its actor, and the server's callback hands each datagram to
 * the same actor, so the status, the cached device details and the answer history need no lock. A
 * datagram must match the enquiry, find device details and fit the answer limits before a reply
 * goes out and the status is published.
 */
#include "Panels/Network/IPCardDiscoveryResponder.h"

#include "Net/PalomirSocketAPI.h"
#include "Net/PalomirSocketError.h"
#include "Net/PalomirUDPServer.h"
#include "Panels/PanelListenerActor.h"
#include "Panels/PanelStatusPublisher.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <map>

namespace palomir {

// Must be owned by a shared_ptr, as the constructor below arranges: start takes a weak_ptr to it
// for the datagram callback, which therefore does not keep Core alive.
struct IPCardDiscoveryResponder::Core : std::enable_shared_from_this<Core> {
    Core(std::uint16_t listenPort, std::string replyHost, MonotonicClock clock)
        : listenPort(listenPort), replyHost(std::move(replyHost)), clock(std::move(clock))
    {
    }

    void start(DeviceInfoSource source, OnStatus callback)
    {
        // Stopping comes before the new receiver is set, so that publication still belongs to the
        // former one. The count of answered enquiries is not reset and runs on across restarts.
        stop();
        deviceInfo = std::move(source);
        reports.setReceiver(std::move(callback));
        const std::uint64_t current = actor.advance();
        std::weak_ptr<Core> weak = weak_from_this();
        auto onDatagram = [weak, current](std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer) {
            PanelListenerActor::deliver(weak, current,
                                        [bytes = std::move(bytes), peer](Core& self) { self.handle(bytes, peer); });
        };
        // A socket failure becomes part of the status instead of leaving start, so the single
        // publish below reports either outcome.
        try {
            server.start(listenPort, true, true, std::nullopt, onDatagram);
            reports.status.listening = true;
            reports.status.error.reset();
        } catch (const PalomirSocketError& error) {
            reports.status.listening = false;
            reports.status.error = error.description();
            PanelListenerActor::noteBindFailure("ipcard-responder", listenPort, error.description());
        }
        reports.publish();
    }

    void stop()
    {
        server.stop();
        actor.advance();
        reports.status.listening = false;
        reports.publish();
    }

    void handle(const std::vector<std::uint8_t>& bytes, const PalomirUDPPeer& enquirer)
    {
        if (!isEnquiry(bytes))
            return;
        // The order matters: mayAnswer records an answer when it agrees, so the details are
        // fetched first and an enquiry that cannot be answered for want of them uses up no
        // allowance.
        auto info = cachedDeviceInfo();
        if (!info || !mayAnswer(enquirer.host))
            return;
        sendReply(*info, enquirer);
        ++reports.status.enquiriesAnswered;
        // Only the enquirer's port goes into the status, not its host.
        reports.status.lastEnquiryFrom = "port " + std::to_string(enquirer.port);
        reports.publish();
    }

    // Whether one more answer fits the host's share and the responder's: an enquiry's source
    // address and port are the sender's to choose, so answers are what a finding tool needs and
    // no stream to be aimed at anyone.
    bool mayAnswer(const std::string& host)
    {
        // With four answers to one host at 0.0, 0.1, 0.2 and 0.3 s, a fifth enquiry at 1.0 s is
        // refused; at 2.0 s the first answer has aged out and one more passes. Refusals are not
        // recorded, so asking again does not lengthen the wait.
        const auto now = clock();
        const auto age = [&](std::deque<std::chrono::steady_clock::time_point>& answers) {
            // Times are appended in order, so the oldest is in front and the loop can stop at the
            // first one still inside the window.
            while (!answers.empty() && now - answers.front() >= kAnswerWindow)
                answers.pop_front();
        };
        age(allAnswers);
        // Every host is aged on each call, not just the one asking, so hosts that have gone quiet
        // leave the map. erase returns the next iterator, which keeps the walk valid.
        for (auto it = answersByHost.begin(); it != answersByHost.end();) {
            age(it->second);
            it = it->second.empty() ? answersByHost.erase(it) : std::next(it);
        }
        // Indexing creates an empty entry for a new host. If the overall limit then refuses it,
        // the entry is erased again, so the map holds only hosts with a recent answer.
        auto& ofHost = answersByHost[host];
        if (ofHost.size() >= kAnswersPerHost || allAnswers.size() >= kAnswersInAll) {
            if (ofHost.empty())
                answersByHost.erase(host);
            return false;
        }
        // Both histories take the same time, so an answer ages out of the two together.
        ofHost.push_back(now);
        allAnswers.push_back(now);
        return true;
    }

    // Reuses the details for kContentsLifetime, counted from just before the source was asked. An
    // empty result is not stored, so the next enquiry asks the source again.
    std::optional<DeviceInfo> cachedDeviceInfo()
    {
        auto now = clock();
        if (lastDeviceInfo && lastDeviceInfoAt && now - *lastDeviceInfoAt < kContentsLifetime)
            return lastDeviceInfo;
        if (!deviceInfo)
            return std::nullopt;
        auto fresh = deviceInfo();
        if (fresh) {
            lastDeviceInfo = fresh;
            lastDeviceInfoAt = now;
        }
        return fresh;
    }

    void sendReply(const DeviceInfo& info, const PalomirUDPPeer& enquirer)
    {
        auto packet = replyPacket(info);
        // An enquiry sent to this host is answered to its sender alone; one broadcast, by a tool
        // that may sit outside this host's subnet, is answered by broadcast to the sender's port.
        if (!enquirer.sentToMany) {
            server.send(packet, enquirer);
            return;
        }
        // The reply goes to the enquirer's own port at the broadcast host, using the first address
        // resolved. If nothing resolves, no packet is sent.
        auto destinations = PalomirSocketAPI::resolve(replyHost, enquirer.port, SOCK_DGRAM, IPPROTO_UDP, true);
        if (destinations.empty())
            return;
        auto hostPort = PalomirSocketAPI::describe(destinations.front().bytes);
        if (!hostPort)
            return;
        server.send(packet, PalomirUDPPeer {hostPort->host, hostPort->port, destinations.front().bytes});
    }

    const std::uint16_t listenPort;
    const std::string replyHost;
    const MonotonicClock clock;
    PalomirUDPServer server {"ipcard"};
    PanelListenerActor actor {"ipcard responder"};

    // Touched only on the executor.
    PanelStatusPublisher<Status> reports;
    DeviceInfoSource deviceInfo;
    std::optional<DeviceInfo> lastDeviceInfo;
    std::optional<std::chrono::steady_clock::time_point> lastDeviceInfoAt;
    // When answers were sent within the last window, by enquiring host and in all.
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> answersByHost;
    std::deque<std::chrono::steady_clock::time_point> allAnswers;
};

const std::vector<std::uint8_t>& IPCardDiscoveryResponder::expectedEnquiry()
{
    static const std::vector<std::uint8_t> enquiry = {0x02, 'E', 'N', 'Q', ':', 'n', 'e', 't', 'w', 'o', 'r', 'k', 0xFF, 0x03};
    return enquiry;
}

bool IPCardDiscoveryResponder::isEnquiry(std::span<const std::uint8_t> datagram)
{
    const auto& enquiry = expectedEnquiry();
    // The four-iterator form compares lengths too, so a shorter or longer datagram is unequal and
    // neither range is read past its end.
    return std::equal(datagram.begin(), datagram.end(), enquiry.begin(), enquiry.end());
}

IPCardDiscoveryResponder::IPCardDiscoveryResponder(std::uint16_t listenPort, std::string replyHost, MonotonicClock clock)
    : core_(std::make_shared<Core>(listenPort, std::move(replyHost), std::move(clock)))
{
}

// The server stops before the actor it delivers to is shut down. This bypasses Core::stop, so
// destruction publishes no final status.
IPCardDiscoveryResponder::~IPCardDiscoveryResponder()
{
    core_->server.stop();
    core_->actor.shutdown();
}

void IPCardDiscoveryResponder::start(DeviceInfoSource deviceInfo, OnStatus onStatus)
{
    // The lambda refers to the parameters and moves from them, which relies on run finishing the
    // work before it returns.
    core_->actor.run([core = core_.get(), &deviceInfo, &onStatus] { core->start(std::move(deviceInfo), std::move(onStatus)); });
}

void IPCardDiscoveryResponder::stop()
{
    core_->actor.run([core = core_.get()] { core->stop(); });
}

IPCardDiscoveryResponder::Status IPCardDiscoveryResponder::currentStatus()
{
    return core_->actor.run([core = core_.get()] { return core->reports.status; });
}

// The fields keep a fixed order, and an empty detail still yields its label, so the count never
// changes. Each field takes its length plus one byte: "INFO:network" has 12 characters and fills
// 13.
std::vector<std::uint8_t> IPCardDiscoveryResponder::replyPacket(const DeviceInfo& info)
{
    const std::string fields[] = {
        "MAC:" + info.mac, "INFO:network", "MODEL:IPCARD", "SOFTVERSION:1.0", "IPADR:" + info.ip,
        "MASK:" + info.mask, "GATEWAY:" + info.gateway, "NAME:" + info.name, "WRITE:on",
    };
    std::vector<std::uint8_t> packet {0x02};
    for (const auto& field : fields) {
        packet.insert(packet.end(), field.begin(), field.end());
        packet.push_back(0xFF);
    }
    packet.push_back(0x03);
    return packet;
}

} // namespace palomir
