#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace palomir {

// The operator's record of every command frame a panel sent: one line per frame, time stamp, code
// and bytes in hex, in <logs>/atem-panel.log. Written whatever the trace switch says, on a serial
// worker of its own; every failure is ignored so a full or read-only disk never touches the panels.
class ATEMPanelLog {
public:
    // A log larger than this at the first frame of a run is from earlier runs: discarded.
    static constexpr std::uintmax_t discardAtStartSize = 262'144;
    // A host that keeps sending frames must not fill the disk: past this the file starts anew.
    static constexpr std::uintmax_t discardWhileRunningSize = 4 * 1'024 * 1'024;
    static constexpr const char* fileName = "atem-panel.log";

    // Returns at once; the line is formatted here and written later, in the order handed over.
    // Keep-alive, tally, clock and lock chatter is not logged.
    static void record(std::string_view code, std::span<const std::uint8_t> data);

    // "2025-03-04T09:15:02.137Z  CPgI  [00 00 00 03]\n"
    static std::string line(std::string_view code, std::span<const std::uint8_t> data,
                            std::chrono::system_clock::time_point at);
    // Two lower-case digits per byte, separated by single spaces.
    static std::string hex(std::span<const std::uint8_t> bytes);
    static bool isSkipped(std::string_view code);

    // Blocks until every line handed over so far has been written (or dropped).
    static void drain();

private:
    static const std::optional<std::filesystem::path>& location();
    static void write(const std::filesystem::path& file, const std::string& line);
};

} // namespace palomir
