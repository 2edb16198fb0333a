#pragma once

#include <string>
#include <string_view>

namespace palomir {

class AppState;

// The keys that, with Ctrl, trigger the switcher's Cut and Auto menu commands: their settings and
// the key each command takes from them. Main thread only.
class SwitcherKeys {
public:
    static constexpr const char* kCutSettingsKey = "switcherCutKey";
    static constexpr const char* kAutoSettingsKey = "switcherAutoKey";
    static constexpr char32_t kCutFallback = U'k';
    static constexpr char32_t kAutoFallback = U'j';

    // `state` must outlive the keys.
    explicit SwitcherKeys(AppState& state) : state_(state) {}

    // Set the published key and write its setting.
    void setCutKey(std::string key);
    void setAutoKey(std::string key);
    // At start-up: each key stored as a string replaces the published one and is written back.
    void restore();

    char32_t cutKeyEquivalent() const;
    char32_t autoKeyEquivalent() const;

    // The key a setting stands for: the first code point of the setting with spaces and tabs
    // trimmed from both ends, lower-cased; `fallback` when nothing is left. "Space" is S.
    static char32_t keyEquivalent(std::string_view setting, char32_t fallback);

private:
    AppState& state_;
};

} // namespace palomir
