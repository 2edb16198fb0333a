#include "System/SettingsStore.h"

#include "Support/FileUtil.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"

#include <cerrno>
#include <cstdio>
#include <list>
#include <sys/stat.h>
#include <system_error>

namespace palomir {

namespace {

constexpr std::uint64_t kMaxSettingsBytes = 16 * 1024 * 1024;

} // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

SettingsStore& SettingsStore::shared()
{
    static std::mutex mutex;
    static std::list<SettingsStore> stores;
    std::lock_guard lock(mutex);
    auto path = PlatformPaths::settingsFile();
    if (stores.empty() || stores.back().file() != path)
        stores.emplace_back(path);
    return stores.back();
}

void SettingsStore::loadLocked() const
{
    if (loaded_)
        return;
    loaded_ = true;
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0 && errno == ENOENT)
        return;
    auto text = FileUtil::readFile(file_, kMaxSettingsBytes);
    auto parsed = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (text && !parsed.is_discarded() && parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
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
    if (std::rename(file_.c_str(), aside.c_str()) != 0) {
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

bool SettingsStore::setBool(const std::string& key, bool value) { return storeValue(key, value); }
bool SettingsStore::setInteger(const std::string& key, std::int64_t value) { return storeValue(key, value); }
bool SettingsStore::setNumber(const std::string& key, double value) { return storeValue(key, value); }
bool SettingsStore::setString(const std::string& key, const std::string& value) { return storeValue(key, value); }
bool SettingsStore::setJSON(const std::string& key, const nlohmann::json& value) { return storeValue(key, value); }

bool SettingsStore::remove(const std::string& key)
{
    std::lock_guard lock(mutex_);
    loadLocked();
    values_.erase(key);
    return writeLocked();
}

bool SettingsStore::storeValue(const std::string& key, nlohmann::json value)
{
    std::lock_guard lock(mutex_);
    loadLocked();
    values_[key] = std::move(value);
    return writeLocked();
}

bool SettingsStore::writeLocked()
{
    if (!FileUtil::ensurePrivateDirectory(file_.parent_path()))
        return false;
    if (moveAsidePending_ && moveAsideLocked())
        return false;
    // Replace invalid UTF-8 rather than throw: a setting must never take the process down.
    auto text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return FileUtil::atomicWrite(file_, text + "\n");
}

} // namespace palomir
