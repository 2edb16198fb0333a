#pragma once

#include <optional>
#include <string>

namespace palomir {

// What a step of bringing a channel up answers: nothing when it succeeded, else the operator's
// sentence.
using ChannelFailure = std::optional<std::string>;

} // namespace palomir
