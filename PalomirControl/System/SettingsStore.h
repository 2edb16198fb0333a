#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace palomir {

// The user-defaults store: one JSON object in a file of mode 0600, keyed by plain camel-case
// names. Thread-safe. A change is seen by every reader of the store at once; the file is written
// atomically on the blocking pool, one write at a time, so a setter never waits on the disk.
// Changes that come while a write is under way are written together by the next one (the file
// always ends up with the latest values), and nothing set is lost at quit: flush() waits for the
// file, and the destructor waits for what is pending.
//
// A missing file reads as empty. A file that cannot be read or parsed also reads as empty, and is
// moved aside (to "<name>.unreadable") at the first read, with one diagnostics line, so a damaged
// file is kept for inspection rather than silently overwritten. While it cannot be moved, nothing
// is written over it.
class SettingsStore {
public:
    // Puts the text in the file; true when it is there. Tests stand in a slow or failing disk.
    using FileWriter = std::function<bool(const std::filesystem::path& file, std::string_view text)>;

    // `writer` defaults to an atomic write (of a private file).
    explicit SettingsStore(std::filesystem::path file, FileWriter writer = {});
    ~SettingsStore();

    // The process-wide store at PlatformPaths::settingsFile(). Follows that path when the XDG
    // variables change (tests); earlier stores stay alive so references never dangle.
    static SettingsStore& shared();
    // The same store, co-owned: it outlives the process-wide list of them for as long as the
    // holder lives, so a holder destroyed after that list at exit (a static) can still wait on it.
    static std::shared_ptr<SettingsStore> sharedHeld();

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

    // Each setter returns at once; the file follows on the writer thread.
    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    void setNumber(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setJSON(const std::string& key, const nlohmann::json& value);
    void remove(const std::string& key);

    // Waits until every change made so far has been written; false when that write failed (the
    // values stay in memory, and the next change tries again). Blocks: never on the main thread.
    bool flush();

private:
    void loadLocked() const;
    // The rename's error; none when the file is aside or gone.
    std::error_code moveAsideLocked() const;
    void storeValue(const std::string& key, nlohmann::json value);
    // Counts a change; true when no write is under way, so the caller must start one.
    bool noteChangeLocked();
    void startWriting();
    // Off the caller's thread: writes the latest values until no change is left unwritten.
    void writePending();
    std::optional<nlohmann::json> valueLocked(const std::string& key) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable bool moveAsidePending_ = false;
    mutable std::optional<std::filesystem::path> unreadableCopy_;
    mutable nlohmann::json values_ = nlohmann::json::object();
    FileWriter writer_;
    std::condition_variable written_;
    // Counts changes; the last write covered the first writtenChanges_ of them.
    std::uint64_t changes_ = 0;
    std::uint64_t writtenChanges_ = 0;
    bool lastWriteSucceeded_ = true;
    // A write is queued or under way; it ends only once nothing is left to write.
    bool writing_ = false;
};

} // namespace palomir
