#include "System/PalomirDiagnostics.h"

#include "Support/FileUtil.h"
#include "Support/ThreadName.h"
#include "Support/Trace.h"
#include "Support/UniqueFd.h"
#include "System/PlatformPaths.h"
#include "System/SettingsStore.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cxxabi.h>
#include <deque>
#include <exception>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unistd.h>

namespace palomir {

namespace {

constexpr const char* kLogName = "palomir-diagnostics.log";
constexpr int kMaxStackFrames = 64;


std::string timestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void trimIfNeeded(const std::filesystem::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return;
    if (static_cast<std::uintmax_t>(st.st_size) <= PalomirDiagnostics::kTrimThreshold)
        return;
    // The cut falls at the byte position, not at a line start.
    if (auto tail = FileUtil::readTail(file, PalomirDiagnostics::kTrimmedSize))
        FileUtil::atomicWrite(file, *tail);
}

// The log's lines on their way to the file: any thread queues them, a thread of the log's own
// writes them in order, so a caller never waits on the disk (each line opens, writes and closes the
// file, and a trim rewrites and syncs it). flush() writes what is queued on the calling thread, for
// the moments the writer cannot be waited for: an abort, an exit. Never destroyed, so a line written
// while the process ends still finds it.
class DiagnosticsQueue {
public:
    // Beyond this many lines waiting, the caller writes them itself rather than queue more.
    static constexpr std::size_t kMaxQueuedLines = 4096;

    static DiagnosticsQueue& shared()
    {
        static auto* queue = new DiagnosticsQueue;
        return *queue;
    }

    // `text` is escaped already. A repeatable line equal to the line queued just before is counted
    // instead; the count is queued before any other line.
    void append(std::filesystem::path file, std::string stamp, std::string text, bool repeatable)
    {
        {
            std::lock_guard lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            if (repeatable && folded_ && *folded_ == text) {
                ++repeats_;
                lastRepeat_ = std::move(stamp);
                if (repeats_ < PalomirDiagnostics::kMaxFoldedRepeats
                    && now - foldStart_ < PalomirDiagnostics::kFoldWindow)
                    return;
                queueRepeatsLocked();
            } else {
                queueRepeatsLocked();
                folded_ = repeatable ? std::optional<std::string>(text) : std::nullopt;
                foldFile_ = file;
                foldStart_ = now;
                queueLocked(std::move(file), stamp + " " + text + "\n");
            }
            if (lines_.size() <= kMaxQueuedLines && startWriterLocked()) {
                queued_.notify_one();
                return;
            }
        }
        writeQueued();
    }

    // Writes every line queued so far, and the count of the repeats not yet written, before it
    // returns, on the calling thread.
    void flush()
    {
        {
            std::lock_guard lock(mutex_);
            queueRepeatsLocked();
        }
        writeQueued();
    }

    void writeQueued()
    {
        std::lock_guard fileLock(fileMutex_);
        while (auto line = take()) {
            write(*line);
            std::lock_guard lock(mutex_);
            ++written_;
            wrote_.notify_all();
        }
    }

    // Has the writer put every line queued so far in the file, waiting at most `limit` for it; false
    // when lines were still on their way. The caller never touches the file itself, so a disk that
    // holds the writer holds it no longer than that. Without a writer it writes them itself.
    bool flushWithin(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        queueRepeatsLocked();
        const std::uint64_t target = appended_;
        if (!startWriterLocked()) {
            lock.unlock();
            writeQueued();
            return true;
        }
        queued_.notify_one();
        return wrote_.wait_for(lock, limit, [this, target] { return written_ >= target; });
    }

private:
    struct Line {
        std::filesystem::path file;
        std::string entry;
    };

    void queueLocked(std::filesystem::path file, std::string entry)
    {
        lines_.push_back({std::move(file), std::move(entry)});
        ++appended_;
    }

    // The run goes on: later repeats are counted afresh.
    void queueRepeatsLocked()
    {
        if (repeats_ == 0)
            return;
        queueLocked(foldFile_, lastRepeat_ + " … repeated " + std::to_string(repeats_)
                                   + (repeats_ == 1 ? " time\n" : " times\n"));
        repeats_ = 0;
        foldStart_ = std::chrono::steady_clock::now();
    }

    DiagnosticsQueue()
    {
        std::atexit([] { shared().flushWithin(PalomirDiagnostics::kExitFlushLimit); });
        // A forked child has no writer thread, and may have been forked while the writer held the
        // file's lock or waited: it starts them afresh, keeping the lines queued so far.
        ::pthread_atfork([] { shared().mutex_.lock(); }, [] { shared().mutex_.unlock(); },
                         [] {
                             DiagnosticsQueue& queue = shared();
                             new (&queue.fileMutex_) std::mutex;
                             new (&queue.queued_) std::condition_variable;
                             queue.writerStarted_ = false;
                             // A line the parent's writer had taken never reaches the child's file.
                             queue.written_ = queue.appended_ - queue.lines_.size();
                             new (&queue.wrote_) std::condition_variable;
                             queue.mutex_.unlock();
                         });
    }

    // True when the writer runs; false when no thread could be made (the caller then writes).
    bool startWriterLocked()
    {
        if (writerStarted_)
            return true;
        try {
            std::thread([this] { run(); }).detach();
            writerStarted_ = true;
        } catch (const std::system_error&) {
        }
        return writerStarted_;
    }

    void run()
    {
        ThreadName::setCurrent("diagnostics-log");
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, [this] { return !lines_.empty(); });
            }
            writeQueued();
        }
    }

    std::optional<Line> take()
    {
        std::lock_guard lock(mutex_);
        if (lines_.empty())
            return std::nullopt;
        Line line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

    static void write(const Line& line)
    {
        if (!FileUtil::ensurePrivateDirectory(line.file.parent_path()))
            return;
        UniqueFd fd = FileUtil::openForAppend(line.file);
        if (!fd || !writeAll(fd.get(), line.entry) || ::close(fd.release()) != 0)
            return;
        trimIfNeeded(line.file);
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Line> lines_;
    // Lines queued and written (or given up on) since the start: flushWithin's measure.
    std::uint64_t appended_ = 0;
    std::uint64_t written_ = 0;
    std::condition_variable wrote_;
    bool writerStarted_ = false;
    // The repeatable line queued last, while no other line has come since; its repeats not yet
    // written, the last one's time stamp, and when their counting began.
    std::optional<std::string> folded_;
    std::filesystem::path foldFile_;
    std::uint64_t repeats_ = 0;
    std::string lastRepeat_;
    std::chrono::steady_clock::time_point foldStart_;
    // Held while lines are written, so lines reach the file in the order they were queued.
    std::mutex fileMutex_;
};

std::string demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string callStack()
{
    void* frames[kMaxStackFrames];
    int count = ::backtrace(frames, kMaxStackFrames);
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string stack;
    for (int i = 0; symbols && i < count; ++i) {
        if (i > 0)
            stack += " | ";
        stack += symbols.get()[i];
    }
    return stack;
}

[[noreturn]] void terminateHandler()
{
    std::string name = "std::terminate";
    std::string reason;
    if (auto current = std::current_exception()) {
        if (const std::type_info* type = abi::__cxa_current_exception_type())
            name = demangle(type->name());
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
        }
    }
    PalomirDiagnostics::recordUncaughtException(name, reason, callStack());
    std::abort();
}

// What install() found: the previous run left the marker set.
std::atomic<bool> previousRunUnclean {false};

} // namespace

std::filesystem::path PalomirDiagnostics::logFile()
{
    return PlatformPaths::logs() / kLogName;
}

std::string PalomirDiagnostics::escape(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (byte < 0x20)
            out.append({'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]});
        else
            out += c;
    }
    return out;
}

void PalomirDiagnostics::note(std::string_view text, bool traceOnly)
{
    if (traceOnly && !Trace::enabled())
        return;
    append(text);
}

void PalomirDiagnostics::append(std::string_view line)
{
    DiagnosticsQueue::shared().append(logFile(), timestamp(), escape(line), false);
}

void PalomirDiagnostics::appendRepeatable(std::string_view line)
{
    DiagnosticsQueue::shared().append(logFile(), timestamp(), escape(line), true);
}

void PalomirDiagnostics::flush()
{
    DiagnosticsQueue::shared().flush();
}

bool PalomirDiagnostics::flushBeforeExit()
{
    return DiagnosticsQueue::shared().flushWithin(kExitFlushLimit);
}

void PalomirDiagnostics::install()
{
    append(std::string("launch version=") + PALOMIR_VERSION + " pid=" + std::to_string(::getpid()));
    auto& settings = SettingsStore::shared();
    previousRunUnclean = settings.boolValue(kRunActiveKey).value_or(false);
    if (previousRunUnclean)
        append("previous-run ended without clean shutdown (possible crash or force quit)");
    settings.setBool(kRunActiveKey, true);
    std::set_terminate(terminateHandler);
}

bool PalomirDiagnostics::previousRunEndedUncleanly()
{
    return previousRunUnclean;
}

void PalomirDiagnostics::markCleanShutdown()
{
    SettingsStore::shared().setBool(kRunActiveKey, false);
    append("clean-shutdown");
    // The process ends next: the log is whole before it does, unless the disk holds it.
    flushBeforeExit();
}

void PalomirDiagnostics::recordUncaughtException(std::string_view name, std::string_view reason,
                                                 std::string_view stack)
{
    append(std::string("uncaught-exception name=").append(name).append(" reason=").append(reason.empty() ? "none" : reason));
    append(std::string("uncaught-exception stack=").append(stack));
    // The process aborts next: the lines must be in the file first, unless the disk holds them.
    flushBeforeExit();
}

} // namespace palomir
