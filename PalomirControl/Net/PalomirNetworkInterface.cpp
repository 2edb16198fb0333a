/*
 * Derives the three-part prefix of a dotted address by splitting the text; parts are counted but
 * not checked to be numbers.
 */
#include "Net/PalomirNetworkInterface.h"

#include <vector>

namespace palomir {

std::optional<std::string> PalomirNetworkInterface::subnetPrefixOf(std::string_view address)
{
    std::vector<std::string_view> parts;
    // Each pass moves start beyond the dot or the end of the text, so a trailing dot just adds an
    // empty, skipped part.
    for (std::size_t start = 0; start <= address.size();) {
        std::size_t end = address.find('.', start);
        if (end == std::string_view::npos)
            end = address.size();
        if (end > start)
            parts.push_back(address.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() != 4)
        return std::nullopt;
    return std::string(parts[0]) + "." + std::string(parts[1]) + "." + std::string(parts[2]);
}

} // namespace palomir
