/*
 * Works only from its arguments and keeps no state, so the caller passes in the current lists on
 * each call. Outputs are counted from 0 in the lists and from 1 in the texts: output 0 is shown as
 * 1.
 */
#include "UI/Settings/RouterCardRules.h"

#include <algorithm>

namespace palomir {

std::string RouterCardRules::summary(const std::string& address, const VideohubState& router,
                                     std::size_t destinations)
{
    // A missing address comes first, ahead of both the connection and any error.
    if (address.empty())
        return "No router set. The Routing page stays empty.";
    if (router.connected) {
        const std::string& name = router.friendlyName.empty() ? router.model : router.friendlyName;
        return name + " — " + std::to_string(destinations) + " recording destination(s).";
    }
    return router.error.value_or("Not connected. Palomir keeps trying.");
}

bool RouterCardRules::ticked(const std::vector<int>& handPicked, const std::vector<int>& inUse, int output)
{
    const auto& base = handPicked.empty() ? inUse : handPicked;
    return std::find(base.begin(), base.end(), output) != base.end();
}

std::vector<int> RouterCardRules::afterTick(const std::vector<int>& handPicked, const std::vector<int>& inUse,
                                            int output, bool on)
{
    // With none picked and 0, 1, 2 in use, unticking 1 gives 0, 2 and ticking 5 gives 0, 1, 2, 5.
    std::vector<int> outputs = handPicked.empty() ? inUse : handPicked;
    if (on)
        outputs.push_back(output);
    else
        std::erase(outputs, output);
    // unique() removes only neighbouring repeats, so the sort must come first.
    std::sort(outputs.begin(), outputs.end());
    outputs.erase(std::unique(outputs.begin(), outputs.end()), outputs.end());
    return outputs;
}

std::optional<std::string> RouterCardRules::overflowWarning(const std::vector<int>& handPicked, int channelCount,
                                                            const std::vector<int>& inUse)
{
    const auto ticks = handPicked.size();
    // Both sides are compared as signed numbers; as many ticks as channels is still no warning.
    if (static_cast<long long>(ticks) <= channelCount)
        return std::nullopt;
    std::string used;
    // Outputs 0 and 3 in use read "1, 4".
    for (const int output : inUse)
        used += (used.empty() ? "" : ", ") + std::to_string(output + 1);
    return std::to_string(ticks) + " outputs are ticked, but there are only " + std::to_string(channelCount)
        + " channels. Routing uses outputs " + used + "; untick the rest to choose different ones.";
}

std::string RouterCardRules::outputRow(int output, const std::string& label)
{
    return std::to_string(output + 1) + " · " + label;
}

} // namespace palomir
