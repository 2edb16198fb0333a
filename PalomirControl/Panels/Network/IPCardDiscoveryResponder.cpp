#include "Panels/Network/IPCardDiscoveryResponder.h"

#include "Net/PalomirSocketAPI.h"
#include "Net/PalomirSocketError.h"
#include "Net/PalomirUDPServer.h"
#include "Panels/PanelListenerActor.h"
#include "Panels/PanelStatusPublisher.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace palomir {

struct IPCardDiscoveryResponder::Core : std::enable_shared_from_this<Core> {
    Core(std::uint16_t listenPort, std::string replyHost, MonotonicClock clock)
        : listenPort(listenPort), replyHost(std::move(replyHost)), clock(std::move(clock))
    {
    }

    void start(DeviceInfoSource source, OnStatus callback)
    {
        stop();
        deviceInfo = std::move(source);
        reports.setReceiver(std::move(callback));
        const std::uint64_t current = actor.advance();
        std::weak_ptr<Core> weak = weak_from_this();
        auto onDatagram = [weak, current](std::vector<std::uint8_t> bytes, const PalomirUDPPeer& peer) {
            PanelListenerActor::deliver(weak, current,
                                        [bytes = std::move(bytes), from = peer.port](Core& self) { self.handle(bytes, from); });
        };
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

    void handle(const std::vector<std::uint8_t>& bytes, std::uint16_t sourcePort)
    {
        if (!isEnquiry(bytes))
            return;
        auto info = cachedDeviceInfo();
        if (!info)
            return;
        sendReply(*info, sourcePort);
        ++reports.status.enquiriesAnswered;
        reports.status.lastEnquiryFrom = "port " + std::to_string(sourcePort);
        reports.publish();
    }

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

    void sendReply(const DeviceInfo& info, std::uint16_t toPort)
    {
        // The reply is broadcast to the enquirer's port, never sent to its address alone.
        auto destinations = PalomirSocketAPI::resolve(replyHost, toPort, SOCK_DGRAM, IPPROTO_UDP, true);
        if (destinations.empty())
            return;
        auto hostPort = PalomirSocketAPI::describe(destinations.front().bytes);
        if (!hostPort)
            return;
        auto packet = replyPacket(info);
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
};

const std::vector<std::uint8_t>& IPCardDiscoveryResponder::expectedEnquiry()
{
    static const std::vector<std::uint8_t> enquiry = {0x02, 'E', 'N', 'Q', ':', 'n', 'e', 't', 'w', 'o', 'r', 'k', 0xFF, 0x03};
    return enquiry;
}

bool IPCardDiscoveryResponder::isEnquiry(std::span<const std::uint8_t> datagram)
{
    const auto& enquiry = expectedEnquiry();
    return std::equal(datagram.begin(), datagram.end(), enquiry.begin(), enquiry.end());
}

IPCardDiscoveryResponder::IPCardDiscoveryResponder(std::uint16_t listenPort, std::string replyHost, MonotonicClock clock)
    : core_(std::make_shared<Core>(listenPort, std::move(replyHost), std::move(clock)))
{
}

IPCardDiscoveryResponder::~IPCardDiscoveryResponder()
{
    core_->server.stop();
    core_->actor.shutdown();
}

void IPCardDiscoveryResponder::start(DeviceInfoSource deviceInfo, OnStatus onStatus)
{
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
