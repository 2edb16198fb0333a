/*
 * Queues error sentences at the back, skipping ones already waiting, and dismisses them from the
 * front.
 */
#include "Core/SettingsFacet.h"

#include <algorithm>

namespace palomir {

void SettingsFacet::raiseErrorAlert(std::string sentence)
{
    const auto& waiting = errorAlerts.get();
    if (waiting.size() >= kMaximumErrorAlerts || std::ranges::find(waiting, sentence) != waiting.end())
        return;
    errorAlerts.modify([&](auto& sentences) { sentences.push_back(std::move(sentence)); });
}

void SettingsFacet::dismissErrorAlert()
{
    // Erasing from an empty vector is undefined, so a surplus dismissal ends here.
    if (errorAlerts.get().empty())
        return;
    errorAlerts.modify([](auto& sentences) { sentences.erase(sentences.begin()); });
}

} // namespace palomir
