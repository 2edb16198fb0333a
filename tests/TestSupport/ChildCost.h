#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
    // Over a window only: the switches off the CPU and the moves between CPUs of all its threads.
    double contextSwitches = 0;
    double migrations = 0;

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
    // Read from each thread's scheduler figures, in nanoseconds rather than clock ticks, so a
    // process that costs a few milliseconds a second is resolved within seconds.
    static ChildCost during(const std::function<int()>& work, std::chrono::milliseconds skip,
                            std::chrono::milliseconds span)
    {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(work());
        std::this_thread::sleep_until(start + skip);
        const auto from = ThreadTotals::of(pid);
        std::this_thread::sleep_until(start + skip + span);
        const auto to = ThreadTotals::of(pid);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool ran = from.threads > 0 && to.threads > 0 && to.cpu >= from.cpu;
        ChildCost cost {std::chrono::duration<double>(span).count(), ran ? to.cpu - from.cpu : 0,
                        ran && WIFEXITED(status) && WEXITSTATUS(status) == 0};
        cost.contextSwitches = to.contextSwitches - from.contextSwitches;
        cost.migrations = to.migrations - from.migrations;
        return cost;
    }

    // Sums over the threads a running process has now (no thread comes or goes in a steady state).
    struct ThreadTotals {
        int threads = 0;
        double cpu = 0; // seconds
        double contextSwitches = 0;
        double migrations = 0;

        static ThreadTotals of(pid_t pid)
        {
            ThreadTotals totals;
            std::error_code error;
            for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
                std::ifstream schedstat(task.path() / "schedstat");
                double nanoseconds = 0;
                if (!(schedstat >> nanoseconds))
                    continue;
                ++totals.threads;
                totals.cpu += nanoseconds / 1e9;
                totals.contextSwitches += field(task.path() / "status", "voluntary_ctxt_switches:")
                    + field(task.path() / "status", "nonvoluntary_ctxt_switches:");
                totals.migrations += field(task.path() / "sched", "se.nr_migrations");
            }
            return totals;
        }

        // The number after `name` on its line of a /proc text file (after any ':'); 0 without one.
        static double field(const std::filesystem::path& file, const std::string& name)
        {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) {
                if (!line.starts_with(name))
                    continue;
                std::istringstream rest(line.substr(name.size()));
                std::string word;
                while (rest >> word)
                    if (word != ":")
                        return std::stod(word);
            }
            return 0;
        }
    };
};

} // namespace palomir::test
