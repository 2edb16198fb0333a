#pragma once

#include "Models/RecordingSchedule.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// Keeps the recording schedules as one JSON array in `schedules.json`, pretty-printed with sorted
// keys. Reads and writes on the caller's thread; callers serialise their own use.
class RecordingScheduleStore {
public:
    static constexpr const char* kFileName = "schedules.json";

    explicit RecordingScheduleStore(std::filesystem::path url) : url_(std::move(url)) {}

    // The store of the file in the application's model folder (created there); never fails.
    static RecordingScheduleStore resolved();

    const std::filesystem::path& url() const { return url_; }

    // The stored list; empty when the file is missing, unreadable or any element fails to decode.
    // A schedule out of range (RecordingSchedule::isWithinRange) is left out, and counted in
    // `leftOut`. Reading never touches the file.
    std::vector<RecordingSchedule> load(std::size_t* leftOut = nullptr) const;

    // Writes the whole list atomically; false (old file in place) when it cannot. A file that is
    // there but cannot be decoded, or holds a schedule out of range, is first copied aside, so
    // one damaged record never costs the operator every schedule.
    bool save(const std::vector<RecordingSchedule>& schedules) const;

    // The file's text form, and back (all or nothing; never throws).
    static std::string encode(const std::vector<RecordingSchedule>& schedules);
    static std::optional<std::vector<RecordingSchedule>> decode(std::string_view text);

private:
    std::filesystem::path url_;
};

} // namespace palomir
