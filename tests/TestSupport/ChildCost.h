#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace palomir::test {

// What running `work` in a child process cost: wall seconds, CPU seconds of the child and every
// thread it ran (its usage), and whether it ended with status 0. Benchmarks time a whole process
// this way beside a peer tool run the same way, whole or over a window of its run.
struct ChildCost {
    double seconds = 0;
    double cpu = 0;
    bool succeeded = false;

    static ChildCost of(const std::function<int()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(work());
        int status = 0;
        rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                sec(usage.ru_utime) + sec(usage.ru_stime), WIFEXITED(status) && WEXITSTATUS(status) == 0};
    }

    // The same, counted only from `skip` after the start until `span` later, so a start-up and a
    // hand-shake stay out of a steady-state figure: `work` must still run at the end of the span.
    static ChildCost during(const std::function<int()>& work, std::chrono::milliseconds skip,
                            std::chrono::milliseconds span)
    {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(work());
        std::this_thread::sleep_until(start + skip);
        const double from = cpuSoFar(pid);
        std::this_thread::sleep_until(start + skip + span);
        const double to = cpuSoFar(pid);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool ran = from >= 0 && to >= from;
        return {std::chrono::duration<double>(span).count(), ran ? to - from : 0,
                ran && WIFEXITED(status) && WEXITSTATUS(status) == 0};
    }

    // CPU seconds of every thread of a running process; negative once it has gone.
    static double cpuSoFar(pid_t pid)
    {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(file, line) || line.rfind(')') == std::string::npos)
            return -1;
        // After the name: state and ten more fields, then user and system time in clock ticks.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string skipped;
        for (int field = 0; field < 11; ++field)
            fields >> skipped;
        double user = 0, system = 0;
        if (!(fields >> user >> system))
            return -1;
        return (user + system) / double(::sysconf(_SC_CLK_TCK));
    }
};

} // namespace palomir::test
