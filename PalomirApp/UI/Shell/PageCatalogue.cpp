#include "UI/Shell/PageCatalogue.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "UI/About/AboutView.h"
#include "UI/Recording/RecordingView.h"
#include "UI/Shell/PlaceholderPage.h"

namespace palomir {

Page* PageCatalogue::make(ContentTabs::Tab tab, AppState& state)
{
    switch (tab) {
    case ContentTabs::Tab::control:
        return new PlaceholderPage({&state.cameras()}, [&state] {
            auto camera = state.cameraDriving().selectedCamera();
            return camera ? QString::fromStdString(camera->name) : QString("No camera selected");
        });
    case ContentTabs::Tab::recording:
        return new RecordingView(state);
    case ContentTabs::Tab::about:
        return new AboutView(state);
    case ContentTabs::Tab::home:
    case ContentTabs::Tab::routing:
    case ContentTabs::Tab::streaming:
    case ContentTabs::Tab::settings:
        break;
    }
    return new PlaceholderPage({}, [tab] { return QString::fromUtf8(ContentTabs::title(tab)); });
}

} // namespace palomir
