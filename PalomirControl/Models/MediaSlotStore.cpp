/*
 * Keeps the slot list and the media files that slots refer to in one folder. load decodes the list
 * or falls back to default slots, and notes in keepAsidePending_ when a present file was of no
 * use; the next save on the same object sets that file aside before writing. store and removeImage
 * touch only media files, so the caller has to put the returned name into the slot and save the
 * list itself.
 */
#include "Models/MediaSlotStore.h"

#include "Support/FileUtil.h"
#include "Support/JSONValue.h"
#include "System/PlatformPaths.h"
#include "System/UnreadableFileCopy.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace palomir {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderName = "Slides";
constexpr const char* kListName = "slots.json";
constexpr std::uint64_t kMaxListBytes = 8 * 1024 * 1024;
constexpr std::int64_t kDefaultSlotCount = 4;
// Begins with a dot so no "slot-<n>." prefix can ever match a copy in progress.
constexpr const char* kCopyTemplate = ".slot-copy-XXXXXX";

void sortByIndex(std::vector<MediaSlot>& slots)
{
    // Stable, so slots that share an index keep the order they came in.
    std::stable_sort(slots.begin(), slots.end(),
                     [](const MediaSlot& a, const MediaSlot& b) { return a.index < b.index; });
}

std::string extensionOf(const fs::path& file)
{
    auto extension = file.extension().string();
    // Drops the dot: "clip.MOV" gives "MOV". Both "photo" and "photo." end up empty here and
    // become "png".
    if (!extension.empty())
        extension.erase(0, 1);
    return extension.empty() ? "png" : extension;
}

// A fresh, exclusively created file in the folder for the copy to land in first.
fs::path makeCopyTarget(const fs::path& directory, const fs::path& image)
{
    std::string name = (directory / kCopyTemplate).string();
    // mkostemp writes the random characters into name itself, hence the mutable string. The
    // descriptor is not needed for the copy; the empty file left behind reserves the name.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw fs::filesystem_error("cannot copy file", image, directory,
                                   std::error_code(errno, std::generic_category()));
    ::close(fd);
    return name;
}

void deleteSlotFiles(const fs::path& directory, const std::string& prefix)
{
    std::error_code error;
    fs::directory_iterator it(directory, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        auto name = it->path().filename().string();
        // The prefix ends with a dot, so clearing "slot-1." removes "slot-1.png" and "slot-1.mov"
        // but not "slot-12.png".
        if (name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

} // namespace

const std::set<std::string>& MediaSlotStore::movieExtensions()
{
    // Lookups are exact, so a caller must drop the dot and lower the case first: "MOV" is not
    // found.
    static const std::set<std::string> extensions{"mov", "mp4", "m4v", "avi",  "mpg", "mpeg", "m2v",
                                                  "ts",  "mts", "m2ts", "3gp", "dv",  "qt"};
    return extensions;
}

MediaSlotStore MediaSlotStore::resolved()
{
    auto directory = PlatformPaths::applicationSupport() / kFolderName;
    FileUtil::ensurePrivateDirectory(directory);
    return MediaSlotStore(directory);
}

MediaSlotStore::MediaSlotStore(fs::path directory)
    : directory_(std::move(directory)), listURL_(directory_ / kListName)
{
}

std::vector<MediaSlot> MediaSlotStore::defaultSlots()
{
    std::vector<MediaSlot> slots;
    // The MediaSlot constructor turns the empty names into "Slide 1" to "Slide 4". Ids are new on
    // each call, so defaults that are never saved change identity between loads.
    for (std::int64_t index = 1; index <= kDefaultSlotCount; ++index)
        slots.emplace_back(index, UUID::random(), "", std::nullopt, MediaSlot::Role::fullScreen, std::nullopt);
    return slots;
}

std::vector<MediaSlot> MediaSlotStore::load()
{
    std::error_code error;
    // The link itself is examined, so a dangling link counts as a present file and not as a first
    // run.
    if (fs::symlink_status(listURL_, error).type() == fs::file_type::not_found)
        return defaultSlots();
    auto bytes = FileUtil::readFile(listURL_, kMaxListBytes);
    auto slots = bytes ? decode(*bytes) : std::nullopt;
    if (!slots) {
        keepAsidePending_ = true;
        return defaultSlots();
    }
    if (slots->empty())
        return defaultSlots();
    sortByIndex(*slots);
    return *slots;
}

void MediaSlotStore::save(const std::vector<MediaSlot>& slots)
{
    auto bytes = encode(slots);
    if (keepAsidePending_) {
        // Has to come before the write, which replaces the file at this path.
        UnreadableFileCopy::keep(listURL_);
        keepAsidePending_ = false;
    }
    if (!FileUtil::atomicWrite(listURL_, bytes))
        throw fs::filesystem_error("cannot write the slot list", listURL_,
                                   std::error_code(errno, std::generic_category()));
}

std::optional<fs::path> MediaSlotStore::url(const MediaSlot& slot) const
{
    // The name comes from the stored list, so one containing a path must not lead outside the
    // folder; removeImage relies on this check too.
    if (!slot.fileName || !FileUtil::isPlainFileName(*slot.fileName))
        return std::nullopt;
    return directory_ / *slot.fileName;
}

std::string MediaSlotStore::store(const fs::path& image, const MediaSlot& slot) const
{
    auto prefix = "slot-" + std::to_string(slot.index) + ".";
    auto name = prefix + extensionOf(image);

    // Copy first, so a failed copy leaves the slot's earlier file (and a re-picked own file) intact.
    auto copy = makeCopyTarget(directory_, image);
    std::error_code error;
    if (!FileUtil::copyFile(image, copy, true))
        error = std::error_code(errno, std::generic_category());
    if (!error) {
        // Must precede the rename: the new name has the same prefix, so the other order would
        // delete the fresh file. Clearing by prefix also covers a change of extension, as when
        // "slot-2.mov" replaces "slot-2.png".
        deleteSlotFiles(directory_, prefix);
        fs::rename(copy, directory_ / name, error);
    }
    if (error) {
        // A separate error code, so that the cleanup cannot overwrite the cause reported in the
        // exception.
        std::error_code ignored;
        fs::remove(copy, ignored);
        throw fs::filesystem_error("cannot copy file", image, directory_ / name, error);
    }
    return name;
}

void MediaSlotStore::removeImage(const MediaSlot& slot) const
{
    if (auto file = url(slot)) {
        std::error_code ignored;
        fs::remove(*file, ignored);
    }
}

std::string MediaSlotStore::encode(std::vector<MediaSlot> slots)
{
    sortByIndex(slots);
    auto array = nlohmann::json::array();
    for (const auto& slot : slots)
        array.push_back(slot.toJSON());
    // Replace invalid UTF-8 in a name rather than fail the save of every other slot.
    return array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<MediaSlot>> MediaSlotStore::decode(std::string_view bytes)
{
    try {
        auto parsed = JSONValue::parse(bytes);
        // One bad slot fails the whole array, which load then treats like an unreadable file.
        return JSONValue::allElements(parsed, MediaSlot::fromJSON);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace palomir
