#include "Support/FileUtil.h"

#include <cerrno>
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
    return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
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

} // namespace palomir::FileUtil
