#pragma once

#include <string_view>

namespace palomir {

// The keys that, with Ctrl, trigger the switcher's Cut and Auto menu commands: their settings and
// the key each command takes from them. Main thread only.
class SwitcherKeys {
public:
    static constexpr const char* kCutSettingsKey = "switcherCutKey";
    static constexpr const char* kAutoSettingsKey = "switcherAutoKey";
    static constexpr char32_t kCutFallback = U'k';
    static constexpr char32_t kAutoFallback = U'j';

    // The key a setting stands for: the first code point of the setting with spaces and tabs
    // trimmed from both ends, lower-cased; `fallback` when nothing is left. "Space" is S.
    static char32_t keyEquivalent(std::string_view setting, char32_t fallback);
};

} // namespace palomir
