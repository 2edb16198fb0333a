/*
 * Pieces services together from mDNS records that may arrive over several packets. A pointer
 * record opens an entry, a service record gives it a target and port, and an address record for
 * that target gives it a host. After merging, takeReports hands out the entries that have a host
 * and have not been reported since it last changed.
 */
#include "Net/DiscoveredServiceTable.h"

#include <variant>

namespace palomir {

DiscoveredServiceTable::DiscoveredServiceTable(std::vector<std::string> types) : types_(std::move(types))
{
    for (const auto& type : types_) {
        auto owner = PalomirMDNSPacket::labels(type);
        owner.emplace_back(kDomain);
        // Kept at the same index as its type, so a match on wanted_[i] leads to types_[i].
        wanted_.push_back(std::move(owner));
    }
}

bool DiscoveredServiceTable::merge(std::vector<PalomirMDNSPacket::Record> records)
{
    bool limitReached = false;
    for (auto& record : records)
        limitReached = mergeRecord(record) || limitReached;
    return limitReached;
}

bool DiscoveredServiceTable::mergeRecord(PalomirMDNSPacket::Record& record)
{
    if (auto* pointer = std::get_if<PalomirMDNSPacket::Pointer>(&record.kind)) {
        for (std::size_t i = 0; i < wanted_.size(); ++i) {
            if (record.name != wanted_[i] || found_.contains(pointer->target))
                continue;
            if (found_.size() >= kMaxServices) {
                // True only for the first refused service, so the caller hears of the limit once.
                const bool first = !limitNoted_;
                limitNoted_ = true;
                return first;
            }
            // The instance is the first label, whole: RFC 6763 lets it hold dots.
            std::string instance = pointer->target.empty() ? std::string() : pointer->target.front();
            found_.emplace(std::move(pointer->target), Partial {std::move(instance), types_[i]});
            // The target has been moved from, so the loop must not look at it again.
            return false;
        }
    } else if (auto* service = std::get_if<PalomirMDNSPacket::Service>(&record.kind)) {
        // An SRV record ahead of its instance's PTR record waits for a later packet.
        if (auto entry = found_.find(record.name); entry != found_.end()) {
            entry->second.target = std::move(service->target);
            entry->second.port = service->port;
        }
    } else if (auto* address = std::get_if<PalomirMDNSPacket::Address>(&record.kind)) {
        for (auto& [key, partial] : found_) {
            // A repeated address changes nothing; a different one makes the entry due for another
            // report.
            if (partial.target == record.name && partial.host != address->host) {
                partial.host = address->host;
                partial.reported = false;
            }
        }
    }
    return false;
}

std::vector<PalomirDiscoveredService> DiscoveredServiceTable::takeReports()
{
    std::vector<PalomirDiscoveredService> reports;
    for (auto& [key, partial] : found_) {
        if (partial.reported || !partial.host)
            continue;
        partial.reported = true;
        reports.push_back(PalomirDiscoveredService {partial.name, partial.type, partial.host, partial.port});
    }
    return reports;
}

} // namespace palomir
