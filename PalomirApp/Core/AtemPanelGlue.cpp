#include "Core/AtemPanelGlue.h"

#include "Core/AppState.h"

namespace palomir {

void AtemPanelGlue::setAtemPanelEnabled(bool on)
{
    state_.surfaces().atemPanelEnabled.set(on);
    state_.settings().reader.setFlag(kEnabledKey, on);
}

void AtemPanelGlue::setAtemPanelPort(std::uint16_t port)
{
    state_.surfaces().atemPanelPort.set(port);
    state_.settings().reader.setInteger(kPortKey, port);
}

} // namespace palomir
