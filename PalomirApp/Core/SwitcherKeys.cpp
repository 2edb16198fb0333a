/*
 * Keeps the Cut and Auto menu keys in two places, the published switcher fields and the settings
 * store, and reduces the text held there to one lower-case code point whenever a key is asked for.
 * What is published and stored is the text as given; trimming, repair and the fallback apply only
 * when it is read.
 */
#include "Core/SwitcherKeys.h"

#include "Core/AppState.h"
#include "Support/UTF8.h"

#include <QChar>

namespace palomir {

void SwitcherKeys::setCutKey(std::string key)
{
    state_.switcher().switcherCutKey.set(key);
    state_.settings().reader.setString(kCutSettingsKey, key);
}

void SwitcherKeys::setAutoKey(std::string key)
{
    state_.switcher().switcherAutoKey.set(key);
    state_.settings().reader.setString(kAutoSettingsKey, key);
}

void SwitcherKeys::restore()
{
    const auto& reader = state_.settings().reader;
    if (auto key = reader.string(kCutSettingsKey))
        setCutKey(*key);
    if (auto key = reader.string(kAutoSettingsKey))
        setAutoKey(*key);
}

char32_t SwitcherKeys::cutKeyEquivalent() const
{
    return keyEquivalent(state_.switcher().switcherCutKey.get(), kCutFallback);
}

char32_t SwitcherKeys::autoKeyEquivalent() const
{
    return keyEquivalent(state_.switcher().switcherAutoKey.get(), kAutoFallback);
}

char32_t SwitcherKeys::keyEquivalent(std::string_view setting, char32_t fallback)
{
    const auto first = setting.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return fallback;
    const auto last = setting.find_last_not_of(" \t");
    // For " Kb " the trimmed text is "Kb", whose first code point K gives k.
    auto codePoints = UTF8::codePoints(UTF8::repaired(setting.substr(first, last - first + 1)));
    if (!codePoints || codePoints->empty())
        return fallback;
    return QChar::toLower(codePoints->front());
}

} // namespace palomir
