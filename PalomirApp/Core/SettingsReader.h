#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

class SettingsStore;

// The application core's reading modes and typed writes over the settings store. The store
// answers exact JSON types only; the lenient modes (flag, integer, number, string) convert the
// way the application's settings always have, so a value written by hand or by an older version
// as another type still reads: "3" is the integer 3, 1 is the flag true, 25 is the string "25".
// The exact modes take a value only when it has the JSON type itself.
class SettingsReader {
public:
    explicit SettingsReader(SettingsStore& store) : store_(store) {}

    // Lenient modes. flag and integer read an absent key as false and 0.
    bool flag(const std::string& key) const;
    std::int64_t integer(const std::string& key) const;
    std::optional<bool> flagIfPresent(const std::string& key) const;
    std::optional<std::int64_t> integerIfPresent(const std::string& key) const;
    std::optional<double> numberIfPresent(const std::string& key) const;
    // A string, or a number's decimal text; none for anything else.
    std::optional<std::string> string(const std::string& key) const;

    // Exact modes: none unless the stored value has the type (and lies in the range).
    std::optional<std::int64_t> exactInteger(const std::string& key,
                                             std::int64_t lowest = std::numeric_limits<std::int64_t>::min(),
                                             std::int64_t highest = std::numeric_limits<std::int64_t>::max()) const;
    std::optional<double> exactNumber(const std::string& key) const;
    // Lists, used only when every element has the type.
    std::optional<std::vector<std::int64_t>> integerList(const std::string& key) const;
    std::optional<std::vector<std::vector<std::string>>> stringLists(const std::string& key) const;
    // A record list or map stored as a JSON value.
    std::optional<nlohmann::json> data(const std::string& key) const;

    // Typed writes; a none value removes the key.
    void setFlag(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    void setNumber(const std::string& key, std::optional<double> value);
    void setString(const std::string& key, const std::optional<std::string>& value);
    void setIntegerList(const std::string& key, const std::vector<std::int64_t>& value);
    void setStringLists(const std::string& key, const std::vector<std::vector<std::string>>& value);
    void setData(const std::string& key, const std::optional<nlohmann::json>& value);

    // The lenient conversions themselves.
    static bool flagFrom(const nlohmann::json& value);
    static std::int64_t integerFrom(const nlohmann::json& value);
    static double numberFrom(const nlohmann::json& value);

    // "channelAudioSources" rows, [channel index in decimal, audio input name], in list order: a
    // row without exactly two elements, or whose index is not a decimal integer (an optional sign)
    // of at least 0, is skipped. A channel named twice keeps its later row.
    static std::map<int, std::string> channelAudioSources(const std::vector<std::vector<std::string>>& rows);

private:
    SettingsStore& store_;
};

} // namespace palomir
