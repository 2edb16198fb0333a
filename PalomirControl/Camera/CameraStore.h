#pragma once

#include "Camera/Camera.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace palomir {

// The camera list on disk: `cameras.json` (a JSON array of cameras, pretty-printed with sorted
// keys) and its previous version `cameras.previous.json`, which every save refreshes first so a
// damaged file always leaves a readable list behind. load() and save() of one store exclude each
// other; any thread.
class CameraStore {
public:
    static constexpr const char* kFileName = "cameras.json";
    static constexpr const char* kBackupName = "cameras.previous.json";

    // The folder is `directory`, or the application's data folder; it is created with any missing
    // parents. Throws std::runtime_error with a sentence when it cannot be made.
    explicit CameraStore(std::optional<std::filesystem::path> directory = std::nullopt);

    // The store the application uses; never fails. The data folder, else the per-user fallback
    // folder, else a store on that fallback path that only works once the folder can be made
    // safely (isUsingFallbackLocation() true).
    static std::shared_ptr<CameraStore> resolved();

    const std::filesystem::path& configurationDirectory() const { return directory_; }
    bool isUsingFallbackLocation() const { return isUsingFallbackLocation_; }

    // The saved list: `cameras.json` when it reads and decodes (also when it holds []), else the
    // backup's list, else empty. One undecodable camera spoils the whole file, whose bytes are then
    // kept at once as `cameras.unreadable-<yyyyMMdd-HHmmss>.json` (once until the next save), so
    // the operator can be told where. Never fails.
    std::vector<Camera> load();

    // Where load() kept an undecodable `cameras.json`; none when it read well or was not kept.
    std::optional<std::filesystem::path> unreadableCopy() const;

    // Writes the list, first copying the current file to the backup. When the last load() found
    // `cameras.json` undecodable and could not keep it, it is kept first. Throws
    // std::runtime_error with a sentence when the list cannot be written; the backup then holds
    // the previous list.
    void save(const std::vector<Camera>& cameras);

    // save(), then the backup made a copy of the new file, so no earlier version stays behind: for
    // a list a password was taken out of.
    void saveAsOnlyVersion(const std::vector<Camera>& cameras);

private:
    struct Unplaced {};
    CameraStore(Unplaced, std::filesystem::path directory);

    bool directoryReady() const;
    std::optional<std::vector<Camera>> readList(const std::filesystem::path& path, bool* undecodable) const;
    void keepUnreadableLocked() const;
    void refreshBackupLocked() const;

    std::filesystem::path directory_;
    std::filesystem::path file_;
    std::filesystem::path backup_;
    mutable std::mutex lock_;
    std::optional<std::filesystem::path> unreadableCopy_;
    bool isUsingFallbackLocation_ = false;
    bool fileWasUndecodable_ = false;
};

} // namespace palomir
