#pragma once

#include "Support/UniqueFd.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace palomir::test {

// A node script in a child process, driven by JSON lines over its standard input and output.
// Every wait is bounded; the child is ended by its id when the object goes.
class NodeProcess {
public:
    // Runs `node script arguments...`.
    NodeProcess(const std::string& script, const std::vector<std::string>& arguments = {});
    ~NodeProcess();
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // Every line the child printed so far, for failure messages.
    const std::string& transcript() const { return transcript_; }

    void tell(const nlohmann::json& request);
    // The next line the child prints that satisfies `wanted`, or none within the limit.
    std::optional<nlohmann::json> await(const std::function<bool(const nlohmann::json&)>& wanted,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
    UniqueFd toChild_;
    UniqueFd fromChild_;
    std::string buffer_;
    std::string transcript_;
};

} // namespace palomir::test
