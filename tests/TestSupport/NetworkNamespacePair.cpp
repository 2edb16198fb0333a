#include "NetworkNamespacePair.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace palomir::test {

NetworkNamespacePair::NetworkNamespacePair()
{
    const std::string id = std::to_string(::getpid());
    first_ = "plm-a-" + id;
    second_ = "plm-b-" + id;
    firstLink_ = "pva" + id;
    secondLink_ = "pvb" + id;
    const std::string a = "ip -n " + first_ + " ", b = "ip -n " + second_ + " ";
    ready_ = run("ip netns add " + first_) && run("ip netns add " + second_)
        && run("ip link add " + firstLink_ + " type veth peer name " + secondLink_)
        && run("ip link set " + firstLink_ + " netns " + first_) && run("ip link set " + secondLink_ + " netns " + second_)
        && run(a + "addr add " + kFirstAddress + "/24 dev " + firstLink_)
        && run(b + "addr add " + kSecondAddress + "/24 dev " + secondLink_)
        && run(a + "link set " + firstLink_ + " up") && run(b + "link set " + secondLink_ + " up")
        && run(a + "link set lo up") && run(b + "link set lo up")
        && run(a + "route add default dev " + firstLink_) && run(b + "route add default dev " + secondLink_);
}

NetworkNamespacePair::~NetworkNamespacePair()
{
    // A veth end still outside the namespaces (a set-up that stopped half-way) goes with its pair.
    run("ip link del " + firstLink_);
    run("ip netns del " + first_);
    run("ip netns del " + second_);
}

std::optional<std::string> NetworkNamespacePair::unavailable()
{
    if (::geteuid() != 0)
        return "network namespaces need root";
    if (std::system("command -v ip >/dev/null 2>&1") != 0)
        return "network namespaces need iproute2 (ip)";
    return std::nullopt;
}

pid_t NetworkNamespacePair::spawnIn(bool first, const std::function<int()>& body) const
{
    const std::string path = "/run/netns/" + (first ? first_ : second_);
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    return child;
}

int NetworkNamespacePair::wait(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

void NetworkNamespacePair::end(pid_t child)
{
    if (child <= 0)
        return;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

bool NetworkNamespacePair::run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace palomir::test
