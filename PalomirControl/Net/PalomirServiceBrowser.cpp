#include "Net/PalomirServiceBrowser.h"

#include "Net/PalomirMDNSPacket.h"
#include "Net/PalomirSocketAPI.h"
#include "Net/PalomirSocketError.h"
#include "Net/PalomirUDPServer.h"
#include "Support/BoundedThread.h"
#include "System/PalomirDiagnostics.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <optional>
#include <variant>

namespace palomir {

namespace {

using Name = PalomirMDNSPacket::Name;

constexpr const char* kDomain = "local";

// A service being assembled from the records of one or more packets.
struct Partial {
    std::string name;
    std::string type;
    std::optional<Name> target;
    std::optional<std::uint16_t> port;
    std::optional<std::string> host;
    bool reported = false;
};

} // namespace

struct PalomirServiceBrowser::Core {
    explicit Core(Endpoint endpoint) : endpoint(std::move(endpoint)) {}

    const Endpoint endpoint;
    PalomirUDPServer server {"mdns"};

    mutable std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> types;
    // Each wanted type's owner name: its labels followed by the domain.
    std::vector<Name> wanted;
    BoundedThread repeater;
    bool running = false;
    // Counts starts, so a query thread or datagram of an earlier run never acts in a later one.
    std::uint64_t generation = 0;
    // Keyed by the instance's full name.
    std::map<Name, Partial> found;
    bool limitNoted = false;
    OnFound onFound;

    bool isCurrent(std::uint64_t run) const { return running && generation == run; }

    void ingest(std::span<const std::uint8_t> datagram, std::uint64_t run);
    // Merges one record; true when the service limit was reached for the first time this run.
    bool merge(PalomirMDNSPacket::Record& record);
    std::vector<PalomirDiscoveredService> collectReports();
    void queryLoop(std::uint64_t run);
    void sendToGroup(std::span<const std::uint8_t> packet);
};

bool PalomirServiceBrowser::Core::merge(PalomirMDNSPacket::Record& record)
{
    if (auto* pointer = std::get_if<PalomirMDNSPacket::Pointer>(&record.kind)) {
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (record.name != wanted[i] || found.contains(pointer->target))
                continue;
            if (found.size() >= kMaxServices) {
                const bool first = !limitNoted;
                limitNoted = true;
                return first;
            }
            // The instance is the first label, whole: RFC 6763 lets it hold dots.
            std::string instance = pointer->target.empty() ? std::string() : pointer->target.front();
            found.emplace(std::move(pointer->target), Partial {std::move(instance), types[i]});
            return false;
        }
    } else if (auto* service = std::get_if<PalomirMDNSPacket::Service>(&record.kind)) {
        // An SRV record ahead of its instance's PTR record waits for a later packet.
        if (auto entry = found.find(record.name); entry != found.end()) {
            entry->second.target = std::move(service->target);
            entry->second.port = service->port;
        }
    } else if (auto* address = std::get_if<PalomirMDNSPacket::Address>(&record.kind)) {
        for (auto& [key, partial] : found) {
            if (partial.target == record.name && partial.host != address->host) {
                partial.host = address->host;
                partial.reported = false;
            }
        }
    }
    return false;
}

std::vector<PalomirDiscoveredService> PalomirServiceBrowser::Core::collectReports()
{
    std::vector<PalomirDiscoveredService> reports;
    for (auto& [key, partial] : found) {
        if (partial.reported || !partial.host)
            continue;
        partial.reported = true;
        reports.push_back(PalomirDiscoveredService {partial.name, partial.type, partial.host, partial.port});
    }
    return reports;
}

void PalomirServiceBrowser::Core::ingest(std::span<const std::uint8_t> datagram, std::uint64_t run)
{
    auto records = PalomirMDNSPacket::parse(datagram);
    if (!records)
        return;
    bool limitReached = false;
    std::vector<PalomirDiscoveredService> reports;
    OnFound report;
    {
        std::lock_guard guard(lock);
        if (!isCurrent(run))
            return;
        for (auto& record : *records)
            limitReached = merge(record) || limitReached;
        reports = collectReports();
        report = onFound;
    }
    if (limitReached)
        PalomirDiagnostics::note("mdns-browser-service-limit-reached limit=" + std::to_string(kMaxServices));
    if (!report)
        return;
    for (const auto& service : reports)
        report(service);
}

void PalomirServiceBrowser::Core::queryLoop(std::uint64_t run)
{
    for (;;) {
        std::vector<std::string> asked;
        {
            std::lock_guard guard(lock);
            if (!isCurrent(run))
                return;
            asked = types;
        }
        for (const auto& type : asked)
            sendToGroup(PalomirMDNSPacket::encodeQuery(type + "." + kDomain));
        std::unique_lock guard(lock);
        if (wake.wait_for(guard, kQueryInterval, [&] { return !isCurrent(run); }))
            return;
    }
}

void PalomirServiceBrowser::Core::sendToGroup(std::span<const std::uint8_t> packet)
{
    const auto resolved = PalomirSocketAPI::resolve(endpoint.group, endpoint.port, SOCK_DGRAM, IPPROTO_UDP, true);
    if (resolved.empty())
        return;
    const auto described = PalomirSocketAPI::describe(resolved.front().bytes);
    if (!described)
        return;
    server.send(packet, PalomirUDPPeer {described->host, described->port, resolved.front().bytes});
}

PalomirServiceBrowser::PalomirServiceBrowser() : PalomirServiceBrowser(Endpoint {}) {}

PalomirServiceBrowser::PalomirServiceBrowser(Endpoint endpoint)
    : core_(std::make_shared<Core>(std::move(endpoint)))
{
}

PalomirServiceBrowser::~PalomirServiceBrowser()
{
    stop();
}

void PalomirServiceBrowser::start(std::vector<std::string> types, OnFound onFound)
{
    std::lock_guard control(control_);
    stopLocked();
    std::uint64_t run = 0;
    {
        std::lock_guard guard(core_->lock);
        core_->wanted.clear();
        for (const auto& type : types) {
            auto owner = PalomirMDNSPacket::labels(type);
            owner.emplace_back(kDomain);
            core_->wanted.push_back(std::move(owner));
        }
        core_->types = std::move(types);
        core_->onFound = std::move(onFound);
        core_->found.clear();
        core_->limitNoted = false;
        core_->running = true;
        run = ++core_->generation;
    }
    try {
        core_->server.start(core_->endpoint.port, true, false, core_->endpoint.group,
                            [weak = std::weak_ptr<Core>(core_), run](std::vector<std::uint8_t> bytes, const PalomirUDPPeer&) {
                                if (auto core = weak.lock())
                                    core->ingest(bytes, run);
                            });
    } catch (const PalomirSocketError& error) {
        PalomirDiagnostics::note(std::string("mdns-browser-bind-failed error=") + error.what());
        std::lock_guard guard(core_->lock);
        core_->running = false;
        core_->onFound = nullptr;
        return;
    }
    BoundedThread repeater("mdns query", [core = core_, run] { core->queryLoop(run); });
    std::lock_guard guard(core_->lock);
    core_->repeater = std::move(repeater);
}

void PalomirServiceBrowser::stop()
{
    std::lock_guard control(control_);
    stopLocked();
}

void PalomirServiceBrowser::stopLocked()
{
    BoundedThread repeater;
    {
        std::lock_guard guard(core_->lock);
        if (!core_->running)
            return;
        core_->running = false;
        repeater = std::move(core_->repeater);
        core_->onFound = nullptr;
        core_->found.clear();
    }
    core_->wake.notify_all();
    core_->server.stop();
    repeater.finish(kStopWait);
}

bool PalomirServiceBrowser::isRunning() const
{
    std::lock_guard guard(core_->lock);
    return core_->running;
}

} // namespace palomir
