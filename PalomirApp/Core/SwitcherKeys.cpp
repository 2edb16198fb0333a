#include "Core/SwitcherKeys.h"

#include "Support/UTF8.h"

#include <QChar>

namespace palomir {

char32_t SwitcherKeys::keyEquivalent(std::string_view setting, char32_t fallback)
{
    const auto first = setting.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return fallback;
    const auto last = setting.find_last_not_of(" \t");
    auto codePoints = UTF8::codePoints(UTF8::repaired(setting.substr(first, last - first + 1)));
    if (!codePoints || codePoints->empty())
        return fallback;
    return QChar::toLower(codePoints->front());
}

} // namespace palomir
