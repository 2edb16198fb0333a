#include "System/PalomirDiagnostics.h"

#include "Support/FileUtil.h"
#include "Support/Trace.h"
#include "Support/UniqueFd.h"
#include "System/PlatformPaths.h"
#include "System/SettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace palomir {

namespace {

constexpr const char* kLogName = "palomir-diagnostics.log";
constexpr int kMaxStackFrames = 64;

std::mutex& writeLock()
{
    static std::mutex lock;
    return lock;
}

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
    std::string entry = timestamp() + " " + escape(line) + "\n";
    auto file = logFile();
    std::lock_guard lock(writeLock());
    if (!FileUtil::ensurePrivateDirectory(file.parent_path()))
        return;
    UniqueFd fd = FileUtil::openForAppend(file);
    if (!fd || !writeAll(fd.get(), entry) || ::close(fd.release()) != 0)
        return;
    trimIfNeeded(file);
}

void PalomirDiagnostics::install()
{
    append(std::string("launch version=") + PALOMIR_VERSION + " pid=" + std::to_string(::getpid()));
    auto& settings = SettingsStore::shared();
    if (settings.boolValue(kRunActiveKey).value_or(false))
        append("previous-run ended without clean shutdown (possible crash or force quit)");
    settings.setBool(kRunActiveKey, true);
    std::set_terminate(terminateHandler);
}

void PalomirDiagnostics::markCleanShutdown()
{
    SettingsStore::shared().setBool(kRunActiveKey, false);
    append("clean-shutdown");
}

void PalomirDiagnostics::recordUncaughtException(std::string_view name, std::string_view reason,
                                                 std::string_view stack)
{
    append(std::string("uncaught-exception name=").append(name).append(" reason=").append(reason.empty() ? "none" : reason));
    append(std::string("uncaught-exception stack=").append(stack));
}

} // namespace palomir
