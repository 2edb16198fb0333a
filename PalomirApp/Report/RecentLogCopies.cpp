/*
 * Walks the log folder once and writes redacted copies of the matching logs into the report's
 * folder. Each entry has to pass the name and date checks before its contents are read, cut to a
 * line boundary and redacted. A failure at one entry moves on to the next.
 */
#include "Report/RecentLogCopies.h"

#include "Report/ReportRedactor.h"
#include "Support/FileUtil.h"

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace palomir {

namespace {

bool isApplicationLogName(std::string_view name)
{
    return name.starts_with("Palomir") || name.starts_with("palomir");
}

bool changedSince(const std::filesystem::path& path, std::chrono::system_clock::time_point cutOff)
{
    struct stat info {};
    // lstat describes the entry itself, so a link is refused even when it points to a regular
    // file.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return changed > cutOff;
}

// The log's last kMaxLogBytes from the first line that starts within them, so no secret is cut
// in two where a rule would no longer see it.
std::optional<std::string> recentLogText(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    auto text = FileUtil::readTail(path, RecentLogCopies::kMaxLogBytes);
    // A log of exactly kMaxLogBytes was read whole, so its first line stays; only a longer one can
    // start mid-line.
    if (text && size > RecentLogCopies::kMaxLogBytes) {
        // A tail "abc\ndef" becomes "def"; one without any line break is a single fragment and
        // leaves an empty copy.
        const auto lineEnd = text->find('\n');
        text->erase(0, lineEnd == std::string::npos ? text->size() : lineEnd + 1);
    }
    return text;
}

} // namespace

void RecentLogCopies::copy(const std::filesystem::path& logs, const std::filesystem::path& into,
                           std::chrono::system_clock::time_point now)
{
    const auto cutOff = now - kMaxAge;
    std::size_t copied = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(logs, error)) {
        if (copied == kMaxCopies)
            return;
        const auto name = entry.path().filename().string();
        if (!isApplicationLogName(name) || !changedSince(entry.path(), cutOff))
            continue;
        const auto text = recentLogText(entry.path());
        if (!text)
            continue;
        // Only a written copy counts, so a failed one does not use up a place.
        if (FileUtil::atomicWrite(into / name, ReportRedactor::redact(*text)))
            ++copied;
    }
}

} // namespace palomir
