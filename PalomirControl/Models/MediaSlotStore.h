#pragma once

#include "Models/MediaSlot.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// Keeps the slot list in "slots.json" and every slot's media file in one folder. File operations
// run synchronously on the calling thread.
class MediaSlotStore {
public:
    // The extensions (lower case, no dot) that count as movie files.
    static const std::set<std::string>& movieExtensions();

    // The application's store: "Slides" in the model-file folder (the private per-user fallback
    // when that cannot be made). The folder is created; a failure to do so is ignored.
    static MediaSlotStore resolved();

    // A store on any folder. Nothing is created.
    explicit MediaSlotStore(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }
    const std::filesystem::path& listURL() const { return listURL_; }

    // The stored list sorted by index, or the four default slots when there is no file, it cannot
    // be read or decoded, or it holds no slot. Never fails. A file that exists but cannot be
    // decoded is kept aside by the next save rather than lost.
    std::vector<MediaSlot> load();

    // Writes the list sorted by index, atomically. Throws std::filesystem::filesystem_error when
    // the file cannot be written.
    void save(const std::vector<MediaSlot>& slots);

    // The slot's media file, or none for an empty slot (or a stored name that is not a plain file
    // name inside the folder).
    std::optional<std::filesystem::path> url(const MediaSlot& slot) const;

    // Copies the chosen file into the folder as "slot-<index>.<ext>" (ext keeps its case; "png"
    // when the file has none), replacing whatever the slot stored before, and returns the name.
    // Throws std::filesystem::filesystem_error when the copy fails; the folder is then unchanged.
    std::string store(const std::filesystem::path& image, const MediaSlot& slot) const;

    // Deletes the slot's media file, if any; failures are ignored. The slot itself is unchanged.
    void removeImage(const MediaSlot& slot) const;

    // The "slots.json" coding: a pretty-printed array with sorted keys; decode never throws and
    // answers none for anything but a well-formed array of slots.
    static std::string encode(std::vector<MediaSlot> slots);
    static std::optional<std::vector<MediaSlot>> decode(std::string_view bytes);

    // Slides 1 to 4: fresh ids, no file, holding slides, no panel key.
    static std::vector<MediaSlot> defaultSlots();

private:
    std::filesystem::path directory_;
    std::filesystem::path listURL_;
    // Set when load() met a file it could not decode; the next save keeps that file aside once.
    bool keepAsidePending_ = false;
};

} // namespace palomir
