/*
 * Narrows a view to its non-blank middle without copying, so the result is valid only while the
 * caller's text is.
 */
#include "Support/WhiteSpace.h"

namespace palomir {

std::string_view WhiteSpace::trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace palomir
