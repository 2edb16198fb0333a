#pragma once

#include "Net/PalomirDiscoveredService.h"
#include "Net/PalomirMDNSPacket.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace palomir {

// The services of one browsing run, assembled from the PTR, SRV and A records of every packet
// heard. It only grows: a service is never forgotten while the run lasts. Not thread-safe.
class DiscoveredServiceTable {
public:
    // Any host can announce services, so one run keeps at most this many.
    static constexpr std::size_t kMaxServices = 512;
    // The domain every wanted type is browsed in.
    static constexpr const char* kDomain = "local";

    // The wanted service types without the domain, e.g. "_onvif._tcp".
    explicit DiscoveredServiceTable(std::vector<std::string> types = {});

    const std::vector<std::string>& types() const { return types_; }
    std::size_t size() const { return found_.size(); }

    // Merges one packet's records; true when the service limit was reached for the first time.
    bool merge(std::vector<PalomirMDNSPacket::Record> records);

    // The services whose address became known or changed since the last call, each with its host
    // and port.
    std::vector<PalomirDiscoveredService> takeReports();

private:
    using Name = PalomirMDNSPacket::Name;

    // A service being assembled from the records of one or more packets.
    struct Partial {
        std::string name;
        std::string type;
        std::optional<Name> target;
        std::optional<std::uint16_t> port;
        std::optional<std::string> host;
        bool reported = false;
    };

    bool mergeRecord(PalomirMDNSPacket::Record& record);

    std::vector<std::string> types_;
    // Each wanted type's owner name: its labels followed by the domain.
    std::vector<Name> wanted_;
    // Keyed by the instance's full name.
    std::map<Name, Partial> found_;
    bool limitNoted_ = false;
};

} // namespace palomir
