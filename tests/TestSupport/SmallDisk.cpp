#include "TestSupport/SmallDisk.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <system_error>

namespace palomir::test {

std::optional<std::string> SmallDisk::unavailable()
{
    if (::geteuid() != 0)
        return "mounting a small disk needs root";
    return std::nullopt;
}

bool SmallDisk::mount(const std::filesystem::path& folder, std::uint64_t bytes)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Private propagation first, so the mount cannot reach the namespace we came from.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    return ::mount("palomir-small-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

} // namespace palomir::test
