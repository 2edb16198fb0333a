/*
 * Keeps a text record of panel frames without making the caller wait for file writes. A frame
 * passes the skip list, is stamped and turned into hex on the calling thread, and is then posted
 * with its own copy of the path to one serial queue, whose task opens the file, appends and lets
 * go of it again. The path and the start-of-run size check are settled on the first logged frame
 * and kept for the life of the process.
 */
#include "Panels/ATEM/ATEMPanelLog.h"

#include "Support/FileUtil.h"
#include "Support/SerialExecutor.h"
#include "Support/UniqueFd.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <unistd.h>

namespace palomir {

namespace {

constexpr std::array<std::string_view, 15> skippedCodes{
    "TiRq", "LOCK", "PLCK", "CACK", "*sum", "SKDV", "CKDV", "SLdP",
    "SPtM", "SPZS", "Time", "AMLv", "VidM", "TlIn", "TlSr",
};

SerialExecutor& queue()
{
    static SerialExecutor executor("palomir.atem.panel-log");
    return executor;
}

// Floors rather than truncates to whole seconds, so the remainder stays within 0 to 999 ms even
// before the epoch: -0.5 s becomes second -1 plus 500 ms.
std::string stamp(std::chrono::system_clock::time_point at)
{
    const auto sinceEpoch = at.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t whole = seconds.count();
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

} // namespace

bool ATEMPanelLog::isSkipped(std::string_view code)
{
    return code.empty() || std::find(skippedCodes.begin(), skippedCodes.end(), code) != skippedCodes.end();
}

std::string ATEMPanelLog::hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Three characters per byte is one more than needed, since no space precedes the first byte:
    // "00 3f" takes 5 of the 6.
    text.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string ATEMPanelLog::line(std::string_view code, std::span<const std::uint8_t> data,
                               std::chrono::system_clock::time_point at)
{
    // The code is the panel's own bytes: a line feed in it must not forge a second line.
    return stamp(at) + "  " + PalomirDiagnostics::escape(code) + "  [" + hex(data) + "]\n";
}

void ATEMPanelLog::record(std::string_view code, std::span<const std::uint8_t> data)
{
    if (isSkipped(code))
        return;
    const auto& file = location();
    if (!file)
        return;
    // A full queue drops the line rather than holding up the panels.
    queue().post([file = *file, text = line(code, data, std::chrono::system_clock::now())] { write(file, text); });
}

void ATEMPanelLog::drain()
{
    try {
        // The queue runs its tasks in order, so this empty one completes only after the writes
        // posted before it.
        queue().submit([] {}).wait();
    } catch (...) {
    }
}

const std::optional<std::filesystem::path>& ATEMPanelLog::location()
{
    static const std::optional<std::filesystem::path> resolved = [] () -> std::optional<std::filesystem::path> {
        const auto folder = PlatformPaths::logs();
        if (folder.empty())
            return std::nullopt;
        FileUtil::ensurePrivateDirectory(folder);
        std::error_code ignored;
        auto file = folder / fileName;
        // A missing file sets the error code, which skips the discard and still yields a path.
        const auto size = std::filesystem::file_size(file, ignored);
        if (!ignored && size > discardAtStartSize)
            std::filesystem::remove(file, ignored);
        return file;
    }();
    return resolved;
}

void ATEMPanelLog::write(const std::filesystem::path& file, const std::string& line)
{
    std::error_code ignored;
    // Checked before the append, so the file may pass the limit by one line before the next write
    // discards it.
    const auto size = std::filesystem::file_size(file, ignored);
    if (!ignored && size > discardWhileRunningSize)
        std::filesystem::remove(file, ignored);
    UniqueFd fd = FileUtil::openForAppend(file);
    if (!fd)
        return;
    [[maybe_unused]] auto written = ::write(fd.get(), line.data(), line.size());
}

} // namespace palomir
