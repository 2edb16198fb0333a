#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace palomir::test {

// What running `work` in a child process cost: wall seconds, CPU seconds of the child and every
// thread it ran (its usage), and whether it ended with status 0. Benchmarks time a whole process
// this way beside a peer tool run the same way.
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
};

} // namespace palomir::test
