#include "TestSupport/SmallDisk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace palomir::test {

namespace {

constexpr std::uint64_t kProbeBytes = 1 << 20;

std::string tmpfsOptions(std::uint64_t bytes)
{
    return "size=" + std::to_string(bytes) + ",mode=0755";
}

// 0, or the errno of the step that failed. System calls only: the probe runs it in a forked child.
int mountInOwnNamespace(const char* folder, const char* options)
{
    // Private propagation first, so the mount cannot reach the namespace we came from.
    if (::unshare(CLONE_NEWNS) != 0)
        return errno;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errno;
    if (::mount("palomir-small-disk", folder, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
        return errno;
    return 0;
}

} // namespace

std::optional<std::string> SmallDisk::unavailable()
{
    if (::geteuid() != 0)
        return "mounting a small disk needs root";
    // Tried for real in a child: a container may refuse a mount namespace, and inside a chroot the
    // root is no mount point whose propagation could be made private.
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error)
        / ("palomir-small-disk-probe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder, error);
    const std::string options = tmpfsOptions(kProbeBytes);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(mountInOwnNamespace(folder.c_str(), options.c_str()));
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    std::filesystem::remove(folder, error);
    if (!waited)
        return "no child process to try the mount in";
    if (!WIFEXITED(status))
        return "the child that tried the mount did not end normally";
    if (WEXITSTATUS(status) != 0)
        return "a small disk cannot be mounted here: " + std::system_category().message(WEXITSTATUS(status));
    return std::nullopt;
}

bool SmallDisk::mount(const std::filesystem::path& folder, std::uint64_t bytes)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return mountInOwnNamespace(folder.c_str(), tmpfsOptions(bytes).c_str()) == 0;
}

bool SmallDisk::resize(const std::filesystem::path& folder, std::uint64_t bytes)
{
    const std::string options = tmpfsOptions(bytes);
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

} // namespace palomir::test
