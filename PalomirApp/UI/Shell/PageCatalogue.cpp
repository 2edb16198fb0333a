/*
 * Maps a tab to a newly created page, falling back to a placeholder that carries the tab's title.
 */
#include "UI/Shell/PageCatalogue.h"

#include "Core/AppState.h"
#include "UI/About/AboutView.h"
#include "UI/Control/CameraControlView.h"
#include "UI/Recording/RecordingView.h"
#include "UI/Shell/PlaceholderPage.h"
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
    case ContentTabs::Tab::streaming:
        return new StreamingView(state);
    case ContentTabs::Tab::home:
    case ContentTabs::Tab::routing:
    case ContentTabs::Tab::settings:
        // Leaves the switch for the placeholder below. Without a default label, compilers that
        // check enum switches can point out a tab added later.
        break;
    }
    // The tab is captured by value, so the title function stays valid after make() returns.
    return new PlaceholderPage({}, [tab] { return QString::fromUtf8(ContentTabs::title(tab)); });
}

} // namespace palomir
