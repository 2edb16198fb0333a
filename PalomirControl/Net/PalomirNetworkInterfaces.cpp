/*
 * Lists the computer's active, non-loopback IPv4 interfaces and derives their distinct subnet
 * prefixes. The system's list holds separate entries per address family, so one pass gathers
 * hardware addresses by interface name and a second joins them to the IPv4 entries. Lookups by
 * address and the prefix list without arguments each take a fresh snapshot, so changes in the
 * network show up at the next call.
 */
#include "Net/PalomirNetworkInterfaces.h"

#include "Net/PalomirSocketAPI.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <memory>

namespace palomir {

namespace {

constexpr std::size_t kHostBufferBytes = 1025;
constexpr int kHardwareAddressBytes = 6;

// Gives the address as numeric text without a name lookup. A null pointer or another address
// family yields none, which lets an entry without a netmask pass straight through.
std::optional<std::string> numericHost(const sockaddr* address)
{
    if (!address)
        return std::nullopt;
    // The length must match the family's own structure, as a plain sockaddr is smaller than an
    // IPv6 address.
    socklen_t length = 0;
    if (address->sa_family == AF_INET)
        length = sizeof(sockaddr_in);
    else if (address->sa_family == AF_INET6)
        length = sizeof(sockaddr_in6);
    else
        return std::nullopt;
    char host[kHostBufferBytes] = {};
    if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return std::nullopt;
    return PalomirSocketAPI::stringFromNulTerminated(std::span<const char>(host, sizeof host));
}

std::string formatHardwareAddress(const unsigned char* bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < kHardwareAddressBytes; ++i) {
        if (i > 0)
            text += '-';
        // High half first, so byte 0x1A becomes "1A" and a small value keeps its leading zero.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Link-layer entries of Linux are AF_PACKET records; any interface name length is fine.
std::map<std::string, std::string> hardwareAddresses(const ifaddrs* list)
{
    std::map<std::string, std::string> byName;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Link-layer addresses can have other lengths; those are left out, and the interface then
        // has no hardware address.
        if (link->sll_halen == kHardwareAddressBytes)
            byName[entry->ifa_name] = formatHardwareAddress(link->sll_addr);
    }
    return byName;
}

} // namespace

std::vector<PalomirNetworkInterface> PalomirNetworkInterfaces::all()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    // Frees the list on every way out, including an exception. The results hold their own strings,
    // so they outlive it.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    return fromList(list);
}

std::vector<PalomirNetworkInterface> PalomirNetworkInterfaces::fromList(const ifaddrs* list)
{
    const auto hardware = hardwareAddresses(list);
    std::vector<PalomirNetworkInterface> interfaces;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        // Skips interfaces that are down, and loopback, which reaches no other machine.
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        auto address = numericHost(entry->ifa_addr);
        if (!address)
            continue;
        // An interface with several IPv4 addresses yields one element per address, all with the
        // same name and hardware address.
        PalomirNetworkInterface interface {entry->ifa_name, *address, numericHost(entry->ifa_netmask), std::nullopt};
        if (auto found = hardware.find(interface.name); found != hardware.end())
            interface.hardwareAddress = found->second;
        interfaces.push_back(std::move(interface));
    }
    return interfaces;
}

std::optional<PalomirNetworkInterface> PalomirNetworkInterfaces::interface(std::string_view carrying)
{
    // Compares text exactly, so the argument must be in the dotted decimal form that numericHost
    // produces; the first match wins.
    for (auto& candidate : all())
        if (candidate.address == carrying)
            return candidate;
    return std::nullopt;
}

std::vector<std::string> PalomirNetworkInterfaces::subnetPrefixes()
{
    return subnetPrefixes(all());
}

std::vector<std::string> PalomirNetworkInterfaces::subnetPrefixes(const std::vector<PalomirNetworkInterface>& interfaces)
{
    std::vector<std::string> prefixes;
    for (const auto& interface : interfaces) {
        auto prefix = interface.subnetPrefix();
        if (prefix && std::find(prefixes.begin(), prefixes.end(), *prefix) == prefixes.end())
            prefixes.push_back(std::move(*prefix));
    }
    return prefixes;
}

} // namespace palomir
