#pragma once

#include "Core/ContentTabs.h"

namespace palomir {

class AppState;
class ControlRailWidths;
class Page;

// Which page each tab shows: one new page object per call, for the page host to place. Pages not
// built yet are placeholders. Main thread only.
class PageCatalogue {
public:
    // `state` and `railWidths` (the control pages' shared rail widths) must outlive the page.
    static Page* make(ContentTabs::Tab tab, AppState& state, ControlRailWidths& railWidths);
};

} // namespace palomir
