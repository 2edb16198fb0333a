// The logs folder may hold anything: other programs' files, links, folders, names and bytes of
// any kind. The problem report copies only the application's regular log files, at most ten, each
// readable by the user alone and redacted as the report is.
//
// Input: records of [name length] [name…] [text length: 2, big-endian] [text…]; a name that ends
// in "/" is made a folder, one that starts with "@" a link (named by the rest) to the file before it.
#include "FuzzScratch.h"
#include "Report/RecentLogCopies.h"
#include "Report/ReportRedactor.h"
#include "Support/FileUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

using namespace palomir;
namespace fs = std::filesystem;

namespace {

// The regular files written, by name, with their text.
std::map<std::string, std::string> writeLogs(const fs::path& logs, const std::uint8_t* data, std::size_t size)
{
    std::map<std::string, std::string> written;
    std::string previous;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t nameLength = std::min<std::size_t>(data[at], size - at - 1);
        ++at;
        std::string name(reinterpret_cast<const char*>(data + at), nameLength);
        at += nameLength;
        std::size_t textLength = 0;
        if (at + 2 <= size)
            textLength = std::min<std::size_t>(std::size_t(data[at]) << 8 | data[at + 1], size - at - 2);
        at = std::min(at + 2, size);
        const std::string text(reinterpret_cast<const char*>(data + at), textLength);
        at += textLength;
        std::error_code ignored;
        if (name.ends_with('/') && FileUtil::isPlainFileName(name.substr(0, name.size() - 1))) {
            fs::create_directory(logs / name, ignored);
        } else if (name.starts_with('@') && FileUtil::isPlainFileName(name.substr(1)) && !previous.empty()) {
            fs::create_symlink(logs / previous, logs / name.substr(1), ignored);
        } else if (FileUtil::isPlainFileName(name) && !fs::exists(fs::symlink_status(logs / name, ignored))) {
            if (FileUtil::atomicWrite(logs / name, text))
                written[name] = text;
            previous = name;
        }
    }
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto logs = fuzz::scratch() / "logs";
    const auto into = fuzz::scratch() / "report";
    std::error_code ignored;
    fs::remove_all(logs, ignored);
    fs::remove_all(into, ignored);
    fs::create_directory(logs);
    fs::create_directory(into);
    const auto written = writeLogs(logs, data, size);

    RecentLogCopies::copy(logs, into, std::chrono::system_clock::now());

    std::size_t copies = 0;
    std::size_t eligible = 0;
    for (const auto& [name, text] : written)
        eligible += name.starts_with("Palomir") || name.starts_with("palomir");
    for (const auto& entry : fs::directory_iterator(into)) {
        ++copies;
        const auto name = entry.path().filename().string();
        const auto found = written.find(name);
        struct stat info {};
        if (found == written.end() || !(name.starts_with("Palomir") || name.starts_with("palomir"))
            || ::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0777) != 0600)
            std::abort();
        if (FileUtil::readFile(entry.path()) != ReportRedactor::redact(found->second))
            std::abort();
    }
    if (copies != std::min(eligible, RecentLogCopies::kMaxCopies))
        std::abort();
    return 0;
}
