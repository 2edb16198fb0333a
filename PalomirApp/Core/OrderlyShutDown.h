#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace palomir {

class AppState;

// Quitting while anything is live: every service stopped in a fixed order, each step finished
// before the next begins, but for steps that wait on threads and peers of their own (the
// recordings of different kinds, the stream's destinations): those run beside the steps that
// follow and are waited for by a later one. No take is cut short. No step blocks the main thread: a step that waits
// does its waiting on the blocking pool or in a service's completion and continues from there, so
// the watchdog and other timers run between steps. No step reports an error or stops the sequence.
// Each step has a budget, and the budgets together stay well inside the watchdog: a step that
// waits on others (the stream's servers, the writers' queues) ends its wait within its budget, and
// a step that overran its budget says so in the log.
class OrderlyShutDown {
public:
    using Budget = std::chrono::milliseconds;
    // Told the name of each step as it begins.
    using StepObserver = std::function<void(const std::string& step)>;

    // A step on the main thread, and one that hops to the blocking pool and back.
    static constexpr Budget kAtOnceBudget {50};
    static constexpr Budget kOffMainThreadBudget {100};
    // The time a recording step leaves, after its writers' time to drain, for finishing the files.
    static constexpr Budget kFinishFilesBudget {400};
    // The same for the capture cards' files, all finished at once: on a machine too busy to keep
    // up, the picture each writer is encoding and the files' ends took over a second.
    static constexpr Budget kFinishCardFilesBudget {1000};

    // Lives as long as the state that owns it.
    explicit OrderlyShutDown(AppState& state) : state_(state) {}

    // Anything still live that quitting at once would cut short or leave moving.
    bool needsOrderlyShutdown() const;

    // Runs every step in order; `done` follows the last, on the main thread.
    void shutDown(std::function<void()> done);

    void setStepObserver(StepObserver observer) { observer_ = std::move(observer); }

private:
    using Next = std::function<void()>;
    using Deadline = std::chrono::steady_clock::time_point;
    // How a step sits in the sequence.
    enum class Order {
        inTurn,     // begins once the step before has ended
        beside,     // the next step begins at once; this one ends in its own time
        afterBeside // begins once every step begun beside the sequence before it has ended
    };
    struct Step {
        std::string name;
        Budget budget;
        // Told when its budget ends.
        std::function<void(Deadline end, Next next)> run;
        Order order = Order::inTurn;
    };
    struct Run;

    std::vector<Step> steps();
    static Step atOnce(std::string name, std::function<void()> work, Budget budget = kAtOnceBudget);
    // A step whose call blocks (a thread joined, a camera or router answering) runs on the blocking
    // pool and continues on the main thread.
    Step offMainThread(std::string name, std::function<void()> work, Budget budget = kOffMainThreadBudget);
    static Step waiting(std::string name, Budget budget, std::function<void(Next next)> run);
    static Step beside(Step step);
    static Step afterBeside(Step step);
    void runFrom(std::shared_ptr<Run> run, std::size_t index);
    // Tells the observer, runs the step and logs its time; `ended` follows.
    void begin(const Step& step, Next ended);

    AppState& state_;
    StepObserver observer_;
    // A step's completion can come back after the state that owns this has gone (a service that
    // hands its completion to the event loop with no owner, once a run ended by its watchdog): it
    // then does nothing.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace palomir
