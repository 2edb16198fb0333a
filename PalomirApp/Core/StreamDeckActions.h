#pragma once

#include "Engines/Program/ProgramCompositor.h"
#include "Panels/StreamDeck/StreamDeckProtocol.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace palomir {

class AppState;

// What each Stream Deck action does on the state: one row per action name, each reading the
// request's value (or axis and amount) and doing nothing when what it needs is missing or out of
// range. Numbers a plug-in sends are any 64-bit integers, so every one is range-checked before it
// is computed with. Main thread only.
class StreamDeckActions {
public:
    using Source = ProgramCompositor::Source;

    // Focus and iris drive slower than the other axes.
    static constexpr double kLensDriveLimit = 0.45;
    static constexpr double kDriveLimit = 1.0;
    static constexpr double kShortestTransition = 1;
    static constexpr double kLongestTransition = 5;

    // `state` must outlive the actions.
    explicit StreamDeckActions(AppState& state);
    StreamDeckActions(const StreamDeckActions&) = delete;
    StreamDeckActions& operator=(const StreamDeckActions&) = delete;

    // Performs the row named by the request's action; an unknown action or a request without one
    // does nothing.
    void perform(const StreamDeckProtocol::Request& request);

    // 0 is black, n from 1 is the nth source button (the last one is black too); none otherwise.
    std::optional<Source> source(std::optional<std::int64_t> number) const;
    // n from 1 is channel index n - 1 when that channel is active; none otherwise.
    std::optional<int> channel(std::optional<std::int64_t> number) const;

private:
    using Row = std::function<void(const StreamDeckProtocol::Request&)>;

    std::map<std::string, Row> rows();
    void takeToProgram(std::optional<std::int64_t> number);
    void putOnPreview(std::optional<std::int64_t> number);
    void toggleRecording();
    void selectCamera(std::optional<std::int64_t> number);
    void drive(const std::optional<std::string>& axis, std::optional<double> amount);
    void toggleKeyer(std::optional<std::int64_t> number);
    void setTransition(std::optional<std::int64_t> seconds);

    AppState& state_;
    const std::map<std::string, Row> rows_;
};

} // namespace palomir
