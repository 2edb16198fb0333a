#pragma once

#include "TestSupport/LineClient.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/StreamDeckLines.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace palomir::test {

// The bridge's next line of that type, the main thread's events running meanwhile (the bridge
// hands every request to the main thread); lines of other types are passed over. Discarded JSON
// when none came within `limit`.
inline nlohmann::json awaitDeckLine(LineClient& client, const std::string& type, std::chrono::milliseconds limit)
{
    nlohmann::json found(nlohmann::json::value_t::discarded);
    runEventsUntil(
        [&] {
            const auto text = client.nextLine(std::chrono::milliseconds(0));
            if (!text)
                return false;
            nlohmann::json response = nlohmann::json::parse(*text, nullptr, false);
            if (response.is_discarded() || response.value("type", "") != type)
                return false;
            found = std::move(response);
            return true;
        },
        limit);
    return found;
}

} // namespace palomir::test
