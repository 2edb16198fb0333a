#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace palomir {

class AppState;

// Quitting while anything is live: every service stopped in a fixed order, each step finished
// before the next begins, no take cut short. No step blocks the main thread: a step that waits
// does its waiting on the blocking pool or in a service's completion and continues from there, so
// the watchdog and other timers run between steps. No step reports an error or stops the sequence.
class OrderlyShutDown {
public:
    // Told the name of each step as it begins.
    using StepObserver = std::function<void(const std::string& step)>;

    // Lives as long as the state that owns it.
    explicit OrderlyShutDown(AppState& state) : state_(state) {}

    // Anything still live that quitting at once would cut short or leave moving.
    bool needsOrderlyShutdown() const;

    // Runs every step in order; `done` follows the last, on the main thread.
    void shutDown(std::function<void()> done);

    void setStepObserver(StepObserver observer) { observer_ = std::move(observer); }

private:
    using Next = std::function<void()>;
    struct Step {
        std::string name;
        std::function<void(Next next)> run;
    };

    std::vector<Step> steps();
    static Step atOnce(std::string name, std::function<void()> work);
    // A step whose call blocks (a thread joined, a camera or router answering) runs on the blocking
    // pool and continues on the main thread.
    Step offMainThread(std::string name, std::function<void()> work);
    void runFrom(std::shared_ptr<std::vector<Step>> steps, std::size_t index, std::function<void()> done);

    AppState& state_;
    StepObserver observer_;
};

} // namespace palomir
