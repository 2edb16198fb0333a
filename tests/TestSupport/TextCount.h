#pragma once

#include <cstddef>
#include <string_view>

namespace palomir::test {

// How many times `what` stands in `text`, overlapping ones included (a log line said once, a box
// written twice).
inline std::size_t occurrences(std::string_view text, std::string_view what)
{
    std::size_t found = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

} // namespace palomir::test
