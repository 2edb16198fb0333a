#include "UI/Shell/PageCatalogue.h"

#include "Core/AppState.h"
#include "UI/About/AboutView.h"
#include "UI/Control/CameraControlView.h"
#include "UI/Home/HomeView.h"
#include "UI/Recording/RecordingView.h"
#include "UI/Routing/RoutingView.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Streaming/StreamingView.h"

namespace palomir {

Page* PageCatalogue::make(ContentTabs::Tab tab, AppState& state, ControlRailWidths& railWidths)
{
    switch (tab) {
    case ContentTabs::Tab::control:
        return new CameraControlView(state, railWidths);
    case ContentTabs::Tab::recording:
        return new RecordingView(state);
    case ContentTabs::Tab::about:
        return new AboutView(state);
    case ContentTabs::Tab::routing:
        return new RoutingView(state);
    case ContentTabs::Tab::streaming:
        return new StreamingView(state);
    case ContentTabs::Tab::home:
        return new HomeView(state);
    case ContentTabs::Tab::settings:
        return new SettingsView(state);
    }
    Q_UNREACHABLE();
    return nullptr;
}

} // namespace palomir
