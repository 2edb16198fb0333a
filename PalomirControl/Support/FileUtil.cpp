#include "Support/FileUtil.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace palomir::FileUtil {

namespace {

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> readFrom(int fd, off_t offset, std::uint64_t count)
{
    std::string out(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, out.data() + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

bool copyAll(int from, int to)
{
    constexpr std::size_t kChunk = 64 * 1024;
    std::string buffer(kChunk, '\0');
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            return false;
    }
}

std::string localStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    char text[32] = {};
    if (!::localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local) == 0)
        return "unknown";
    return text;
}

} // namespace

bool atomicWrite(const std::filesystem::path& path, std::string_view bytes, mode_t mode)
{
    std::string tmpl = path.string() + ".XXXXXX";
    UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (!fd)
        return false;
    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (ok && ::rename(tmpl.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(tmpl.c_str());
    return false;
}

UniqueFd createExclusive(const std::filesystem::path& path, mode_t mode)
{
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::uint64_t maxBytes)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return std::nullopt;
    return readFrom(fd.get(), 0, static_cast<std::uint64_t>(st.st_size));
}

std::optional<std::string> readTail(const std::filesystem::path& path, std::uint64_t bytes)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t count = size < bytes ? size : bytes;
    return readFrom(fd.get(), static_cast<off_t>(size - count), count);
}

bool ensureDirectory(const std::filesystem::path& path, mode_t mode)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return true;
    if (path.has_parent_path() && path.parent_path() != path && !ensureDirectory(path.parent_path(), mode))
        return false;
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return std::filesystem::is_directory(path, ec);
    return false;
}

std::optional<std::filesystem::path> keepUnreadableCopy(const std::filesystem::path& path)
{
    // Several damaged copies within one second are possible only by hand; the bound keeps a loop
    // over taken names finite.
    constexpr int kMaxNameAttempts = 100;
    UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string base = path.stem().string() + ".unreadable-" + localStamp();
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        std::string suffix = attempt == 1 ? std::string() : "-" + std::to_string(attempt);
        auto copy = path.parent_path() / (base + suffix + path.extension().string());
        UniqueFd target = createExclusive(copy, st.st_mode & 0777);
        if (!target) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        bool ok = copyAll(source.get(), target.get()) && ::fsync(target.get()) == 0;
        ok = ::close(target.release()) == 0 && ok;
        if (ok)
            return copy;
        ::unlink(copy.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace palomir::FileUtil
