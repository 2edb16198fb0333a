#pragma once

#include <optional>
#include <string>

namespace palomir {

// What a step of bringing a channel or its writer up answers: nothing when it succeeded, else the
// operator's sentence.
using Failure = std::optional<std::string>;

} // namespace palomir
