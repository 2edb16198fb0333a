/*
 * Adds a destination through the streaming control and turns its callback into a return value, by
 * running events until the answer is in.
 */
#include "TestSupport/App/AddedDestination.h"

#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "TestSupport/MainLoop.h"

#include <gtest/gtest.h>

namespace palomir::test {

std::optional<StreamDestination> addDestination(AppState& state, const std::string& name, const std::string& url,
                                                const std::string& key)
{
    // The outer optional says whether an answer came, the inner one holds the refusal; acceptance
    // is a set outer with an empty inner.
    std::optional<std::optional<std::string>> answer;
    state.streamingControl().addDestination(name, url, key,
                                            [&answer](const std::optional<std::string>& refusal) { answer = refusal; });
    if (!runEventsUntil([&answer] { return answer.has_value(); })) {
        ADD_FAILURE() << "the vault never answered";
        return std::nullopt;
    }
    if (*answer)
        return std::nullopt;
    return state.streaming().destinations.get().back();
}

} // namespace palomir::test
