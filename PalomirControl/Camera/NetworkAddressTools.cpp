/*
 * Answers questions about this computer's IPv4 network: its addresses and masks, its default
 * gateway, and which nearby addresses look free. The gateway comes from the text of a route table,
 * read with a size limit and then scanned for the default route with the lowest metric. Free
 * addresses are found by probing candidates in the first interface's subnet one after another, so
 * that search can take a while.
 */
#include "Camera/NetworkAddressTools.h"

#include "Camera/CameraProbes.h"
#include "Net/PalomirNetworkInterfaces.h"
#include "Support/ASCIIText.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

namespace palomir {

namespace {

// The route table is a few lines per route; anything near this size is not the kernel's table.
constexpr std::streamsize kMaxRouteTableBytes = 1024 * 1024;
// Bits of the Flags column: the route is usable, and it leads through a gateway.
constexpr unsigned kRouteUp = 0x1;
constexpr unsigned kRouteGateway = 0x2;

std::optional<std::uint32_t> parseHex(std::string_view text) { return ASCIIText::digits<std::uint32_t>(text, 16); }

// Splits at runs of blanks, so repeated separators give no empty fields. The results are views
// into the caller's text and must not outlive it.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < line.size()) {
        start = line.find_first_not_of(" \t", start);
        if (start == std::string_view::npos)
            break;
        std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        out.push_back(line.substr(start, end - start));
        start = end;
    }
    return out;
}

// The kernel prints each address as the 32-bit word it stores, which holds the bytes in network
// order; copying the word back into an in_addr restores them on any byte order.
std::string dottedFromRouteWord(std::uint32_t word)
{
    // On a little-endian machine the word 0101A8C0 lies in memory as C0 A8 01 01, which prints as
    // 192.168.1.1.
    in_addr address {};
    std::memcpy(&address.s_addr, &word, sizeof word);
    char text[INET_ADDRSTRLEN] {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::optional<std::string> readBounded(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(kMaxRouteTableBytes), '\0');
    file.read(text.data(), kMaxRouteTableBytes);
    // A file of exactly the limit is refused too, since it cannot be told from a longer one cut
    // off there. A partial table could hide the best route.
    if (file.gcount() >= kMaxRouteTableBytes)
        return std::nullopt;
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

} // namespace

std::optional<std::string> NetworkAddressTools::localIPv4Address()
{
    auto interfaces = PalomirNetworkInterfaces::all();
    if (interfaces.empty())
        return std::nullopt;
    // The order of the list decides: the first interface speaks for the computer here and also
    // supplies the prefix in unusedAddresses().
    return interfaces.front().address;
}

std::optional<std::string> NetworkAddressTools::subnetMask(std::string_view forIPv4)
{
    auto carrying = PalomirNetworkInterfaces::interface(forIPv4);
    return carrying ? carrying->netmask : std::nullopt;
}

std::vector<std::string> NetworkAddressTools::allIPv4Addresses()
{
    std::vector<std::string> addresses;
    for (const auto& interface : PalomirNetworkInterfaces::all())
        addresses.push_back(interface.address);
    return addresses;
}

std::optional<std::string> NetworkAddressTools::defaultGateway(const std::filesystem::path& routeTable)
{
    auto text = readBounded(routeTable);
    return text ? defaultGatewayIn(*text) : std::nullopt;
}

std::optional<std::string> NetworkAddressTools::defaultGatewayIn(std::string_view routeTable)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask …; the first line is the
    // heading.
    enum { kDestination = 1, kGateway = 2, kFlags = 3, kMetric = 6, kMask = 7, kColumns = 8 };
    std::optional<std::string> best;
    std::uint32_t bestMetric = std::numeric_limits<std::uint32_t>::max();
    // start rests on the line break before the next row, so beginning at the first break skips the
    // heading. Text without a break has no rows and gives none. A last row without a break ends at
    // the text's size, which also ends the loop.
    std::size_t start = routeTable.find('\n');
    while (start != std::string_view::npos && start < routeTable.size()) {
        std::size_t end = std::min(routeTable.find('\n', start + 1), routeTable.size());
        auto columns = fields(routeTable.substr(start + 1, end - start - 1));
        start = end;
        if (columns.size() < kColumns)
            continue;
        auto destination = parseHex(columns[kDestination]);
        auto gateway = parseHex(columns[kGateway]);
        auto flags = parseHex(columns[kFlags]);
        // The metric is printed in decimal, unlike the hexadecimal columns around it.
        auto metric = ASCIIText::digits<std::uint32_t>(columns[kMetric]);
        auto mask = parseHex(columns[kMask]);
        if (!destination || !gateway || !flags || !metric || !mask || *destination != 0 || *mask != 0)
            continue;
        // Both bits must be set: flags 3 and 7 pass, while 1, a route straight onto a link, names
        // no gateway.
        if ((*flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway))
            continue;
        // With metrics 600 and then 100 the second row wins; on a tie the earlier row stays.
        // Testing best first lets a row with the largest possible metric count when it is the only
        // one.
        if (!best || *metric < bestMetric) {
            best = dottedFromRouteWord(*gateway);
            bestMetric = *metric;
        }
    }
    return best;
}

std::vector<std::string> NetworkAddressTools::unusedAddresses(int limit)
{
    return unusedAddresses(limit, PalomirNetworkInterfaces::all(), CameraProbePorts {});
}

std::vector<std::string> NetworkAddressTools::unusedAddresses(int limit,
                                                              const std::vector<PalomirNetworkInterface>& interfaces,
                                                              const CameraProbePorts& ports)
{
    std::vector<std::string> free;
    if (interfaces.empty())
        return free;
    auto prefix = interfaces.front().subnetPrefix();
    if (!prefix)
        return free;
    // Addresses of every interface are left out, not just those of the one whose subnet is
    // searched.
    std::set<std::string> own;
    for (const auto& interface : interfaces)
        own.insert(interface.address);
    for (int number = kFirstCandidate; number <= kLastCandidate; ++number) {
        // Tested before any probing, so a limit of zero or less returns an empty list without
        // touching the network.
        if (static_cast<int>(free.size()) >= limit)
            break;
        std::string candidate = *prefix + "." + std::to_string(number);
        // Cheapest test first: the set lookup spares our own addresses a probe, and a successful
        // web connection spares the wider camera check. A candidate is listed only when nothing
        // answered at that moment; it is not reserved.
        if (own.contains(candidate) || CameraProbes::canConnect(candidate, ports.http, kWebTestTimeout)
            || CameraProbes::reachable(candidate, ports))
            continue;
        free.push_back(std::move(candidate));
    }
    return free;
}

} // namespace palomir
