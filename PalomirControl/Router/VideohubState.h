#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// What the router last told us: names, labels and routing, plus the connection's health.
struct VideohubState {
    // Indices and counts beyond this are refused: a router has far fewer ports, and a hostile
    // line must not make us allocate without bound.
    static constexpr std::int64_t kMaxPorts = 4096;

    bool connected = false;
    std::string model;
    std::string friendlyName;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::map<std::int64_t, std::int64_t> routing;
    std::optional<std::string> error;

    bool operator==(const VideohubState&) const = default;

    std::string inputLabel(std::int64_t index) const;
    std::string outputLabel(std::int64_t index) const;
    // Outputs whose label holds the word REC, ordered by the number in the label.
    std::vector<std::int64_t> likelyRecordOutputs() const;

    // Applies one status block (header line and body lines, without the closing empty line).
    void apply(std::string_view block);

    // The last run of digits in the label, when it reads as a signed 64-bit integer.
    static std::optional<std::int64_t> number(std::string_view label);
    // One "index label" line into a label list, padding missing positions with "Port N".
    static void assign(std::string_view line, std::vector<std::string>& labels);

private:
    void applyDevice(const std::vector<std::string_view>& lines);
    void applyRouting(const std::vector<std::string_view>& lines);
};

} // namespace palomir
