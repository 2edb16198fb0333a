#pragma once

#include "Support/SerialExecutor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace palomir {

struct PalomirServerState;
struct PanelListenerStatus;

// The executor a panel listener serialises its state on, and the rule its socket servers follow:
// every start and stop begins a new generation, each server event carries the generation of the
// start that made it and is dropped once the generation has moved on.
class PanelListenerActor {
public:
    // Server events waiting for the executor; beyond this a flood is dropped at the socket, so the
    // executor's queue always has room for the application's start, stop and status calls.
    static constexpr std::size_t kMaxPendingEvents = 1024;

    explicit PanelListenerActor(std::string name);
    ~PanelListenerActor(); // runs what is queued, then ends the executor

    // Runs `work` on the executor and waits for its result; inline when already there.
    template <typename Fn>
    auto run(Fn work)
    {
        if (executor_.isCurrent())
            return work();
        return executor_.submit(std::move(work)).get();
    }

    // On the executor: a start or a stop. Returns the new generation.
    std::uint64_t advance() { return ++generation_; }
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }

    // From a server thread: `work` runs on the executor if `generation` is still current then.
    // False when it was dropped at once (a flood, or the executor has ended).
    bool post(std::uint64_t generation, std::function<void()> work);
    // From a server thread, whatever the generation: bookkeeping that must not be lost to a flood.
    // False when the executor refused it.
    bool postAlways(std::function<void()> work);

    // From a server thread, for a listener shared through `owner` that keeps its actor in a
    // member `actor`: `event(listener)` runs on the executor if the listener still lives and
    // `generation` is still current then. False when it was dropped at once.
    template <class Owner, class Event>
    static bool deliver(const std::weak_ptr<Owner>& owner, std::uint64_t generation, Event event)
    {
        auto listener = owner.lock();
        return listener && listener->actor.post(generation, [owner, event = std::move(event)] {
            if (auto self = owner.lock())
                event(*self);
        });
    }

    // Ends the executor after what is queued; later posts are dropped. The owner calls it before
    // the state that queued work refers to goes away.
    void shutdown();

    // The one diagnostics line of a start whose socket could not be opened:
    // "<service>-bind-failed port=<port> error=<sentence>".
    static void noteBindFailure(std::string_view service, std::uint16_t port, std::string_view sentence);

    // Follows a state report of the listener's server into `status`; a failure also becomes the
    // diagnostics line "<service>-failed port=<port> error=<reason>".
    static void followServer(PanelListenerStatus& status, const PalomirServerState& state, std::string_view service,
                             std::uint16_t port);

private:
    SerialExecutor executor_;
    std::uint64_t generation_ = 0; // touched only on the executor
    std::atomic<std::size_t> pending_ = 0;
};

} // namespace palomir
