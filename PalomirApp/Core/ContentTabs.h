#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace palomir {

// The main window's pages, as the application state, the shell's menu and the navigation know them.
// The page views themselves live under UI/.
class ContentTabs {
public:
    // In the order of the navigation buttons and of the page commands.
    enum class Tab { home, control, recording, routing, streaming, settings, about };

    static constexpr std::array<Tab, 7> allTabs {Tab::home,      Tab::control,  Tab::recording, Tab::routing,
                                                 Tab::streaming, Tab::settings, Tab::about};

    // The page's title, which is also its identifier.
    static std::string_view title(Tab tab);
    // The page whose identifier is exactly `identifier`; none for any other text.
    static std::optional<Tab> tab(std::string_view identifier);
};

} // namespace palomir
