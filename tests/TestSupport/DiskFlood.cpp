#include "TestSupport/DiskFlood.h"

#include <csignal>
#include <string>
#include <system_error>

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace palomir::test {

DiskFlood::DiskFlood(const std::filesystem::path& folder, int gibibytes) : file_(folder / "disk-flood")
{
    // A group of its own, so the shell and its dd end together; on the idle class, so it takes only
    // processor time nothing else wants: the disk waits it causes are the point, not its copying.
    const std::string loop = "while :; do dd if=/dev/zero of='" + file_.string() + "' bs=4M count="
                             + std::to_string(gibibytes * 256) + " status=none; done";
    const char* argv[] = {"/bin/sh", "-c", loop.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSCHEDULER);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setschedpolicy(&attributes, SCHED_IDLE);
    const sched_param idle {};
    posix_spawnattr_setschedparam(&attributes, &idle);
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv), environ) == 0)
        group_ = child;
    posix_spawnattr_destroy(&attributes);
}

DiskFlood::~DiskFlood()
{
    if (group_ > 0) {
        ::kill(-group_, SIGKILL);
        int status = 0;
        ::waitpid(group_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

} // namespace palomir::test
