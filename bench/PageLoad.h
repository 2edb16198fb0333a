#pragma once

#include "TestSupport/MainLoop.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace palomir::bench {

// What a page shown to the operator may cost the main thread, in CPU milliseconds a second.
constexpr double kPageBudgetMillisecondsPerSecond = 40;

// The two window sizes a page is held to its budget at: the smallest main window and a full-HD
// screen's.
inline const std::array<QSize, 2> kPageSizes {QSize(1280, 760), QSize(1920, 1080)};

// How long each measured round of a page lasts: 30 s, or PALOMIR_PAGE_BENCH_SECONDS for a quick look.
inline std::chrono::seconds pageRound()
{
    const char* text = std::getenv("PALOMIR_PAGE_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 30);
}

// The calling thread as the kernel accounts it: CPU time (user and system, in clock ticks) and the
// times it went to sleep and was woken.
struct KernelThreadUse {
    double cpuMilliseconds = 0;
    double wakeUps = 0;

    static KernelThreadUse now()
    {
        const std::string task = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/";
        KernelThreadUse use;
        std::ifstream statFile(task + "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // The fields after the name in parentheses, which may hold spaces: utime and stime are the
        // 14th and 15th of the whole line, the 12th and 13th after the state.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i)
            if (i >= 12)
                ticks += std::stod(field);
        use.cpuMilliseconds = ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
        std::ifstream status(task + "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                use.wakeUps = std::stod(line.substr(line.find(':') + 1));
        return use;
    }
};

// The machine's load average over the last minute: the machine is shared, so each figure is read
// beside it.
inline double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// The page as the operator sees it: on the X server DISPLAY names (Xvfb on a machine without a
// screen), where every paint is also handed to the server; Qt's offscreen platform, which hands
// nothing on, only without one. QT_QPA_PLATFORM, when set, wins. Before the application is made.
inline void showPagesOnTheDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
}

// A round of a page: the main thread's CPU milliseconds and wake-ups a second as the kernel counts
// them, and the load average as the round ended.
struct PageLoad {
    double mainThread = 0;
    double wakeUps = 0;
    double load = 0;
};

// Shows `window` at `size`, lets it settle, then runs the application's own event loop (which sleeps
// until its next event) for `round`.
inline PageLoad pageLoad(QWidget& window, QSize size, std::chrono::seconds round)
{
    using namespace std::chrono_literals;
    window.resize(size);
    window.show();
    test::runEventsUntil([] { return false; }, 1s);
    const KernelThreadUse began = KernelThreadUse::now();
    QEventLoop loop;
    QTimer::singleShot(round, &loop, &QEventLoop::quit);
    loop.exec();
    const KernelThreadUse ended = KernelThreadUse::now();
    const double seconds = std::chrono::duration<double>(round).count();
    return {(ended.cpuMilliseconds - began.cpuMilliseconds) / seconds, (ended.wakeUps - began.wakeUps) / seconds,
            loadAverage()};
}

// Measures `page` at every size of kPageSizes and reports each against the budget, as counters
// named by the size ("1280x760_ms_per_s", its wake-ups and the load beside it), with a line on
// standard error for each.
template <typename ShowPage>
void reportPageAtEverySize(benchmark::State& state, QWidget& window, const char* name, ShowPage showPage)
{
    for (const QSize& size : kPageSizes) {
        showPage();
        const PageLoad load = pageLoad(window, size, pageRound());
        const std::string key = std::to_string(size.width()) + "x" + std::to_string(size.height());
        state.counters[key + "_ms_per_s"] = load.mainThread;
        state.counters[key + "_wakeups_per_s"] = load.wakeUps;
        state.counters[key + "_load"] = load.load;
        std::fprintf(stderr,
                     "%s at %s on %s: main thread %.1f ms/s of a %.0f ms/s budget (%s), woken %.0f times a "
                     "second, load average %.1f\n",
                     name, key.c_str(), qUtf8Printable(QGuiApplication::platformName()), load.mainThread,
                     kPageBudgetMillisecondsPerSecond,
                     load.mainThread <= kPageBudgetMillisecondsPerSecond ? "within" : "OVER", load.wakeUps, load.load);
    }
    state.counters["budget_ms_per_s"] = kPageBudgetMillisecondsPerSecond;
}

} // namespace palomir::bench
