/*
 * Keeps the settings as one JSON object in memory, loaded from the file at first use, and writes
 * it back in the background. A change is made under the mutex and counted in changes_; the caller
 * that finds no writer active starts writePending(), which loops until writtenChanges_ has caught
 * up, so there is one writer at a time and a burst of changes can share a write. flush() and the
 * destructor wait on written_ for that progress.
 */
#include "System/SettingsStore.h"

#include "Support/BlockingIOPool.h"
#include "Support/FileUtil.h"
#include "Support/JSONValue.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace palomir {

SettingsStore::SettingsStore(std::filesystem::path file, FileWriter writer)
    : file_(std::move(file)), writer_(std::move(writer))
{
    if (!writer_)
        writer_ = [](const std::filesystem::path& path, std::string_view text) {
            return FileUtil::atomicWrite(path, text);
        };
}

SettingsStore::~SettingsStore()
{
    std::unique_lock lock(mutex_);
    // The posted job holds a bare `this`, so the members must stay alive until it has cleared
    // writing_.
    written_.wait(lock, [this] { return !writing_; });
}

SettingsStore& SettingsStore::shared()
{
    return *sharedHeld();
}

std::shared_ptr<SettingsStore> SettingsStore::sharedHeld()
{
    static std::mutex mutex;
    static std::vector<std::shared_ptr<SettingsStore>> stores;
    std::lock_guard lock(mutex);
    auto path = PlatformPaths::settingsFile();
    // A changed settings path gets a new store. The earlier ones stay in the vector, so references
    // handed out by shared() remain valid.
    if (stores.empty() || stores.back()->file() != path)
        stores.push_back(std::make_shared<SettingsStore>(path));
    return stores.back();
}

void SettingsStore::loadLocked() const
{
    if (loaded_)
        return;
    // Set before reading, so a damaged file is handled once and not again at each access.
    loaded_ = true;
    struct stat st {};
    // A missing file is an ordinary first start with nothing to keep aside; other stat errors go
    // on to the read.
    if (::stat(file_.c_str(), &st) != 0 && errno == ENOENT)
        return;
    auto text = FileUtil::readFile(file_, JSONValue::kMaxTextBytes);
    auto parsed = text ? JSONValue::parse(*text) : nlohmann::json();
    // Valid JSON that is not an object, such as [1], counts as unreadable too.
    if (text && !parsed.is_discarded() && parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // While this is set, writePending() will not write over the damaged file until it has been
    // moved.
    moveAsidePending_ = true;
    // Every launch writes the settings at once, so the damaged file goes aside now, while the
    // operator can still be told where it is; a failure is noted once, later writes retry.
    if (auto error = moveAsideLocked())
        PalomirDiagnostics::note("settings-file-unreadable file=" + file_.string()
                                 + " move-aside-failed error=" + error.message());
}

std::error_code SettingsStore::moveAsideLocked() const
{
    auto aside = file_;
    aside += ".unreadable";
    // For settings.json the copy is settings.json.unreadable; rename replaces an earlier copy of
    // that name.
    if (std::rename(file_.c_str(), aside.c_str()) != 0) {
        // When the file is already gone there is nothing left to keep, so writing may go ahead.
        if (errno != ENOENT)
            return std::error_code(errno, std::generic_category());
        moveAsidePending_ = false;
        return {};
    }
    moveAsidePending_ = false;
    unreadableCopy_ = aside;
    PalomirDiagnostics::note("settings-file-unreadable file=" + file_.string() + " kept=" + aside.string());
    return {};
}

std::optional<nlohmann::json> SettingsStore::valueLocked(const std::string& key) const
{
    loadLocked();
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return *it;
}

std::optional<bool> SettingsStore::boolValue(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto value = valueLocked(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> SettingsStore::integer(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto value = valueLocked(key);
    // A value written as 3.0 is a floating-point number in JSON terms and gives none here;
    // number() accepts both kinds.
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

std::optional<double> SettingsStore::number(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto value = valueLocked(key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> SettingsStore::string(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto value = valueLocked(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<nlohmann::json> SettingsStore::json(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    return valueLocked(key);
}

bool SettingsStore::contains(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    return valueLocked(key).has_value();
}

std::optional<std::filesystem::path> SettingsStore::unreadableCopy() const
{
    std::lock_guard lock(mutex_);
    loadLocked();
    return unreadableCopy_;
}

void SettingsStore::setBool(const std::string& key, bool value) { storeValue(key, value); }
void SettingsStore::setInteger(const std::string& key, std::int64_t value) { storeValue(key, value); }
void SettingsStore::setNumber(const std::string& key, double value) { storeValue(key, value); }
void SettingsStore::setString(const std::string& key, const std::string& value) { storeValue(key, value); }
void SettingsStore::setJSON(const std::string& key, const nlohmann::json& value) { storeValue(key, value); }

void SettingsStore::remove(const std::string& key)
{
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        values_.erase(key);
        if (!noteChangeLocked())
            return;
    }
    // Called after the lock is released, because with a full pool writePending() runs on this
    // thread and takes the same mutex.
    startWriting();
}

void SettingsStore::storeValue(const std::string& key, nlohmann::json value)
{
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        values_[key] = std::move(value);
        if (!noteChangeLocked())
            return;
    }
    startWriting();
}

bool SettingsStore::noteChangeLocked()
{
    ++changes_;
    // True only for the change that finds the writer idle. A change made while it runs gets false
    // and is picked up by the running loop, which clears the flag under this same mutex.
    return !std::exchange(writing_, true);
}

void SettingsStore::startWriting()
{
    // A full pool: written here rather than lost.
    if (!BlockingIOPool::shared().post([this] { writePending(); }))
        writePending();
}

void SettingsStore::writePending()
{
    std::unique_lock lock(mutex_);
    while (writtenChanges_ < changes_) {
        // The count and the text are taken together under the lock. If covered is 5 and two
        // changes arrive during the write, changes_ is 7 and the loop runs once more with the
        // newer text.
        const std::uint64_t covered = changes_;
        // Replace invalid UTF-8 rather than throw: a setting must never take the process down.
        const std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        // A move that fails makes ok false, which skips the write and leaves the damaged file in
        // place.
        bool ok = !moveAsidePending_ || !moveAsideLocked();
        // Disk work runs unlocked, so getters and setters do not wait for it.
        lock.unlock();
        ok = ok && FileUtil::ensurePrivateDirectory(file_.parent_path()) && writer_(file_, text);
        lock.lock();
        // Advanced after a failed write as well, or flush() would never return. The values stay in
        // memory and go out with the next change.
        writtenChanges_ = covered;
        lastWriteSucceeded_ = ok;
        written_.notify_all();
    }
    // Under the lock, so a waiting destructor sees the store idle only once nothing here is left.
    writing_ = false;
    written_.notify_all();
}

bool SettingsStore::flush()
{
    std::unique_lock lock(mutex_);
    // Fixed at entry, so changes made later cannot keep this call waiting. The result is that of
    // the latest finished write, which may already cover newer changes.
    const std::uint64_t target = changes_;
    written_.wait(lock, [&] { return writtenChanges_ >= target; });
    return lastWriteSucceeded_;
}

} // namespace palomir
