#pragma once

#include "Models/StreamDestination.h"

#include <optional>
#include <string>

namespace palomir {
class AppState;
}

namespace palomir::test {

// Adds a destination as the destination sheet does and runs the main thread's events until the
// vault has answered: the destination added (listed last), or none when the vault refused the key
// (or never answered, a test failure).
std::optional<StreamDestination> addDestination(AppState& state, const std::string& name, const std::string& url,
                                                const std::string& key);

} // namespace palomir::test
