#include "Panels/PanelListenerActor.h"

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

void PanelListenerActor::post(std::uint64_t generation, std::function<void()> work)
{
    if (pending_.fetch_add(1) >= kMaxPendingEvents) {
        --pending_;
        return;
    }
    bool posted = executor_.post([this, generation, work = std::move(work)] {
        --pending_;
        if (isCurrent(generation))
            work();
    });
    if (!posted)
        --pending_;
}

void PanelListenerActor::postAlways(std::function<void()> work)
{
    executor_.post(std::move(work));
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

} // namespace palomir
