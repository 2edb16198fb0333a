#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace palomir::test {

// Two network namespaces of a test's own, joined by a veth pair (10.231.0.1/24 on the first,
// 10.231.0.2/24 on the second, a default route on each), so real broadcast and multicast can
// cross a wire without ever leaving the sandbox. Names carry the process id; everything made is
// removed again when the object goes, also after a partial set-up.
class NetworkNamespacePair {
public:
    static constexpr const char* kFirstAddress = "10.231.0.1";
    static constexpr const char* kSecondAddress = "10.231.0.2";

    NetworkNamespacePair();
    ~NetworkNamespacePair();
    NetworkNamespacePair(const NetworkNamespacePair&) = delete;
    NetworkNamespacePair& operator=(const NetworkNamespacePair&) = delete;

    // Why namespaces cannot be made here (not root, no iproute2), or nothing when they can.
    static std::optional<std::string> unavailable();

    bool ready() const { return ready_; }

    // Runs `body` in a child process inside the first or second namespace; its return value is
    // the child's exit status (90 when the namespace could not be entered). `body` may exec.
    pid_t spawnIn(bool first, const std::function<int()>& body) const;

    // The child's exit status, or 100 plus the signal that ended it.
    static int wait(pid_t child);
    // Ends a child of ours and reaps it.
    static void end(pid_t child);

private:
    static bool run(const std::string& command);

    std::string first_, second_, firstLink_, secondLink_;
    bool ready_ = false;
};

} // namespace palomir::test
