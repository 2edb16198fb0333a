#include "Models/RecordingScheduleStore.h"

#include "Support/FileUtil.h"
#include "Support/JSONValue.h"
#include "System/PlatformPaths.h"
#include "System/UnreadableFileCopy.h"

#include <system_error>

namespace palomir {

namespace {

// Far beyond any real list of schedules; a larger file is treated as damaged.
constexpr std::uint64_t kMaxFileBytes = 16ull * 1024 * 1024;
constexpr int kIndent = 2;

} // namespace

RecordingScheduleStore RecordingScheduleStore::resolved()
{
    // applicationSupport() creates the folder, else gives the private per-user fallback, else
    // nothing: an empty url then makes every save fail instead of writing to the working folder.
    auto folder = PlatformPaths::applicationSupport();
    return RecordingScheduleStore(folder.empty() ? std::filesystem::path() : folder / kFileName);
}

std::string RecordingScheduleStore::encode(const std::vector<RecordingSchedule>& schedules)
{
    auto array = nlohmann::json::array();
    for (const auto& schedule : schedules)
        array.push_back(schedule.toJSON());
    // nlohmann objects keep their keys sorted. A name with broken UTF-8 is repaired, not thrown.
    return array.dump(kIndent, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<std::vector<RecordingSchedule>> RecordingScheduleStore::decode(std::string_view text)
{
    return JSONValue::allElements(nlohmann::json::parse(text, nullptr, false), RecordingSchedule::fromJSON);
}

std::vector<RecordingSchedule> RecordingScheduleStore::load() const
{
    if (url_.empty())
        return {};
    auto text = FileUtil::readFile(url_, kMaxFileBytes);
    auto schedules = text ? decode(*text) : std::nullopt;
    return schedules ? std::move(*schedules) : std::vector<RecordingSchedule>();
}

bool RecordingScheduleStore::keepDamagedFile() const
{
    std::error_code ec;
    auto size = std::filesystem::file_size(url_, ec);
    // Nothing there, or nothing in it: nothing to keep.
    if (ec || size == 0)
        return true;
    auto text = FileUtil::readFile(url_, kMaxFileBytes);
    if (text && decode(*text))
        return true;
    // Refusing the save when no copy can be made keeps the operator's schedules on disk.
    return UnreadableFileCopy::keep(url_).has_value();
}

bool RecordingScheduleStore::save(const std::vector<RecordingSchedule>& schedules) const
{
    if (url_.empty() || !keepDamagedFile())
        return false;
    return FileUtil::atomicWrite(url_, encode(schedules));
}

} // namespace palomir
