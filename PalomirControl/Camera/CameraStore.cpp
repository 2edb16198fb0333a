/*
 * Keeps the camera list in one JSON file with its previous version beside it. Loading tries the
 * main file, then the backup; a main file with content that does not decode is copied aside at
 * once, or else flagged so that the next save copies it before overwriting. Saving therefore runs
 * in a fixed order under the lock: check the folder, settle the flag, refresh the backup, replace
 * the main file. Methods ending in Locked expect the caller to hold lock_.
 */
#include "Camera/CameraStore.h"

#include "Support/FileUtil.h"
#include "Support/JSONValue.h"
#include "System/PlatformPaths.h"
#include "System/UnreadableFileCopy.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace palomir {

namespace {

constexpr int kJSONIndent = 2;

std::string quoted(const std::filesystem::path& path)
{
    return "\u201C" + path.string() + "\u201D";
}

} // namespace

CameraStore::CameraStore(std::optional<std::filesystem::path> directory)
    : directory_(directory ? std::move(*directory) : PlatformPaths::applicationSupport())
{
    // An empty path is refused first: joined with the file name it would give a bare relative
    // name, which lands in the working directory.
    if (directory_.empty() || !FileUtil::ensurePrivateDirectory(directory_))
        throw std::runtime_error("The folder " + quoted(directory_) + " could not be created.");
    file_ = directory_ / kFileName;
    backup_ = directory_ / kBackupName;
}

CameraStore::CameraStore(Unplaced, std::filesystem::path directory)
    : directory_(std::move(directory)), file_(directory_ / kFileName), backup_(directory_ / kBackupName),
      isUsingFallbackLocation_(true)
{
}

std::shared_ptr<CameraStore> CameraStore::resolved()
{
    try {
        return std::make_shared<CameraStore>();
    } catch (const std::runtime_error&) {
    }
    // A store made here went through the public constructor, so its folder exists and
    // isUsingFallbackLocation() stays false. Only the last resort below reports true.
    try {
        return std::make_shared<CameraStore>(PlatformPaths::userFallback());
    } catch (const std::runtime_error&) {
    }
    // make_shared cannot reach the private constructor, hence the plain new. This constructor
    // touches no disk; directoryReady() checks the folder at each load and save instead.
    return std::shared_ptr<CameraStore>(new CameraStore(Unplaced{}, PlatformPaths::temporaryFallback()));
}

bool CameraStore::directoryReady() const
{
    if (!isUsingFallbackLocation_)
        return true;
    // A shared folder is used only when it is ours: another user could have planted it.
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path fails S_ISDIR even when it
    // points to a folder of ours.
    return ::lstat(directory_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::optional<std::vector<Camera>> CameraStore::readList(const std::filesystem::path& path, bool* undecodable) const
{
    auto bytes = FileUtil::readFile(path, JSONValue::kMaxTextBytes);
    // A missing or empty file gives none without setting undecodable, so nothing is copied aside
    // for it.
    if (!bytes || bytes->empty())
        return std::nullopt;
    auto parsed = JSONValue::parse(*bytes);
    std::vector<Camera> cameras;
    if (parsed.is_array()) {
        for (const auto& element : parsed) {
            auto camera = Camera::fromJSON(element);
            if (!camera)
                break;
            cameras.push_back(std::move(*camera));
        }
        // Equal sizes mean that no element failed. With three elements and a bad second one, the
        // loop stops at 1 of 3 and the file counts as undecodable. An array of none gives 0 of 0,
        // a valid empty list, which keeps load() from turning to the backup.
        if (cameras.size() == parsed.size())
            return cameras;
    }
    if (undecodable)
        *undecodable = true;
    return std::nullopt;
}

std::vector<Camera> CameraStore::load()
{
    std::lock_guard lock(lock_);
    if (!directoryReady())
        return {};
    bool undecodable = false;
    auto cameras = readList(file_, &undecodable);
    // Both members guard against repeats: a copy already kept is not made again by later loads,
    // and a failed attempt is left to save().
    if (undecodable && !fileWasUndecodable_ && !unreadableCopy_) {
        unreadableCopy_ = UnreadableFileCopy::keep(file_);
        // Not kept now: the next save keeps it or refuses to overwrite it.
        fileWasUndecodable_ = !unreadableCopy_;
    }
    if (!cameras)
        cameras = readList(backup_, nullptr);
    return cameras ? std::move(*cameras) : std::vector<Camera>();
}

std::optional<std::filesystem::path> CameraStore::unreadableCopy() const
{
    std::lock_guard lock(lock_);
    return unreadableCopy_;
}

void CameraStore::keepUnreadableLocked() const
{
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec))
        return;
    if (UnreadableFileCopy::keep(file_))
        return;
    throw std::runtime_error("The unreadable camera list " + quoted(file_) +
                             " could not be kept aside, so it was left unchanged.");
}

void CameraStore::refreshBackupLocked() const
{
    // Failures here never stop the save: the new list matters more than the previous one.
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec))
        return;
    FileUtil::copyFile(file_, backup_, true);
}

void CameraStore::save(const std::vector<Camera>& cameras)
{
    // The text is built before the lock is taken, so other callers wait only for the disk work.
    auto list = nlohmann::json::array();
    for (const auto& camera : cameras)
        list.push_back(camera.toJSON());
    // Object keys come out sorted. A name from a peer that is not valid UTF-8 is replaced rather
    // than made to fail every later save.
    auto text = list.dump(kJSONIndent, ' ', false, nlohmann::json::error_handler_t::replace);

    std::lock_guard lock(lock_);
    if (!directoryReady())
        throw std::runtime_error("The folder " + quoted(directory_) + " cannot be used for the camera list.");
    // The flag is cleared only once keepUnreadableLocked() returns. If that throws, the file is
    // untouched and the next save tries again.
    if (fileWasUndecodable_) {
        keepUnreadableLocked();
        fileWasUndecodable_ = false;
    }
    // This has to come before the write, as afterwards file_ already holds the new list.
    refreshBackupLocked();
    if (!FileUtil::atomicWrite(file_, text))
        throw std::runtime_error("The camera list could not be saved in " + quoted(directory_) + ".");
    // A file damaged after this save is kept again.
    unreadableCopy_.reset();
}

void CameraStore::saveAsOnlyVersion(const std::vector<Camera>& cameras)
{
    save(cameras);
    // save() has released lock_ by now; std::mutex is not recursive, so holding it across that
    // call would be an error.
    std::lock_guard lock(lock_);
    refreshBackupLocked();
}

} // namespace palomir
