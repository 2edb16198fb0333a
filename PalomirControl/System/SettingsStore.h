#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace palomir {

// The user-defaults store: one JSON object in a file of mode 0600, keyed by plain camel-case
// names. Every change is written through atomically. Thread-safe.
//
// A missing file reads as empty. A file that cannot be read or parsed also reads as empty, and is
// moved aside (to "<name>.unreadable") at the first read, with one diagnostics line, so a damaged
// file is kept for inspection rather than silently overwritten. While it cannot be moved, nothing
// is written over it.
class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file);

    // The process-wide store at PlatformPaths::settingsFile(). Follows that path when the XDG
    // variables change (tests); earlier stores stay alive so references never dangle.
    static SettingsStore& shared();

    const std::filesystem::path& file() const { return file_; }

    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    // Any stored value (lists of records are stored as JSON values).
    std::optional<nlohmann::json> json(const std::string& key) const;
    bool contains(const std::string& key) const;
    // Where the damaged file was moved at the first read; none when the file read well, was
    // missing, or could not be moved.
    std::optional<std::filesystem::path> unreadableCopy() const;

    // Each setter returns false when the file could not be written; the value is kept in memory.
    bool setBool(const std::string& key, bool value);
    bool setInteger(const std::string& key, std::int64_t value);
    bool setNumber(const std::string& key, double value);
    bool setString(const std::string& key, const std::string& value);
    bool setJSON(const std::string& key, const nlohmann::json& value);
    bool remove(const std::string& key);

private:
    void loadLocked() const;
    // The rename's error; none when the file is aside or gone.
    std::error_code moveAsideLocked() const;
    bool storeValue(const std::string& key, nlohmann::json value);
    bool writeLocked();
    std::optional<nlohmann::json> valueLocked(const std::string& key) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable bool moveAsidePending_ = false;
    mutable std::optional<std::filesystem::path> unreadableCopy_;
    mutable nlohmann::json values_ = nlohmann::json::object();
};

} // namespace palomir
