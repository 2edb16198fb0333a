#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace palomir {

// The one diagnostics log of the process: time-stamped single lines in
// $XDG_STATE_HOME/Palomir/palomir-diagnostics.log, trimmed to its last 1,000,000 bytes once it
// passes 2,000,000. Also keeps the crash marker `palomirRunActive` in the settings store.
// Every operation may be called from any thread and never throws. Lines are written in order on a
// thread of the log's own, so no caller waits on the disk; flush() puts them in the file at once,
// and the process's exit and the uncaught-exception record have them written first, for a bounded
// time.
class PalomirDiagnostics {
public:
    static constexpr std::uintmax_t kTrimThreshold = 2'000'000;
    static constexpr std::uintmax_t kTrimmedSize = 1'000'000;
    static constexpr const char* kRunActiveKey = "palomirRunActive";
    static constexpr std::chrono::seconds kExitFlushLimit {2};
    // A run of one repeated line is written as its first line and then, at the latest after this
    // long or this many repeats, the count so far.
    static constexpr std::chrono::seconds kFoldWindow {60};
    static constexpr std::uint64_t kMaxFoldedRepeats = 10'000;

    // With traceOnly false always writes one line; with traceOnly true only while PALOMIR_TRACE is
    // present in the environment (read at each call).
    static void note(std::string_view text, bool traceOnly = false);

    // Queues one line: time stamp (taken now), blank, the text with control characters escaped,
    // line feed. Returns before the line is in the file.
    static void append(std::string_view line);
    // As append, for a line a library may say again and again (at every retry while a camera is
    // gone): a line equal to the one queued just before is counted, not queued, and the count is
    // queued as one line "… repeated N times", stamped with the last repeat's time, before the
    // next other line, at a flush, or at kFoldWindow or kMaxFoldedRepeats.
    static void appendRepeatable(std::string_view line);
    // Writes every line queued so far (and the count of a run of repeats) to the file before it
    // returns, on the calling thread: before the log is read.
    static void flush();
    // Before the process ends (an exit, an abort, an end without exit handlers): waits at most
    // kExitFlushLimit for the log's thread to write every line queued so far, so a disk that holds
    // the log never holds the process's end. False when lines were left unwritten.
    static bool flushBeforeExit();

    // At launch: the launch line, the previous-run line when the marker is still set, sets the
    // marker and installs the last-chance handler for uncaught exceptions.
    static void install();
    // The last install() found the marker set: the run before this one did not end cleanly.
    static bool previousRunEndedUncleanly();

    // At a clean exit: clears the marker and writes "clean-shutdown", the log flushed.
    static void markCleanShutdown();

    static std::filesystem::path logFile();

    // Peers' text reaches the log (panel commands, mDNS names): CR, LF and the other C0 controls
    // become \r, \n and \xNN so one entry always stays one line.
    static std::string escape(std::string_view text);

    // The two lines written for an uncaught exception.
    static void recordUncaughtException(std::string_view name, std::string_view reason,
                                        std::string_view stack);
};

} // namespace palomir
