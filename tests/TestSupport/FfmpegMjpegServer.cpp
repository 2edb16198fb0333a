/*
 * Spawns ffmpeg as a child process serving a generated test picture over HTTP, and follows it from
 * outside: the kernel's socket table tells when it listens, and its progress file how much it has
 * sent. pid_ is above zero while there is a child to reap and -1 otherwise. A client should
 * connect only once waitUntilListening() has given true.
 */
#include "TestSupport/FfmpegMjpegServer.h"

#include "TestSupport/NetTestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace palomir::test {

FfmpegMjpegServer::FfmpegMjpegServer(int rate, const std::string& size)
{
    port_ = closedPort();
    progress_ = home_.root() / "progress.txt";
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/mjpeg";
    const std::string source = "testsrc=size=" + size + ":rate=" + std::to_string(rate);
    std::vector<std::string> args {"ffmpeg", "-nostdin", "-loglevel", "error", "-progress", progress_.string(),
                                   "-stats_period", "0.1", "-re", "-f", "lavfi", "-i", source, "-t", "30",
                                   "-q:v", "5", "-f", "mpjpeg", "-content_type",
                                   "multipart/x-mixed-replace;boundary=ffmpeg", "-listen", "1", url};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn call
    // returns. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A failed spawn may leave pid_ unspecified, so it is set back to -1, which the other methods
    // read as no child.
    if (posix_spawnp(&pid_, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
}

FfmpegMjpegServer::~FfmpegMjpegServer()
{
    stop();
}

void FfmpegMjpegServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    // Reaps the child so that no zombie is left. Resetting pid_ then lets the destructor call
    // stop() again without signalling a process that has since taken the same id.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool FfmpegMjpegServer::listening() const
{
    char local[32];
    // The table prints ports in hex: port 8080 gives ":1F90 00000000:0000 0A", which is the local
    // port, an empty remote end and the listening state.
    std::snprintf(local, sizeof local, ":%04X 00000000:0000 0A", unsigned(port_));
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);)
        if (line.find(local) != std::string::npos)
            return true;
    return false;
}

bool FfmpegMjpegServer::waitUntilListening()
{
    using namespace std::chrono_literals;
    while (pid_ > 0) {
        if (listening())
            return true;
        // A child that has ended is reaped here, so pid_ is cleared to keep stop() from waiting
        // for it again.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::uint64_t FfmpegMjpegServer::picturesSent() const
{
    std::ifstream report(progress_);
    // ffmpeg keeps adding reports to the file, so the last "frame=" line wins; the count is 0
    // before the first one.
    std::uint64_t sent = 0;
    for (std::string line; std::getline(report, line);)
        if (line.starts_with("frame="))
            sent = std::stoull(line.substr(6));
    return sent;
}

} // namespace palomir::test
