#pragma once

// Header only, for the benchmarks that record takes of the capture-card simulator under load.

#include "DeckLink/DeckLinkLibrary.h"

#include <nlohmann/json.hpp>

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace palomir::bench {

// The machine's one-minute load average.
inline double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = 0;
    file >> load;
    return load;
}

// `count` busy loops (`yes > /dev/null`), each pinned to a core of its own from the first when
// `pinned`, started and ended by their own PIDs when this goes.
class BusyLoops {
public:
    explicit BusyLoops(int count, bool pinned = false)
    {
        for (int i = 0; i < count; ++i) {
            const char* argv[] = {"sh", "-c", "exec yes > /dev/null", nullptr};
            pid_t pid = -1;
            if (::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
                continue;
            if (pinned) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(i, &one);
                ::sched_setaffinity(pid, sizeof one, &one);
            }
            pids_.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> pids_;
};

// One command to the capture-card simulator; -1 without it.
inline int simulator(const nlohmann::json& command)
{
    using Command = int (*)(const char*);
    auto run = reinterpret_cast<Command>(DeckLinkLibrary::shared().symbol("palomirsim_command"));
    return run ? run(command.dump().c_str()) : -1;
}

// A folder for takes under /tmp, removed with what is left in it when this goes.
class TakesFolder {
public:
    explicit TakesFolder(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TakesFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TakesFolder(const TakesFolder&) = delete;
    TakesFolder& operator=(const TakesFolder&) = delete;

    std::filesystem::path path;
};

} // namespace palomir::bench
