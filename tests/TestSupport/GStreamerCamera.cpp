/*
 * Runs a Python RTSP server as a child process, tied to it by two pipes: the server prints its
 * ports as one JSON line on standard output and ends when its standard input closes. The
 * constructor and restart() both start it through launch(), which sets the ports and, on failure,
 * failure_. pid_ and stdinFd_ describe one server at a time, so stop() has to come before another
 * launch().
 */
#include "TestSupport/GStreamerCamera.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <utility>

namespace palomir::test {

namespace {

constexpr const char* kInterpreter = "/usr/bin/python3";
// GStreamer scans its plug-ins on a first run; later starts take well under a second.
constexpr int kStartMillis = 20'000;
// How long the server gets to end by itself before stop() kills it.
constexpr auto kStopWait = std::chrono::seconds(3);

// Reads one port from the server's line: "open" in {"open": 40001} gives 40001. A missing name
// gives 0, which launch() takes as a failed start.
std::uint16_t portNamed(const std::string& line, const std::string& name)
{
    std::smatch match;
    if (!std::regex_search(line, match, std::regex("\"" + name + "\": ([0-9]+)")))
        return 0;
    return static_cast<std::uint16_t>(std::stoi(match[1]));
}

} // namespace

GStreamerCamera::GStreamerCamera()
{
    // An empty object asks for no particular ports.
    launch("{}");
}

void GStreamerCamera::launch(const std::string& ports)
{
    failure_.clear();
    if (::access(kInterpreter, X_OK) != 0) {
        failure_ = std::string(kInterpreter) + " is missing";
        return;
    }
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the pipe ends themselves out of the server; only the copies made by dup2
    // survive the exec. Were the write end of toChild left open there, closing it in stop() would
    // not end the server's input.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        failure_ = "no pipe";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::execl(kInterpreter, kInterpreter, PALOMIR_RTSP_PEER, "--media", PALOMIR_RTSP_PEER_MEDIA, "--ports",
                ports.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // Nothing is written to this end; holding it open is what keeps the server running.
    stdinFd_ = toChild[1];
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMillis);
    // Gathers output in waits of up to 100 ms until a whole line is there. As the parent's copy of
    // the write end is closed, a child that exits early, such as with 127 after a failed exec,
    // ends the loop at once rather than at the deadline.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry {fromChild[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char chunk[256];
        const auto got = ::read(fromChild[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        line.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fromChild[0]);
    openPort_ = portNamed(line, "open");
    basicPort_ = portNamed(line, "basic");
    digestPort_ = portNamed(line, "digest");
    if (openPort_ == 0 || basicPort_ == 0 || digestPort_ == 0)
        failure_ =
            line.empty() ? "it printed no ports (is gir1.2-gst-rtsp-server-1.0 installed?)" : "it printed " + line;
}

GStreamerCamera::~GStreamerCamera()
{
    stop();
}

void GStreamerCamera::freeze()
{
    if (pid_ > 0)
        ::kill(pid_, SIGSTOP);
}

void GStreamerCamera::thaw()
{
    if (pid_ > 0)
        ::kill(pid_, SIGCONT);
}

void GStreamerCamera::stop()
{
    // A frozen process could not notice its input closing, so it is woken first.
    thaw();
    if (stdinFd_ >= 0)
        ::close(stdinFd_); // the server ends when its standard input does
    stdinFd_ = -1;
    // Clearing pid_ and stdinFd_ makes a repeated stop(), as from the destructor, do nothing.
    const pid_t pid = std::exchange(pid_, -1);
    if (pid <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool GStreamerCamera::restart()
{
    stop();
    // launch() overwrites the port members, so the old values are kept to ask for and to compare
    // with afterwards.
    const std::uint16_t open = openPort_, basic = basicPort_, digest = digestPort_;
    launch("{\"open\": " + std::to_string(open) + ", \"basic\": " + std::to_string(basic)
           + ", \"digest\": " + std::to_string(digest) + "}");
    return failure_.empty() && openPort_ == open && basicPort_ == basic && digestPort_ == digest;
}

std::string GStreamerCamera::url(std::uint16_t port, const std::string& mount)
{
    return "rtsp://127.0.0.1:" + std::to_string(port) + mount;
}

} // namespace palomir::test
