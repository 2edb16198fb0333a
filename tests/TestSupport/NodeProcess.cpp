#include "TestSupport/NodeProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace palomir::test {

using nlohmann::json;

NodeProcess::NodeProcess(const std::string& script, const std::vector<std::string>& arguments)
{
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return;
    UniqueFd childInput(input[0]);
    toChild_.reset(input[1]);
    if (::pipe2(output, O_CLOEXEC) != 0)
        return;
    UniqueFd childOutput(output[1]);
    fromChild_.reset(output[0]);
    std::vector<char*> argv {const_cast<char*>("node"), const_cast<char*>(script.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDOUT_FILENO);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

NodeProcess::~NodeProcess()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

void NodeProcess::tell(const json& request)
{
    std::string line = request.dump() + "\n";
    std::string_view left = line;
    while (!left.empty()) {
        const auto written = ::write(toChild_.get(), left.data(), left.size());
        if (written <= 0)
            return;
        left.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::optional<json> NodeProcess::await(const std::function<bool(const json&)>& wanted, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
            transcript_ += buffer_.substr(0, end + 1);
            auto line = json::parse(buffer_.substr(0, end), nullptr, false);
            buffer_.erase(0, end + 1);
            if (!line.is_discarded() && wanted(line))
                return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return std::nullopt;
        pollfd ready {fromChild_.get(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[4096];
        const auto count = ::read(fromChild_.get(), chunk, sizeof chunk);
        if (count <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

} // namespace palomir::test
