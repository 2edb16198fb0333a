/*
 * Gives each page its fixed title and finds a page by comparing a text with those titles, so a
 * page missing from allTabs is never found.
 */
#include "Core/ContentTabs.h"

namespace palomir {

std::string_view ContentTabs::title(Tab tab)
{
    switch (tab) {
    case Tab::home:
        return "Home";
    case Tab::control:
        return "Control";
    case Tab::recording:
        return "Recording";
    case Tab::routing:
        return "Routing";
    // The text differs from the enumerator here.
    case Tab::streaming:
        return "Switcher";
    case Tab::settings:
        return "Settings";
    case Tab::about:
        return "About";
    }
    return "Home";
}

std::optional<ContentTabs::Tab> ContentTabs::tab(std::string_view identifier)
{
    for (Tab each : allTabs)
        if (title(each) == identifier)
            return each;
    return std::nullopt;
}

} // namespace palomir
