#include "Support/FileUtil.h"

#include <cerrno>
#include <cstdio>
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

// Fills a private temporary file beside `path` and moves it there once flushed, replacing what is
// there or, without `replace`, only when nothing is.
template <typename Fill>
bool writeThroughTemporary(const std::filesystem::path& path, bool replace, Fill fill)
{
    std::string tmpl = path.string() + ".XXXXXX";
    UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (!fd)
        return false;
    bool ok = ::fchmod(fd.get(), kFileMode) == 0 && fill(fd.get()) && ::fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (ok && ::renameat2(AT_FDCWD, tmpl.c_str(), AT_FDCWD, path.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0)
        return true;
    ::unlink(tmpl.c_str());
    return false;
}

bool copyAll(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n))))
            return false;
    }
}

// The folder, when it is ours, without any permission for group and others.
bool makePrivate(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::getuid() || (st.st_mode & 077) == 0)
        return true;
    return ::chmod(path.c_str(), st.st_mode & ~mode_t(077)) == 0;
}

} // namespace

bool atomicWrite(const std::filesystem::path& path, std::string_view bytes)
{
    return writeThroughTemporary(path, true, [bytes](int fd) { return writeAll(fd, bytes); });
}

bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace)
{
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return writeThroughTemporary(to, replace, [&source](int fd) { return copyAll(source.get(), fd); });
}

UniqueFd createExclusive(const std::filesystem::path& path)
{
    // The umask only takes bits away, and this mode has none for others to lose.
    return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
}

UniqueFd openForAppend(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd.get(), st.st_mode & ~mode_t(077));
    return fd;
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

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

bool ensureDirectory(const std::filesystem::path& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return true;
    if (path.has_parent_path() && path.parent_path() != path && !ensureDirectory(path.parent_path()))
        return false;
    if (::mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST)
        return std::filesystem::is_directory(path, ec);
    return false;
}

bool ensurePrivateDirectory(const std::filesystem::path& path)
{
    return ensureDirectory(path) && makePrivate(path);
}

} // namespace palomir::FileUtil
