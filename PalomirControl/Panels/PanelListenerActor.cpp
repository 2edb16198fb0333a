/*
 * Limits and orders the work that socket servers hand to a panel listener. An event is counted
 * when posted and uncounted when its turn comes, and it is skipped there if a later start or stop
 * has moved the generation on. The static helpers turn server outcomes into status fields and
 * diagnostics lines.
 */
#include "Panels/PanelListenerActor.h"

#include "Net/PalomirServerState.h"
#include "Panels/PanelListenerStatus.h"
#include "System/PalomirDiagnostics.h"

namespace palomir {

PanelListenerActor::PanelListenerActor(std::string name)
    : executor_(std::move(name))
{
}

PanelListenerActor::~PanelListenerActor()
{
    shutdown();
}

bool PanelListenerActor::post(std::uint64_t generation, std::function<void()> work)
{
    // fetch_add returns the count before this event: with 1024 waiting, the next one sees 1024,
    // takes its own count back and is refused.
    if (pending_.fetch_add(1) >= kMaxPendingEvents) {
        --pending_;
        return false;
    }
    bool posted = executor_.post([this, generation, work = std::move(work)] {
        // Uncounted even if the event is stale; otherwise the count would creep up to the limit
        // and block later events.
        --pending_;
        if (isCurrent(generation))
            work();
    });
    if (!posted)
        --pending_;
    return posted;
}

bool PanelListenerActor::postAlways(std::function<void()> work)
{
    return executor_.post(std::move(work));
}

void PanelListenerActor::shutdown()
{
    executor_.stop();
}

void PanelListenerActor::noteBindFailure(std::string_view service, std::uint16_t port, std::string_view sentence)
{
    PalomirDiagnostics::note(std::string(service) + "-bind-failed port=" + std::to_string(port) + " error="
                             + std::string(sentence));
}

void PanelListenerActor::followServer(PanelListenerStatus& status, const PalomirServerState& state,
                                      std::string_view service, std::uint16_t port)
{
    switch (state.kind) {
    case PalomirServerState::Kind::listening:
        status.listening = true;
        status.port = state.port;
        status.error.reset();
        break;
    case PalomirServerState::Kind::failed:
        status.listening = false;
        status.error = state.reason;
        PalomirDiagnostics::note(std::string(service) + "-failed port=" + std::to_string(port) + " error="
                                 + state.reason);
        break;
    case PalomirServerState::Kind::idle:
        status.listening = false;
        break;
    }
}

} // namespace palomir
